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
// clear of the edges: clock times for a day or less, dates for longer.
struct TimeAxisScale
{
    qint64 from = 0;
    qint64 to = 0;
    QString format;
    int ticks = 5;
};
TimeAxisScale timeAxisScale(qint64 firstMsecs, qint64 lastMsecs);

} // namespace korvane
