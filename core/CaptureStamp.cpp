#include "core/CaptureStamp.h"

namespace korvane {

QString formatCaptureStamp(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm"));
}

QString snapshotPath(const QString& captureStamp)
{
    return QStringLiteral("./tupian/") + captureStamp + QStringLiteral(".jpg");
}

} // namespace korvane
