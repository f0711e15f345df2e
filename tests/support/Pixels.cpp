#include "tests/support/Pixels.h"

#include "monitor/Snapshot.h"

#include <QImage>

namespace korvane::test {

bool near(QRgb actual, QRgb expected, int tolerance)
{
    return qAbs(qRed(actual) - qRed(expected)) < tolerance && qAbs(qGreen(actual) - qGreen(expected)) < tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) < tolerance;
}

QRgb snapshotPixelAtViewPoint(const QImage& picture, QPoint viewPoint)
{
    const double scaleX = double(picture.width()) / (picture.width() - SnapshotCutEdge);
    const double scaleY = double(picture.height()) / (picture.height() - SnapshotCutEdge);
    return picture.pixel(int(viewPoint.x() * scaleX), int(viewPoint.y() * scaleY));
}

} // namespace korvane::test
