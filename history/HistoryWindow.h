#pragma once

#include "history/CaptureRange.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class QChart;
class QChartView;
class QCheckBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QScatterSeries;
class QTableView;
class QValueAxis;

namespace korvane {

class CaptureListModel;
class HistoryStore;

// The most figures the history window charts.
constexpr int MaxChartedFigures = 8;

// 收入历史: the figures of one page against time, for today, 7 days, 30 days or all. One small chart per
// tracked figure, stacked, each titled by its label and unit with a value axis of its own, the changed
// captures marked on it; a click on a point or a row shows that capture's own picture beside the charts.
// Beside them, the check list of the figures seen, where the user chooses which ones matter. Below, the
// captures newest first; the range can be exported as CSV. It also holds the option to alert only when
// the tracked figures change, and the room the history's pictures may take. A chart is drawn from a few
// points per column of the range, never from every capture, so a range of months draws no more points
// than a few days.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWindow(HistoryStore& store, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Shows the history of page (the monitor pane's address), read anew, in front.
    void showPage(const QString& page);
    // Reads the range's captures and draws them.
    void setRange(HistoryRange range);
    HistoryRange range() const { return m_range; }

    // Where the export goes; empty cancels it. Tests answer in its place.
    std::function<QString()> chooseExportFile;

    // The captures of the range, oldest first.
    const QVector<CaptureRow>& captures() const { return m_rows; }
    // The charts drawn, one per tracked figure (at most MaxChartedFigures), each a line with the series
    // of its changed captures.
    int lineCount() const { return m_shownCharts; }
    QLineSeries* line(int chart) const { return m_charts[chart].line; }
    QScatterSeries* changedMarks(int chart) const { return m_charts[chart].marks; }
    QChartView* chartView(int chart) const { return m_charts[chart].view; }
    QValueAxis* valueAxis(int chart) const { return m_charts[chart].values; }
    QDateTimeAxis* timeAxis(int chart) const { return m_charts[chart].times; }
    // The key of the figure a chart draws.
    QString chartedKey(int chart) const { return m_charted.value(chart); }
    // The capture that a point of a chart's line stands for.
    const CaptureRow& captureOfPoint(int chart, int point) const;

    QPushButton* rangeButton(HistoryRange range) const { return m_rangeButtons[std::size_t(range)]; }
    // The figures seen in the range, checked when tracked; each item's data holds its key.
    QListWidget* figureChoices() const { return m_choices; }
    QLabel* snapshot() const { return m_snapshot; }
    QLabel* snapshotCaption() const { return m_snapshotCaption; }
    QTableView* list() const { return m_list; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    QCheckBox* alertOnlyOnChange() const { return m_alertOnlyOnChange; }
    QLabel* problem() const { return m_problem; }
    // What went wrong with the alerts sent elsewhere, shown in the same banner; empty when nothing did.
    void setAlertProblem(const QString& problem);
    // The room, in GB, the history's own pictures may take once no snapshot shares them.
    QDoubleSpinBox* pictureRoom() const { return m_pictureRoom; }

signals:
    // The user asked for 设置, the window of every option.
    void settingsRequested();

protected:
    // Clicks and hovering on the charts' points.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FigureChart
    {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QDateTimeAxis* times = nullptr;
        QValueAxis* values = nullptr;
        QLineSeries* line = nullptr;
        QScatterSeries* marks = nullptr;
        // The index in m_rows of each point of the line.
        QVector<int> lineRows;
    };

    void reload();
    void findFigures();
    void fillChoices();
    void choicesChanged();
    void drawCharts();
    void drawChart(FigureChart& chart, int keyIndex);
    FigureChart makeChart();
    struct PointOnScreen
    {
        int chart = -1;
        // Index in m_rows; -1 when no drawn point is near.
        int row = -1;
    };
    // The drawn point nearest to a place of a chart view's viewport, if one is within reach of a click.
    PointOnScreen pointNear(int chart, const QPoint& place) const;
    void pointClicked(int chart, const QPoint& place);
    void pointHovered(int chart, const QPoint& place);
    void showCapture(const CaptureRow& row);
    void showProblem();
    void showPictureRoom();
    void exportCsv();

    HistoryStore& m_store;
    QString m_page;
    HistoryRange m_range = HistoryRange::Today;
    QVector<CaptureRow> m_rows;
    QString m_loadError;
    QString m_alertProblem;

    // The figure keys seen in the range, in the order they first appear; rows whose figures carry the
    // same labels and units share one entry of m_keyGroups.
    QStringList m_seenKeys;
    QVector<QStringList> m_keyGroups;
    QVector<int> m_groupOfRow;
    // What the charts draw: the tracked keys, the first MaxChartedFigures of them.
    QStringList m_tracked;
    QStringList m_charted;

    std::array<QPushButton*, 4> m_rangeButtons{};
    QListWidget* m_choices = nullptr;
    QLabel* m_chartNote = nullptr;
    QWidget* m_chartStack = nullptr;
    QVector<FigureChart> m_charts;
    int m_shownCharts = 0;
    QLabel* m_snapshot = nullptr;
    QLabel* m_snapshotCaption = nullptr;
    QTableView* m_list = nullptr;
    CaptureListModel* m_model = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QCheckBox* m_alertOnlyOnChange = nullptr;
    QLabel* m_problem = nullptr;
    QDoubleSpinBox* m_pictureRoom = nullptr;
    QLabel* m_pictureRoomUse = nullptr;
    QPoint m_pressedAt;
};

} // namespace korvane
