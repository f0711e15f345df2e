#pragma once

#include <QString>
#include <QtGlobal>

namespace korvane {

// A value axis in round steps (1, 2 or 5 times a power of ten) that holds every value drawn, with at least
// three ticks, and the decimals its labels need.
struct ValueAxisScale
{
    double from = 0;
    double to = 1;
    int ticks = 3;
    int decimals = 0;
};
ValueAxisScale valueAxisScale(double lowest, double highest);

// A time axis over the captures drawn, a little wider on each side so the first and last points stand
// clear of the edges: clock times while it spans less than a day, dates for longer, years too past a year.
// Its ends and ticks fall on whole minutes or whole days, in local time, so no two ticks read the same.
struct TimeAxisScale
{
    qint64 from = 0;
    qint64 to = 0;
    QString format;
    int ticks = 5;
};
TimeAxisScale timeAxisScale(qint64 firstMsecs, qint64 lastMsecs);

} // namespace korvane
