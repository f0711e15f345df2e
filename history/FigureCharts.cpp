#include "history/FigureCharts.h"

#include "core/FigureFormat.h"
#include "core/Handlers.h"
#include "history/FigureSeries.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace korvane {

namespace {

// How near, in pixels, a click or the pointer must come to a point to mean it.
constexpr int kPickRadius = 8;

QLineSeries* addedLine(const FigureChartItems& items, const QPen& pen)
{
    auto* line = new QLineSeries(items.chart);
    items.chart->addSeries(line);
    line->attachAxis(items.times);
    line->attachAxis(items.values);
    line->setPen(pen);
    return line;
}

// The colour of the earlier days' lines: the line's hue, paler.
QColor paler(const QColor& colour)
{
    return QColor::fromHsvF(colour.hsvHueF(), colour.hsvSaturationF() * 0.4, 0.5 + colour.valueF() * 0.5);
}

} // namespace

FigureCharts::FigureCharts(const FigureSeries& series, QWidget* parent) : QWidget(parent), m_series(series)
{
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->hide();
    m_stack = new QWidget;
    auto* stack = new QVBoxLayout(m_stack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_stack);
    scroll->setMinimumSize(420, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_note);
    layout->addWidget(scroll, 1);
}

FigureChartItems makeFigureChart()
{
    FigureChartItems made;
    made.chart = new QChart;
    made.chart->legend()->hide();
    made.chart->setMargins(QMargins(4, 2, 8, 2));
    // The value axis writes its figures as the rest of the program does: ¥1,495.25.
    made.chart->setLocalizeNumbers(true);
    made.chart->setLocale(figureLocale());
    made.times = new QDateTimeAxis(made.chart);
    made.values = new QValueAxis(made.chart);
    made.chart->addAxis(made.times, Qt::AlignBottom);
    made.chart->addAxis(made.values, Qt::AlignLeft);
    made.line = new QLineSeries(made.chart);
    made.marks = new QScatterSeries(made.chart);
    made.marks->setMarkerSize(8);
    for (QXYSeries* series : {static_cast<QXYSeries*>(made.line), static_cast<QXYSeries*>(made.marks)}) {
        made.chart->addSeries(series);
        series->attachAxis(made.times);
        series->attachAxis(made.values);
    }
    // The marks stand out in the line's colour, ringed in a darker one.
    made.marks->setColor(made.line->color());
    made.marks->setBorderColor(made.line->color().darker(170));
    // Added after the line, which keeps the theme's first colour; told apart from each other by dashes.
    QPen earlier = made.line->pen();
    earlier.setColor(paler(made.line->color()));
    made.yesterday = addedLine(made, earlier);
    earlier.setStyle(Qt::DashLine);
    made.weekAverage = addedLine(made, earlier);
    return made;
}

void drawFigureChart(FigureChartItems& items, const DrawnChart& drawn)
{
    // Each piece from its first point to the next piece's.
    QVector<int> starts = drawn.breaks;
    starts.prepend(0);
    while (items.pieces.size() < starts.size() - 1)
        items.pieces.append(addedLine(items, items.line->pen()));
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : drawn.line.size();
        (i == 0 ? items.line : items.pieces[i - 1])->replace(drawn.line.mid(starts[i], end - starts[i]));
    }
    for (qsizetype i = starts.size() - 1; i < items.pieces.size(); ++i)
        items.pieces[i]->clear();
    items.yesterday->replace(drawn.yesterday);
    items.weekAverage->replace(drawn.weekAverage);
    items.marks->replace(drawn.marks);
    items.chart->setTitle(drawn.title);
    items.times->setFormat(drawn.times.format);
    items.times->setTickCount(drawn.times.ticks);
    items.times->setRange(QDateTime::fromMSecsSinceEpoch(drawn.times.from),
                          QDateTime::fromMSecsSinceEpoch(drawn.times.to));
    items.values->setLabelFormat(drawn.valueFormat);
    items.values->setRange(drawn.values.from, drawn.values.to);
    items.values->setTickCount(drawn.values.ticks);
}

FigureCharts::FigureChart FigureCharts::makeChart()
{
    FigureChart made;
    static_cast<FigureChartItems&>(made) = makeFigureChart();
    made.view = new QChartView(made.chart, m_stack);
    made.view->setRenderHint(QPainter::Antialiasing);
    made.view->setMinimumHeight(170);
    made.view->viewport()->setMouseTracking(true);
    made.view->viewport()->installEventFilter(this);
    m_stack->layout()->addWidget(made.view);
    return made;
}

void FigureCharts::redraw()
{
    const int charted = int(m_series.chartedKeys().size());
    while (m_charts.size() < charted)
        m_charts.append(makeChart());
    m_shown = charted;
    for (int i = 0; i < m_charts.size(); ++i) {
        m_charts[i].view->setVisible(i < m_shown);
        if (i < m_shown)
            draw(m_charts[i], i);
    }
    const QString note = m_series.note();
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

void FigureCharts::draw(FigureChart& chart, int index)
{
    DrawnChart drawn = m_series.chart(index);
    drawFigureChart(chart, drawn);
    chart.linePoints = std::move(drawn.line);
    chart.lineRows = std::move(drawn.lineRows);
}

QList<QLineSeries*> FigureCharts::linePieces(int chart) const
{
    QList<QLineSeries*> pieces;
    for (QLineSeries* piece : m_charts[chart].pieces)
        if (piece->count() > 0)
            pieces.append(piece);
    return pieces;
}

bool FigureCharts::eventFilter(QObject* watched, QEvent* event)
{
    for (int chart = 0; chart < m_shown; ++chart) {
        if (watched != m_charts[chart].view->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton)
                m_pressedAt = press->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            const QPoint place = release->position().toPoint();
            // A click, not the end of a drag.
            if (release->button() == Qt::LeftButton && (place - m_pressedAt).manhattanLength() <= kPickRadius)
                runHandler([this, chart, place] {
                    if (const int row = rowNear(chart, place); row >= 0)
                        emit captureClicked(row);
                });
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint place = static_cast<QMouseEvent*>(event)->position().toPoint();
            runHandler([this, chart, place] { pointHovered(chart, place); });
        }
        break;
    }
    return QWidget::eventFilter(watched, event);
}

int FigureCharts::rowNear(int index, const QPoint& place) const
{
    const FigureChart& chart = m_charts[index];
    const QRectF plot = chart.chart->plotArea();
    const double timeSpan =
        double(chart.times->max().toMSecsSinceEpoch() - chart.times->min().toMSecsSinceEpoch());
    const double valueSpan = chart.values->max() - chart.values->min();
    if (plot.isEmpty() || timeSpan <= 0 || valueSpan <= 0)
        return -1;
    // Screen distances from value distances: pixels per millisecond across, per unit up.
    const double across = plot.width() / timeSpan;
    const double up = plot.height() / valueSpan;
    const QPointF target = chart.chart->mapToValue(chart.chart->mapFromScene(chart.view->mapToScene(place)));

    int nearest = -1;
    double nearestDistance = double(kPickRadius) * kPickRadius;
    const QList<QPointF>& points = chart.linePoints;
    // Points lie in time order: only those within reach across are measured.
    auto it = std::lower_bound(points.cbegin(), points.cend(), target.x() - kPickRadius / across,
                               [](const QPointF& point, double x) { return point.x() < x; });
    for (; it != points.cend() && it->x() <= target.x() + kPickRadius / across; ++it) {
        const double dx = (it->x() - target.x()) * across;
        const double dy = (it->y() - target.y()) * up;
        const double distance = dx * dx + dy * dy;
        if (distance <= nearestDistance) {
            nearestDistance = distance;
            nearest = chart.lineRows[int(it - points.cbegin())];
        }
    }
    return nearest;
}

void FigureCharts::pointHovered(int chart, const QPoint& place)
{
    const int row = rowNear(chart, place);
    if (row < 0) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(m_charts[chart].view->viewport()->mapToGlobal(place), m_series.pointText(chart, row),
                       m_charts[chart].view);
}

} // namespace korvane
