/*
 * Reads JPEG streams with libjpeg into JpegFacts for tests to check, and writes reference JPEGs
 * with libjpeg at a given quality. inspectJpeg runs decompress, whose setjmp path turns any
 * libjpeg error into false, then walks the stream's markers itself to tell baseline frames apart.
 * referenceJpeg converts the image to three-byte RGB rows before compress and frees libjpeg's
 * output buffer itself.
 */
#include "tests/support/JpegInspector.h"

#include "core/JpegErrors.h"

#include <cstdlib>

namespace korvane::test {

namespace {
// The first frame marker decides the coding process; SOF0 is baseline.
bool startsBaselineFrame(const QByteArray& stream)
{
    const auto byteAt = [&](qsizetype at) { return static_cast<quint8>(stream.at(at)); };
    // Each segment's two-byte big-endian length counts itself but not the marker: a segment at 2
    // with length 16 puts the next marker at 20. A byte other than 0xFF where a marker should be,
    // or too few bytes for marker and length, ends the walk with false.
    qsizetype at = 2; // after SOI
    while (at + 4 <= stream.size() && byteAt(at) == 0xFF) {
        const quint8 marker = byteAt(at + 1);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return marker == 0xC0;
        if (marker == 0xDA) // scan data before any frame
            return false;
        at += 2 + (byteAt(at + 2) << 8 | byteAt(at + 3));
    }
    return false;
}

// Plain C-style on purpose: libjpeg may jump back into this function (see JpegErrors).
bool decompress(const QByteArray& stream, JpegFacts* facts, JpegErrors* errors)
{
    jpeg_decompress_struct decompressor{};
    decompressor.err = errors->attach();
    // setjmp gives zero on the first pass; a libjpeg error jumps back here with nonzero, so the
    // struct is destroyed and no result is reported.
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(&decompressor);
        return false;
    }
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, reinterpret_cast<const unsigned char*>(stream.constData()),
                 static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&decompressor, TRUE);
    facts->width = static_cast<int>(decompressor.image_width);
    facts->height = static_cast<int>(decompressor.image_height);
    facts->components = decompressor.num_components;
    facts->progressive = decompressor.progressive_mode;
    // Empty slots are skipped, so a stream defining only tables 0 and 1 gives two lists.
    for (JQUANT_TBL* table : decompressor.quant_tbl_ptrs) {
        if (!table)
            continue;
        facts->quantTables.append(QList<quint16>(std::begin(table->quantval), std::end(table->quantval)));
    }
    // RGB output makes each decoded row three bytes per pixel, the layout of Format_RGB888, so
    // scanlines go straight into the image's rows.
    decompressor.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decompressor);
    facts->pixels = QImage(facts->width, facts->height, QImage::Format_RGB888);
    while (decompressor.output_scanline < decompressor.output_height) {
        JSAMPROW row = facts->pixels.scanLine(static_cast<int>(decompressor.output_scanline));
        jpeg_read_scanlines(&decompressor, &row, 1);
    }
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    return true;
}

// Plain C-style on purpose, as above.
bool compress(const QImage& rgb, int quality, unsigned char** data, unsigned long* size, JpegErrors* errors)
{
    jpeg_compress_struct compressor{};
    compressor.err = errors->attach();
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&compressor);
        return false;
    }
    jpeg_create_compress(&compressor);
    // With *data null, libjpeg allocates the output buffer itself and reports its size; the caller
    // frees it.
    jpeg_mem_dest(&compressor, data, size);
    compressor.image_width = static_cast<JDIMENSION>(rgb.width());
    compressor.image_height = static_cast<JDIMENSION>(rgb.height());
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(compressor.next_scanline)));
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    return true;
}
} // namespace

std::optional<JpegFacts> inspectJpeg(const QByteArray& stream)
{
    JpegFacts facts;
    JpegErrors errors;
    if (stream.isEmpty() || !decompress(stream, &facts, &errors))
        return std::nullopt;
    // Set only after a successful decode, from the stream's own markers.
    facts.baseline = startsBaselineFrame(stream);
    return facts;
}

QByteArray referenceJpeg(const QImage& image, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    JpegErrors errors;
    const bool compressed = compress(rgb, quality, &data, &size, &errors);
    QByteArray stream;
    if (compressed)
        stream = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Freed on failure too; freeing a null pointer does nothing.
    std::free(data);
    return stream;
}

} // namespace korvane::test
