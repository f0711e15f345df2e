#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>

#include <optional>

namespace korvane {

// A figure's pace through the day, from its captures: its value at a time of day on earlier days, its
// records, and the resets a daily figure makes at midnight. Days and times of day are those of the
// captures' own time (local time, or the zone they carry); a capture taken at 00:00 exactly opens its day.

// One capture of one figure.
struct FigureSample
{
    QDateTime at;
    double value = 0;
};

// The figure's value on day at time of day, interpolated in real time between the two captures of that
// day around it; nullopt when the day has no capture at or before that time, or none at or after it.
// Captures of one day never straddle a midnight, so a midnight reset is never interpolated across. On the
// day the clocks go forward, a time they skip stands for the moment they jump; on the day they go back,
// a time they show twice is its first showing. samples are oldest first.
std::optional<double> valueAtTimeOfDay(const QList<FigureSample>& samples, QDate day, QTime time);

// The days weekAverageAt averages over.
constexpr int WeekAverageDays = 7;

// The average, over the WeekAverageDays days before now's day, of the figure's value at now's time of day,
// over the days that have one; nullopt when none has.
std::optional<double> weekAverageAt(const QList<FigureSample>& samples, const QDateTime& now);

// Whether current begins a new day of a daily figure: it is the first capture after a midnight since
// previous, and its value fell back near zero, to at most 5 % of previous's (or to zero or below).
bool isMidnightReset(const FigureSample& previous, const FigureSample& current);

// The figure's highest and lowest value over the days whole before now's day, days of them: nullopt when
// no capture was taken then.
std::optional<double> highestOfDaysBefore(const QList<FigureSample>& samples, const QDateTime& now, int days);
std::optional<double> lowestOfDaysBefore(const QList<FigureSample>& samples, const QDateTime& now, int days);

// The value of the day's last capture: a daily figure's final value; nullopt when the day has none.
std::optional<double> finalValueOf(const QList<FigureSample>& samples, QDate day);

// The samples with each day before wholeFrom cut to its lowest and its highest capture, in time order: all
// the records ask of days the pace no longer reads, so that a year of them stays light.
QList<FigureSample> extremesBefore(const QList<FigureSample>& samples, QDate wholeFrom);

} // namespace korvane
