#include "core/JpegEncoder.h"

#include "core/Handlers.h"
#include "core/JpegErrors.h"

#include <jerror.h>

#include <QtGlobal>

namespace korvane {

namespace {
// libjpeg-turbo reads 32-bit pixels as they lie in memory and converts them to YCbCr in the same pass
// as three-channel rows, so the file is the same as from RGB rows without a conversion of our own.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE QRgbLayout = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE QRgbLayout = JCS_EXT_XRGB;
#endif

// Compressed bytes go straight into the result, which grows by doubling: no second copy of the stream.
struct ByteArrayDestination
{
    jpeg_destination_mgr manager;
    QByteArray* bytes;
    qsizetype initialSize;
};

ByteArrayDestination* destinationOf(j_compress_ptr compressor)
{
    return reinterpret_cast<ByteArrayDestination*>(compressor->dest);
}

void pointAtFreeSpace(j_compress_ptr compressor, qsizetype used)
{
    QByteArray& bytes = *destinationOf(compressor)->bytes;
    compressor->dest->next_output_byte = reinterpret_cast<JOCTET*>(bytes.data()) + used;
    compressor->dest->free_in_buffer = static_cast<size_t>(bytes.size() - used);
}

// No exception may cross libjpeg, and no jump may leave a catch block: failure is an answer here.
bool resizeStream(QByteArray& bytes, qsizetype size)
{
    try {
        bytes.resize(size);
        return true;
    } catch (...) {
        return false;
    }
}

void startStream(j_compress_ptr compressor)
{
    ByteArrayDestination* destination = destinationOf(compressor);
    if (!resizeStream(*destination->bytes, destination->initialSize))
        ERREXIT(compressor, JERR_OUT_OF_MEMORY);
    pointAtFreeSpace(compressor, 0);
}

boolean growStream(j_compress_ptr compressor)
{
    QByteArray& bytes = *destinationOf(compressor)->bytes;
    // libjpeg calls this only with the space used up.
    const qsizetype used = bytes.size();
    if (!resizeStream(bytes, used * 2))
        ERREXIT(compressor, JERR_OUT_OF_MEMORY);
    pointAtFreeSpace(compressor, used);
    return TRUE;
}

void endStream(j_compress_ptr compressor)
{
    QByteArray& bytes = *destinationOf(compressor)->bytes;
    bytes.resize(bytes.size() - static_cast<qsizetype>(compressor->dest->free_in_buffer));
}

// Plain C-style on purpose: libjpeg may jump back into this function (see JpegErrors).
bool compressRows(int width, int height, int quality, const JpegRowSource& rows,
                  ByteArrayDestination* destination, JpegErrors* errors)
{
    jpeg_compress_struct compressor{};
    compressor.err = errors->attach();
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&compressor);
        return false;
    }
    jpeg_create_compress(&compressor);
    destination->manager.init_destination = startStream;
    destination->manager.empty_output_buffer = growStream;
    destination->manager.term_destination = endStream;
    compressor.dest = &destination->manager;
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 4;
    compressor.in_color_space = QRgbLayout;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        // libjpeg only reads the rows.
        auto* row =
            reinterpret_cast<JSAMPROW>(const_cast<QRgb*>(rows(static_cast<int>(compressor.next_scanline))));
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    return true;
}
} // namespace

QByteArray encodeJpeg(int width, int height, int quality, const JpegRowSource& rows)
{
    if (width <= 0 || height <= 0)
        throw Error(QStringLiteral("图片没有内容。"));
    QByteArray bytes;
    // Room for a detailed page at quality 90; a larger stream grows.
    ByteArrayDestination destination{{}, &bytes, qsizetype(width) * height / 2 + 4096};
    JpegErrors errors;
    const bool compressed = compressRows(width, height, quality, rows, &destination, &errors);
    if (!compressed)
        throw Error(QStringLiteral("无法压缩 JPEG 图片：%1").arg(QString::fromLocal8Bit(errors.message)));
    return bytes;
}

} // namespace korvane
