#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

namespace korvane::test {

// What libjpeg reads from a JPEG stream.
struct JpegFacts
{
    int width = 0;
    int height = 0;
    int components = 0;
    // The frame is a baseline one (SOF0), and the scans are sequential.
    bool baseline = false;
    bool progressive = false;
    // Every quantisation table the stream defines, by slot, in natural (not zigzag) order.
    QList<QList<quint16>> quantTables;
    // Decoded to RGB.
    QImage pixels;
};

// Empty when libjpeg cannot read the stream.
std::optional<JpegFacts> inspectJpeg(const QByteArray& stream);

// libjpeg's own answer for an image: three-channel RGB rows, jpeg_set_defaults, then
// jpeg_set_quality(quality, TRUE), every table written.
QByteArray referenceJpeg(const QImage& image, int quality);

} // namespace korvane::test
