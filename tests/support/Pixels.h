#pragma once

#include <QPoint>
#include <QRgb>

class QImage;

namespace korvane::test {

// Whether each channel of a colour lies less than tolerance from the expected one's: a JPEG snapshot
// moves colours a little.
bool near(QRgb actual, QRgb expected, int tolerance = 40);

// The pixel of a snapshot that shows a point of the view: a snapshot keeps the view less its scroll bars'
// edge, stretched back to the view's size.
QRgb snapshotPixelAtViewPoint(const QImage& picture, QPoint viewPoint);

} // namespace korvane::test
