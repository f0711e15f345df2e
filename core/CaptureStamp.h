#pragma once

#include <QDateTime>
#include <QString>

namespace korvane {

// "yyyy-mm-dd-hh-mm" of the given local time: 16 characters, 24-hour clock, no seconds. It names the
// snapshot file, so two captures in the same minute share one file.
QString formatCaptureStamp(const QDateTime& localTime);

} // namespace korvane
