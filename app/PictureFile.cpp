#include "app/PictureFile.h"

#include "app/Handlers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace korvane {

namespace {

struct JpegErrorManager
{
    jpeg_error_mgr standard;
    std::jmp_buf failed;
};

// libjpeg's own handler ends the process; this one returns to decodeJpeg's setjmp instead. Only C
// frames and plain data lie between, so nothing is skipped that needs destroying.
[[noreturn]] void leaveDecoder(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->failed, 1);
}

void ignoreWarning(j_common_ptr) {}

// Decodes `data` into `picture` (RGB); returns 0, or libjpeg's message code when it gives up.
int decodeJpeg(const QByteArray& data, QImage& picture)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = leaveDecoder;
    errors.standard.output_message = ignoreWarning;
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&info);
        return errors.standard.msg_code;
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
