#include "history/DayChart.h"

#include "history/FigureCharts.h"
#include "history/FigureSeries.h"

#include <QChart>
#include <QGraphicsScene>
#include <QPainter>

namespace korvane {

namespace {

constexpr int Width = 720;
constexpr int ChartHeight = 220;

} // namespace

QImage dayChartPicture(const QList<ChartedDay>& days)
{
    QGraphicsScene scene;
    QList<QChart*> charts;
    for (const ChartedDay& day : days) {
        FigureSeries series;
        series.setRows(day.rows, day.chosen);
        for (int i = 0; i < series.chartedKeys().size(); ++i) {
            FigureChartItems items = makeFigureChart();
            scene.addItem(items.chart);
            drawFigureChart(items, series.chart(i));
            items.chart->setTitle(day.caption + QStringLiteral("：") + items.chart->title());
            items.chart->setGeometry(0, ChartHeight * charts.size(), Width, ChartHeight);
            charts.append(items.chart);
        }
    }
    QImage picture(Width, ChartHeight * std::max<int>(1, int(charts.size())), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (charts.isEmpty())
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("当天没有可画的数字"));
    else
        scene.render(&painter, picture.rect(), picture.rect());
    return picture;
}

} // namespace korvane
