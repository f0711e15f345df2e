#include "history/ChartScales.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

constexpr int kWantedSteps = 4;
constexpr qint64 kMinuteMsecs = 60 * 1000;
constexpr qint64 kDayMsecs = 24 * 60 * kMinuteMsecs;

double roundStep(double rough)
{
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double scaled = rough / power;
    return (scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10) * power;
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
    scale.from = firstMsecs - margin;
    scale.to = lastMsecs + margin;
    scale.format = scale.to - scale.from <= kDayMsecs ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd");
    return scale;
}

} // namespace korvane
