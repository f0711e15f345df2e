#pragma once

#include <QDateTime>

namespace korvane {

// Moves the program's clock for the whole process while it lives. The clock keeps running with the
// system's, ahead of it (or behind) by as much as the test moves it; the system's comes back when it goes.
class MovedClock
{
public:
    MovedClock();
    ~MovedClock();
    MovedClock(const MovedClock&) = delete;
    MovedClock& operator=(const MovedClock&) = delete;

    // msecs ahead of the system's clock.
    void setAhead(qint64 msecs);
    // secs further on than it was.
    void moveBy(qint64 secs);
    // Reads moment now, and runs on from there.
    void setTo(const QDateTime& moment);

private:
    qint64 m_aheadMsecs = 0;
};

} // namespace korvane
