/*
 * Formats the capture's local time as the minute stamp that names its snapshot.
 */
#include "core/CaptureStamp.h"

namespace korvane {

QString formatCaptureStamp(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm"));
}

} // namespace korvane
