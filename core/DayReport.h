#pragma once

#include "core/Figure.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// One figure of a daily report: its value at the day's last capture, and how far it moved since the day's
// first capture and since the same time yesterday (nullopt when there was no capture to compare with).
struct ReportedFigure
{
    Figure figure;
    std::optional<double> sinceFirst;
    std::optional<double> sinceYesterday;
};

// What a daily report tells of one watch: its name (empty for the main tab's), its page, and its tracked
// figures at the day's last capture (none when it took no capture that day).
struct ReportedWatch
{
    QString watch;
    QString page;
    QList<ReportedFigure> figures;
};

// One capture as the report reads it: when, and the figures it showed (none when unread).
struct DayCapture
{
    QDateTime at;
    QList<Figure> figures;
};

// The tracked figures (by key, in order) at the last of today's captures that shows any of them, each with
// its change since the first of today's captures that shows it and against the latest of yesterday's
// captures taken by the same time of day. today and yesterday are oldest first.
QList<ReportedFigure> reportedFigures(const QList<DayCapture>& today, const QList<DayCapture>& yesterday,
                                      const QStringList& tracked);

// The time of day the daily report goes: alerts/dailyReportTime ("HH:mm"), or its default when it is no time.
QTime reportTimeOfDay();

// The day whose report is due at now, with reports at time each day and the last one sent on lastSent:
// the latest day whose report time has passed, once. A report never sent before is due from today on.
std::optional<QDate> reportDueDay(const QDateTime& now, const QTime& time, const std::optional<QDate>& lastSent);
// When the report after now falls due.
QDateTime nextReportTime(const QDateTime& now, const QTime& time);

} // namespace korvane
