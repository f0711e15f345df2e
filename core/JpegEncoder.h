#pragma once

#include <QByteArray>
#include <QRgb>

#include <functional>

namespace korvane {

// Supplies the picture's rows, each asked for once, top to bottom: `width` pixels laid out as
// QImage::Format_RGB32 holds them. A row must stay valid until the next one is asked for; the source
// must not throw.
using JpegRowSource = std::function<const QRgb*(int row)>;

// A baseline, sequential, three-component colour JPEG stream: libjpeg's defaults with the given quality
// (baseline quantisation tables), every table written. Raises Error when libjpeg refuses the picture.
QByteArray encodeJpeg(int width, int height, int quality, const JpegRowSource& rows);

} // namespace korvane
