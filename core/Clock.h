#pragma once

#include <QDateTime>

#include <functional>

namespace korvane {

// The program's one clock: whatever asks the time asks it here, so that a test can live through a day,
// a night or a restart in seconds by moving it for the whole process.
class Clock
{
public:
    static QDateTime now();
    static qint64 nowMsecs();

    // The time every reader sees from now on; an empty source gives back the system's. For tests.
    using Source = std::function<QDateTime()>;
    static void setSource(Source source);
};

} // namespace korvane
