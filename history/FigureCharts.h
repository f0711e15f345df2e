#pragma once

#include <QPoint>
#include <QVector>
#include <QWidget>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace korvane {

class FigureSeries;
struct DrawnChart;

// One figure's chart: its time and value axes, its line and the marks of its changed captures; shown in
// 收入历史 and drawn off-screen for the daily report. Beside a day's line, the day before's and the 7
// days' average, lighter, in its hue.
struct FigureChartItems
{
    QChart* chart = nullptr;
    QDateTimeAxis* times = nullptr;
    QValueAxis* values = nullptr;
    // The line up to its first midnight reset; each piece after one is a series of its own, made as needed
    // and empty when unused.
    QLineSeries* line = nullptr;
    QList<QLineSeries*> pieces;
    QScatterSeries* marks = nullptr;
    QLineSeries* yesterday = nullptr;
    QLineSeries* weekAverage = nullptr;
};
// A new chart, owned by its caller through chart.
FigureChartItems makeFigureChart();
void drawFigureChart(FigureChartItems& items, const DrawnChart& drawn);

// The history window's charts, stacked, one per charted figure of a FigureSeries, each titled by its
// label and unit with a value axis of its own and the changed captures marked; above them, why they show
// less than the range. Hovering a point shows its figure; a click on one tells which capture it stands for.
class FigureCharts : public QWidget
{
    Q_OBJECT
public:
    // Draws from series, which outlives the charts.
    explicit FigureCharts(const FigureSeries& series, QWidget* parent = nullptr);

    // Draws the series' charts anew.
    void redraw();

    int count() const { return m_shown; }
    QLineSeries* line(int chart) const { return m_charts[chart].line; }
    // The pieces of the line after each midnight reset, in order.
    QList<QLineSeries*> linePieces(int chart) const;
    QLineSeries* yesterdayLine(int chart) const { return m_charts[chart].yesterday; }
    QLineSeries* weekAverageLine(int chart) const { return m_charts[chart].weekAverage; }
    QScatterSeries* changedMarks(int chart) const { return m_charts[chart].marks; }
    QChartView* view(int chart) const { return m_charts[chart].view; }
    QValueAxis* valueAxis(int chart) const { return m_charts[chart].values; }
    QDateTimeAxis* timeAxis(int chart) const { return m_charts[chart].times; }
    // The index in the series' rows of the capture that a point of a chart's line stands for.
    int rowOfPoint(int chart, int point) const { return m_charts[chart].lineRows[point]; }

signals:
    // A point was clicked: the index in the series' rows of its capture.
    void captureClicked(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FigureChart : FigureChartItems
    {
        QChartView* view = nullptr;
        // Every point of the line, whatever piece it is drawn in, and the row each stands for.
        QList<QPointF> linePoints;
        QVector<int> lineRows;
    };

    FigureChart makeChart();
    void draw(FigureChart& chart, int index);
    // The row of the drawn point nearest to a place of a chart view's viewport, if one is within reach of
    // a click; -1 when none is.
    int rowNear(int chart, const QPoint& place) const;
    void pointHovered(int chart, const QPoint& place);

    const FigureSeries& m_series;
    QLabel* m_note = nullptr;
    QWidget* m_stack = nullptr;
    QVector<FigureChart> m_charts;
    int m_shown = 0;
    QPoint m_pressedAt;
};

} // namespace korvane
