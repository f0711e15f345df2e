/*
 * Keeps one process-wide time source in a function-local static; an empty source falls back to the
 * system's local time.
 */
#include "core/Clock.h"

namespace korvane {

namespace {
Clock::Source& source()
{
    static Clock::Source theSource;
    return theSource;
}
} // namespace

QDateTime Clock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

qint64 Clock::nowMsecs()
{
    return now().toMSecsSinceEpoch();
}

void Clock::setSource(Source newSource)
{
    source() = std::move(newSource);
}

} // namespace korvane
