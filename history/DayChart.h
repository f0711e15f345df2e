#pragma once

#include "history/CaptureRange.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// One watch's day as the daily report's picture charts it.
struct ChartedDay
{
    // The watch's name as the report names it.
    QString caption;
    // The day's captures, oldest first.
    QVector<CaptureRow> rows;
    // The user's choice of tracked figures for the watch; empty for the default.
    QStringList chosen;
};

// The charts of each watch's day, stacked, drawn off-screen as 收入历史 draws them: one per tracked
// figure, titled with the watch's caption. A picture saying so when no watch has a figure to chart.
QImage dayChartPicture(const QList<ChartedDay>& days);

} // namespace korvane
