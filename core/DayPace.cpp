/*
 * Works out a figure's earlier values from its captures, oldest first: its value at a time of day
 * on a past day, the week's average of that, its highest and lowest over past days, a day's final
 * value, and whether a capture reset after midnight. momentOf turns a day and a clock time into a
 * real moment in the captures' zone. valueAtTimeOfDay interpolates around that moment, and
 * weekAverageAt calls it once for each earlier day. extremesBefore thins old days down to their
 * extremes.
 */
#include "core/DayPace.h"

#include <QTimeZone>

#include <algorithm>

namespace korvane {

namespace {

// Offsets are probed a whole day before and after the time, beyond any clock change that day.
constexpr qint64 DayMsecs = 24LL * 60 * 60 * 1000;
// How far a daily figure falls at midnight, at most, to count as started anew: 5 % of the day before's.
constexpr double ResetShare = 0.05;

qint64 utcMsecs(QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

int offsetAt(const QTimeZone& zone, qint64 msecs)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
}

// The moment zone's clocks show time on day. Worked out here rather than left to QDateTime, whose choice
// in a skipped or repeated hour changed between Qt versions.
qint64 momentOf(QDate day, QTime time, const QTimeZone& zone)
{
    // The clock reading taken as if it were UTC; taking an offset off it gives a candidate real
    // moment.
    const qint64 wall = utcMsecs(day, time);
    // The offsets on either side of any change the day makes.
    const qint64 before = wall - offsetAt(zone, wall - DayMsecs) * 1000LL;
    const qint64 after = wall - offsetAt(zone, wall + DayMsecs) * 1000LL;
    // A candidate counts when reading it in the zone gives back the wall time; in a repeated hour
    // both candidates pass and the earlier one wins.
    const auto shows = [&](qint64 moment) { return moment + offsetAt(zone, moment) * 1000LL == wall; };
    std::optional<qint64> first;
    for (const qint64 moment : {before, after}) {
        if (shows(moment))
            first = std::min(first.value_or(moment), moment);
    }
    if (first)
        return *first;
    // A time the clocks skip: they jump between the two readings.
    const QTimeZone::OffsetData jump =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(std::min(before, after) - 1, QTimeZone::utc()));
    return jump.atUtc.isValid() ? jump.atUtc.toMSecsSinceEpoch() : std::min(before, after);
}

template <typename Better>
std::optional<double> bestOfDaysBefore(const QList<FigureSample>& samples, const QDateTime& now, int days,
                                       Better better)
{
    // The window is the days dates from now minus days up to, but not including, now's date.
    const QDate first = now.date().addDays(-days);
    std::optional<double> best;
    for (const FigureSample& sample : samples) {
        const QDate day = sample.at.date();
        if (day >= first && day < now.date() && (!best || better(sample.value, *best)))
            best = sample.value;
    }
    return best;
}

} // namespace

std::optional<double> valueAtTimeOfDay(const QList<FigureSample>& samples, QDate day, QTime time)
{
    const auto ofDay = [day](const FigureSample& sample) { return sample.at.date() == day; };
    const auto firstOfDay = std::find_if(samples.cbegin(), samples.cend(), ofDay);
    if (firstOfDay == samples.cend())
        return std::nullopt;
    // The target uses the zone of the day's first capture.
    const qint64 target = momentOf(day, time, firstOfDay->at.timeZone());
    const FigureSample* atOrBefore = nullptr;
    for (auto it = firstOfDay; it != samples.cend(); ++it) {
        if (!ofDay(*it))
            continue;
        const qint64 at = it->at.toMSecsSinceEpoch();
        if (at <= target) {
            atOrBefore = &*it;
            continue;
        }
        // The day's first capture is already after the target, so there is nothing to interpolate
        // from.
        if (!atOrBefore)
            return std::nullopt;
        const qint64 from = atOrBefore->at.toMSecsSinceEpoch();
        // For example, 100 at 10:00 and 160 at 11:00 give share 0.25 and 115 at 10:15.
        const double share = double(target - from) / double(at - from);
        return atOrBefore->value + (it->value - atOrBefore->value) * share;
    }
    // Only a capture at the very time stands for it; later ones are not guessed at.
    if (atOrBefore && atOrBefore->at.toMSecsSinceEpoch() == target)
        return atOrBefore->value;
    return std::nullopt;
}

std::optional<double> weekAverageAt(const QList<FigureSample>& samples, const QDateTime& now)
{
    double sum = 0;
    int counted = 0;
    // Only the days that have a value count; for example, 10 and 20 on two of the seven days give
    // 15.
    for (int back = 1; back <= WeekAverageDays; ++back) {
        if (const std::optional<double> value =
                valueAtTimeOfDay(samples, now.date().addDays(-back), now.time())) {
            sum += *value;
            ++counted;
        }
    }
    return counted > 0 ? std::optional<double>(sum / counted) : std::nullopt;
}

bool isMidnightReset(const FigureSample& previous, const FigureSample& current)
{
    // For example, a previous value of 1000 resets when the next day's value is at most 50. With
    // max, a negative previous value requires zero or below.
    return current.at.date() > previous.at.date() &&
           current.value <= std::max(0.0, previous.value * ResetShare);
}

std::optional<double> highestOfDaysBefore(const QList<FigureSample>& samples, const QDateTime& now, int days)
{
    return bestOfDaysBefore(samples, now, days, [](double a, double b) { return a > b; });
}

std::optional<double> lowestOfDaysBefore(const QList<FigureSample>& samples, const QDateTime& now, int days)
{
    return bestOfDaysBefore(samples, now, days, [](double a, double b) { return a < b; });
}

QList<FigureSample> extremesBefore(const QList<FigureSample>& samples, QDate wholeFrom)
{
    QList<FigureSample> kept;
    // Groups runs of equal dates, so each day's samples must lie together, as they do oldest
    // first.
    for (qsizetype first = 0; first < samples.size();) {
        const QDate day = samples[first].at.date();
        qsizetype end = first;
        while (end < samples.size() && samples[end].at.date() == day)
            ++end;
        if (day >= wholeFrom) {
            kept.append(samples.mid(first, end - first));
        } else {
            const auto byValue = [](const FigureSample& a, const FigureSample& b) {
                return a.value < b.value;
            };
            const auto [lowest, highest] =
                std::minmax_element(samples.cbegin() + first, samples.cbegin() + end, byValue);
            // minmax_element finds the first lowest and the last highest capture; min and max of
            // the iterators keep time order. A day of a single capture keeps it once.
            kept.append(*std::min(lowest, highest));
            if (lowest != highest)
                kept.append(*std::max(lowest, highest));
        }
        first = end;
    }
    return kept;
}

std::optional<double> finalValueOf(const QList<FigureSample>& samples, QDate day)
{
    // Searching from the end finds the day's last capture first.
    const auto last = std::find_if(samples.crbegin(), samples.crend(),
                                   [day](const FigureSample& sample) { return sample.at.date() == day; });
    return last == samples.crend() ? std::nullopt : std::optional<double>(last->value);
}

} // namespace korvane
