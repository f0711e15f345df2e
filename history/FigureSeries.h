#pragma once

#include "history/CaptureRange.h"
#include "history/ChartScales.h"

#include <QDate>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace korvane {

// The most figures the history window charts.
constexpr int MaxChartedFigures = 8;

// One figure's chart, ready to draw.
struct DrawnChart
{
    // The figure's label and unit.
    QString title;
    // A few points per column of the range, never every capture; lineRows holds the index in the rows of
    // the capture each point stands for.
    QList<QPointF> line;
    QVector<int> lineRows;
    // Where the line starts anew after a daily figure's midnight reset: the index in line of the first
    // point of each piece after the first. The line is not drawn across them.
    QVector<int> breaks;
    // The figure at the same times of the day before, and the average of the 7 days before at them, on
    // this day's times; empty unless asked for.
    QList<QPointF> yesterday;
    QList<QPointF> weekAverage;
    // The changed captures among the points, thinned where they would only cover each other.
    QList<QPointF> marks;
    TimeAxisScale times;
    ValueAxisScale values;
    // The value axis' labels, written as the program writes the figure: ¥1,495.
    QString valueFormat;
};

// The keys a range of captures is charted and reported by: the user's choice, else by the latest
// capture's figures, the money figures the rows showed last standing in for a page that lost them.
QStringList trackedKeysOfRows(const QVector<CaptureRow>& rows, const QStringList& chosen);

// The figures of a range's captures as the history window charts them, with no widget: the keys seen,
// which are tracked and which charted, and the points of each chart with the capture each stands for.
// Rows in a run carry the same labels and units: their keys are made once, for the run.
class FigureSeries
{
public:
    // rows oldest first; chosen is the user's choice of tracked keys for the page, empty for the default.
    void setRows(const QVector<CaptureRow>& rows, const QStringList& chosen);
    // Judges the tracked keys anew, as the store compares them: by the latest capture that showed
    // figures, and the money figures the page showed last in the range.
    void setChosen(const QStringList& chosen);

    const QVector<CaptureRow>& rows() const { return m_keyed.rows; }
    // The figure keys seen in the range, in the order they first appear.
    const QStringList& seenKeys() const { return m_seenKeys; }
    const QStringList& trackedKeys() const { return m_tracked; }
    // The tracked keys charted: the first MaxChartedFigures of them.
    const QStringList& chartedKeys() const { return m_charted; }
    // For a day's charts: the captures of the 7 days before day (oldest first), and which of their lines
    // the charts show beside the day's own.
    void setEarlierDays(const QVector<CaptureRow>& rows, QDate day, bool yesterday, bool weekAverage);

    // The keys to choose from: those seen, then those chosen earlier that the range does not show.
    QStringList offeredKeys() const;
    // Why the charts show less than the range, in Chinese for the user; empty when they show it all.
    QString note() const;

    // The chart of chartedKeys()[chart].
    DrawnChart chart(int chart) const;
    // What a point of a chart says of the capture at rows()[row]: the figure, when, and a change.
    QString pointText(int chart, int row) const;

private:
    // The keys of each run of rows with the same labels and units, and the run of each row: made once for
    // the run.
    struct KeyedRows
    {
        QVector<CaptureRow> rows;
        QVector<QStringList> keyGroups;
        QVector<int> groupOfRow;

        void setRows(const QVector<CaptureRow>& rows);
        // Where key stands among the figures of rows[row]; -1 where it is not shown.
        int placeOf(const QString& key, int row) const;
        // Each capture showing key: its time and value, and its row.
        QVector<QPointF> samples(const QString& key, QVector<int>* rowOfSample = nullptr) const;
    };

    // The line of the days before at the same times of day, on this day's times up to untilMsecs.
    QList<QPointF> yesterdayLine(const QString& key, qint64 untilMsecs) const;
    QList<QPointF> weekAverageLine(const QString& key, qint64 untilMsecs) const;

    KeyedRows m_keyed;
    QStringList m_seenKeys;
    QStringList m_tracked;
    QStringList m_charted;
    KeyedRows m_earlier;
    QDate m_day;
    bool m_yesterday = false;
    bool m_weekAverage = false;
};

} // namespace korvane
