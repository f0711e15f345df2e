/*
 * Builds a daily report's figures from the captures of today and yesterday, and works out when
 * that report is due. reportedFigures takes each tracked key and finds its first and last showing
 * among today's captures. It then finds the latest of yesterday's captures taken by the same time
 * of day. reportTimeOfDay reads the configured time of day, and reportDueDay and nextReportTime
 * turn that time into the day that is due and the next time the report goes.
 */
#include "core/DayReport.h"

#include "core/Settings.h"
#include "core/TrackedFigures.h"

namespace korvane {

namespace {

// The figure of key on a capture; nullopt when it does not show it.
std::optional<Figure> figureOf(const DayCapture& capture, const QString& key)
{
    // Assumes the keys line up with the capture's figures by position, so the index of the key
    // picks the figure directly.
    const qsizetype at = figureKeys(capture.figures).indexOf(key);
    return at < 0 ? std::nullopt : std::optional<Figure>(capture.figures[at]);
}

} // namespace

QList<ReportedFigure> reportedFigures(const QList<DayCapture>& today, const QList<DayCapture>& yesterday,
                                      const QStringList& tracked)
{
    QList<ReportedFigure> reported;
    for (const QString& key : tracked) {
        std::optional<Figure> first;
        std::optional<Figure> last;
        QTime lastTime;
        for (const DayCapture& capture : today) {
            if (const std::optional<Figure> figure = figureOf(capture, key)) {
                if (!first)
                    first = figure;
                last = figure;
                lastTime = capture.at.time();
            }
        }
        // A tracked key that no capture of today shows is left out, so the result can be shorter
        // than tracked.
        if (!last)
            continue;
        std::optional<Figure> sameTime;
        for (const DayCapture& capture : yesterday) {
            // Since yesterday is oldest first, the scan stops at the first capture past lastTime.
            // For a last capture at 18:00 and yesterday's captures at 09:00, 17:30 and 19:00,
            // sameTime comes from 17:30.
            if (capture.at.time() > lastTime)
                break;
            if (const std::optional<Figure> figure = figureOf(capture, key))
                sameTime = figure;
        }
        // A key that today's captures show only once gets a sinceFirst of 0.
        reported.append({*last, last->value - first->value,
                         sameTime ? std::optional<double>(last->value - sameTime->value) : std::nullopt});
    }
    return reported;
}

QTime reportTimeOfDay()
{
    const QString form = QStringLiteral("HH:mm");
    const QTime time = QTime::fromString(Settings::instance().value(Option::DailyReportTime).trimmed(), form);
    return time.isValid() ? time : QTime::fromString(Option::DailyReportTime.fallback, form);
}

std::optional<QDate> reportDueDay(const QDateTime& now, const QTime& time, const std::optional<QDate>& lastSent)
{
    // With the report time at 09:00 and now at 08:30 on the 5th, the latest day whose report time
    // has passed is the 4th.
    const QDate latest = now.time() >= time ? now.date() : now.date().addDays(-1);
    // When no report was ever sent, since is yesterday, so only today can be due.
    const QDate since = lastSent.value_or(now.date().addDays(-1));
    return latest > since ? std::optional<QDate>(latest) : std::nullopt;
}

QDateTime nextReportTime(const QDateTime& now, const QTime& time)
{
    const QDateTime today(now.date(), time);
    // A report time equal to now counts as passed, so the next one falls on the following day.
    return today > now ? today : QDateTime(now.date().addDays(1), time);
}

} // namespace korvane
