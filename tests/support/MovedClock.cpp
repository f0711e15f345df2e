/*
 * Installs a clock source reading system time plus m_aheadMsecs, so each setter takes effect on
 * the next read; destruction installs an empty source.
 */
#include "tests/support/MovedClock.h"

#include "core/Clock.h"

namespace korvane {

MovedClock::MovedClock()
{
    Clock::setSource([this] { return QDateTime::currentDateTime().addMSecs(m_aheadMsecs); });
}

MovedClock::~MovedClock()
{
    Clock::setSource({});
}

void MovedClock::setAhead(qint64 msecs)
{
    m_aheadMsecs = msecs;
}

void MovedClock::moveBy(qint64 secs)
{
    m_aheadMsecs += secs * 1000;
}

void MovedClock::setTo(const QDateTime& moment)
{
    // Offset taken from now, so the clock reads moment at this instant.
    m_aheadMsecs = QDateTime::currentDateTime().msecsTo(moment);
}

} // namespace korvane
