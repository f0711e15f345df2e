#include "core/PictureFile.h"

#include "core/Handlers.h"
#include "core/JpegErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <jerror.h>
#include <jpeglib.h>

namespace korvane {

namespace {

// Decodes `data` into `picture` (RGB); returns 0, or libjpeg's message code when it gives up.
int decodeJpeg(const QByteArray& data, QImage& picture)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = errors.attach();
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return errors.manager.msg_code;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    if (picture.isNull()) {
        jpeg_destroy_decompress(&info);
        return JERR_OUT_OF_MEMORY;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

} // namespace

QImage loadPictureFile(const QString& path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    if (extension != QLatin1String("jpg") && extension != QLatin1String("jpeg"))
        throw Error(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(info.absoluteFilePath()), file.errorString()));
    QImage picture;
    if (const int code = decodeJpeg(file.readAll(), picture))
        throw Error(QStringLiteral("JPEG error #%1").arg(code));
    return picture;
}

} // namespace korvane
