#include "history/ChartScales.h"

#include <QDateTime>

#include <algorithm>
#include <iterator>
#include <cmath>

namespace korvane {

namespace {

constexpr int kWantedSteps = 4;
constexpr qint64 kMinuteMsecs = 60 * 1000;
constexpr qint64 kHourMsecs = 60 * kMinuteMsecs;
constexpr qint64 kDayMsecs = 24 * kHourMsecs;
// More ticks would crowd the labels of a chart's width.
constexpr qint64 kMostTimeSteps = 6;
constexpr qint64 kClockSteps[] = {kMinuteMsecs,      2 * kMinuteMsecs, 5 * kMinuteMsecs, 10 * kMinuteMsecs,
                                  15 * kMinuteMsecs, 30 * kMinuteMsecs, kHourMsecs,      2 * kHourMsecs,
                                  3 * kHourMsecs,    4 * kHourMsecs,   6 * kHourMsecs,   12 * kHourMsecs};
constexpr qint64 kDaySteps[] = {1, 2, 7, 14, 30, 61, 91, 182, 365};

double roundStep(double rough)
{
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double scaled = rough / power;
    return (scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10) * power;
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return a / b + (a % b > 0 ? 1 : 0);
}

// The latest moment at or before msecs that is a whole step of local time.
qint64 localFloor(qint64 msecs, qint64 step)
{
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc()) * 1000;
    const qint64 local = msecs + offset;
    return local - ((local % step) + step) % step - offset;
}

} // namespace

ValueAxisScale valueAxisScale(double lowest, double highest)
{
    if (!std::isfinite(lowest) || !std::isfinite(highest) || lowest > highest)
        return {};
    // A flat line gets a span of its own: a hundredth of its value, or one.
    double span = highest - lowest;
    if (span <= 0)
        span = std::max(std::abs(highest) * 0.01, 1.0);
    const double step = roundStep(span / kWantedSteps);
    ValueAxisScale scale;
    scale.from = std::floor(lowest / step) * step;
    scale.to = std::ceil(highest / step) * step;
    if (int(std::lround((scale.to - scale.from) / step)) < 2) {
        scale.from -= step;
        scale.to += step;
    }
    scale.ticks = int(std::lround((scale.to - scale.from) / step)) + 1;
    scale.decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return scale;
}

TimeAxisScale timeAxisScale(qint64 firstMsecs, qint64 lastMsecs)
{
    TimeAxisScale scale;
    const qint64 span = lastMsecs - firstMsecs;
    const qint64 margin = span <= 0 ? 30 * kMinuteMsecs : std::max(span / 30, kMinuteMsecs / 2);
    const qint64 low = firstMsecs - margin;
    const qint64 high = lastMsecs + margin;
    const auto fits = [&](qint64 from, qint64 step) {
        const qint64 steps = ceilDiv(high - from, step);
        if (steps > kMostTimeSteps)
            return false;
        scale.from = from;
        scale.to = from + steps * step;
        scale.ticks = int(steps) + 1;
        return true;
    };
    // Clock times on the step's own grid (10:00, 10:15), else from a whole minute (02:50, 06:50) when the
    // grid would reach a day across: two ticks a day apart read the same.
    scale.format = QStringLiteral("HH:mm");
    for (const bool onGrid : {true, false})
        for (const qint64 step : kClockSteps)
            if (fits(localFloor(low, onGrid ? step : kMinuteMsecs), step) && scale.to - scale.from < kDayMsecs)
                return scale;
    // Dates from midnight; past a year the same day of two years reads the same without the year.
    const qint64 midnight = localFloor(low, kDayMsecs);
    const auto daySteps = [&](qint64 days) { return fits(midnight, days * kDayMsecs); };
    if (!std::any_of(std::begin(kDaySteps), std::end(kDaySteps), daySteps))
        daySteps(ceilDiv(high - midnight, kMostTimeSteps * 365 * kDayMsecs) * 365);
    scale.format =
        scale.to - scale.from < 365 * kDayMsecs ? QStringLiteral("MM-dd") : QStringLiteral("yyyy-MM-dd");
    return scale;
}

} // namespace korvane
