#pragma once

#include <QImage>
#include <QString>

namespace korvane {

// Loads a picture file, the reader chosen by the file's extension ("jpg" and "jpeg" decode with
// libjpeg). Throws Error when the file cannot be opened ("Cannot open file ...") or is not a picture
// its reader can decode ("JPEG error #<libjpeg message code>").
QImage loadPictureFile(const QString& path);

} // namespace korvane
