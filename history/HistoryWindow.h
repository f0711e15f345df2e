#pragma once

#include "history/CaptureRange.h"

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
class QPushButton;
class QScatterSeries;
class QTableView;
class QValueAxis;

namespace korvane {

class CaptureListModel;
class HistoryStore;

// 收入历史: the figures of one page against time, for today, 7 days, 30 days or all. One line per figure
// position, the changed captures marked on it; a click on a point or a row shows that capture's own
// picture beside the chart. Below, the captures newest first; the range can be exported as CSV. It also
// holds the option to alert only when the figures change, and the room the history's pictures may take.
// The chart is drawn from a few points per column of the range, never from every capture, so a range of
// months draws no more points than a few days.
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
    // The lines drawn, one per figure position, each with the series of its changed captures.
    int lineCount() const { return int(m_lines.size()); }
    QLineSeries* line(int position) const { return m_lines[position].line; }
    QScatterSeries* changedMarks(int position) const { return m_lines[position].marks; }
    // The capture that a point of a line stands for.
    const CaptureRow& captureOfPoint(int position, int point) const;

    QPushButton* rangeButton(HistoryRange range) const { return m_rangeButtons[std::size_t(range)]; }
    QChartView* chartView() const { return m_chartView; }
    QLabel* snapshot() const { return m_snapshot; }
    QLabel* snapshotCaption() const { return m_snapshotCaption; }
    QTableView* list() const { return m_list; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    QCheckBox* alertOnlyOnChange() const { return m_alertOnlyOnChange; }
    QLabel* problem() const { return m_problem; }
    // The room, in GB, the history's own pictures may take once no snapshot shares them.
    QDoubleSpinBox* pictureRoom() const { return m_pictureRoom; }

signals:
    // The user asked for 设置, the window of every option.
    void settingsRequested();

protected:
    // Clicks and hovering on the chart's points.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line
    {
        QLineSeries* line = nullptr;
        QScatterSeries* marks = nullptr;
        // The index in m_rows of each point of the line.
        QVector<int> lineRows;
    };

    void reload();
    void drawChart();
    void addLine();
    void removeLastLine();
    struct PointOnScreen
    {
        int position = -1;
        // Index in m_rows; -1 when no drawn point is near.
        int row = -1;
    };
    // The drawn point nearest to a place of the chart view's viewport, if one is within reach of a click.
    PointOnScreen pointNear(const QPoint& place) const;
    void pointClicked(const QPoint& place);
    void pointHovered(const QPoint& place);
    void showCapture(const CaptureRow& row);
    void showProblem();
    void showPictureRoom();
    void exportCsv();

    HistoryStore& m_store;
    QString m_page;
    HistoryRange m_range = HistoryRange::Today;
    QVector<CaptureRow> m_rows;
    QString m_loadError;
    QVector<Line> m_lines;

    std::array<QPushButton*, 4> m_rangeButtons{};
    QChart* m_chart = nullptr;
    QChartView* m_chartView = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QValueAxis* m_valueAxis = nullptr;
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
