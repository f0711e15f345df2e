#pragma once

#include "history/CaptureRange.h"
#include "history/FigureCharts.h"
#include "history/FigureSeries.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace korvane {

class AlertRulesDialog;
class CaptureListModel;
class CapturePreview;
class HistoryStore;
struct RecordedWatch;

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
    // The monitor pane went on to page: 收入监视 follows it, where the window is, without coming to the
    // front.
    void followPage(const QString& page);
    // Reads the range's captures and draws them.
    void setRange(HistoryRange range);
    HistoryRange range() const { return m_range; }

    // Which watch the charts, the list and the export show: "全部", the main tab's watch (收入监视), then
    // each background watch, running or having recorded captures, by name; each item's data holds the
    // watch's id, empty for the main tab's and none for 全部. The main tab's is shown at first.
    QComboBox* watchChoice() const { return m_watchChoice; }

    // A running background watch: its id, its name now and its page, whose conditions 提醒条件… sets.
    struct KnownWatch
    {
        QString id;
        QString name;
        QString page;

        bool operator==(const KnownWatch& other) const
        {
            return id == other.id && name == other.name && page == other.page;
        }
    };
    // The running background watches, as they are added, renamed and removed: the choice follows them.
    // Until told, the window knows the watches by their captures alone.
    void setWatches(const QList<KnownWatch>& watches);

    // Where the export goes; empty cancels it. Tests answer in its place.
    std::function<QString()> chooseExportFile;

    // The captures of the range, oldest first.
    const QVector<CaptureRow>& captures() const { return m_series.rows(); }
    // The charts drawn, one per tracked figure (at most MaxChartedFigures), each a line with the series
    // of its changed captures.
    int lineCount() const { return m_charts->count(); }
    QLineSeries* line(int chart) const { return m_charts->line(chart); }
    // The pieces of a chart's line after each midnight reset of a daily figure, which breaks the line.
    QList<QLineSeries*> linePieces(int chart) const { return m_charts->linePieces(chart); }
    // Beside 今天's charts, at the same times of day: the day before's line, and the average of the 7 days
    // before; off until ticked.
    QCheckBox* yesterdayChoice() const { return m_yesterday; }
    QCheckBox* weekAverageChoice() const { return m_weekAverage; }
    QLineSeries* yesterdayLine(int chart) const { return m_charts->yesterdayLine(chart); }
    QLineSeries* weekAverageLine(int chart) const { return m_charts->weekAverageLine(chart); }
    QScatterSeries* changedMarks(int chart) const { return m_charts->changedMarks(chart); }
    QChartView* chartView(int chart) const { return m_charts->view(chart); }
    QValueAxis* valueAxis(int chart) const { return m_charts->valueAxis(chart); }
    QDateTimeAxis* timeAxis(int chart) const { return m_charts->timeAxis(chart); }
    // The key of the figure a chart draws.
    QString chartedKey(int chart) const { return m_series.chartedKeys().value(chart); }
    // The capture that a point of a chart's line stands for.
    const CaptureRow& captureOfPoint(int chart, int point) const
    {
        return m_series.rows()[m_charts->rowOfPoint(chart, point)];
    }

    QPushButton* rangeButton(HistoryRange range) const { return m_rangeButtons[std::size_t(range)]; }
    // The figures seen in the range, checked when tracked; each item's data holds its key.
    QListWidget* figureChoices() const { return m_choices; }
    QLabel* snapshot() const;
    QLabel* snapshotCaption() const;
    QTableView* list() const { return m_list; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    // 提醒条件…, beside the tracked figures: the shown watch's conditions, in a window of their own, the
    // last one opened.
    QPushButton* conditionsButton() const { return m_conditionsButton; }
    AlertRulesDialog* conditions() const { return m_conditions; }
    QCheckBox* alertOnlyOnChange() const { return m_alertOnlyOnChange; }
    QLabel* problem() const { return m_problem; }
    // Says what to do while the shown range has no capture.
    QLabel* emptyHint() const { return m_emptyHint; }
    // What went wrong with the alerts sent elsewhere, shown in the same banner; empty when nothing did.
    void setAlertProblem(const QString& problem);
    // What goes wrong with the background watches, a line each, in the same banner; empty when nothing does.
    void setWatchProblem(const QString& problem);
    // The room, in GB, the history's own pictures may take once no snapshot shares them.
    QDoubleSpinBox* pictureRoom() const { return m_pictureRoom; }

signals:
    // The user asked for 设置, the window of every option.
    void settingsRequested();

private:
    void reload();
    void fillWatchChoice();
    // The caption of a watch: its name now, else the name of its latest capture, marked when the watch
    // was removed.
    QString captionOf(const QString& watchId, const QString& recordedName) const;
    std::function<QString(const CaptureRow&)> captionOfRow() const;
    // The choice's caption of a watch that recorded captures and runs no more.
    QString removedCaption(const RecordedWatch& recorded) const;
    const KnownWatch* knownWatch(const QString& watchId) const;
    // The page whose conditions a watch follows; nullopt for a watch removed.
    std::optional<QString> pageOf(const QString& watchId) const;
    // The watch shown: its id, empty for the main tab's; nullopt for all of them.
    std::optional<QString> shownWatch() const;
    void fillChoices();
    void choicesChanged();
    void showProblem();
    void showPictureRoom();
    void exportCsv();
    void openConditions();

    HistoryStore& m_store;
    QString m_page;
    HistoryRange m_range = HistoryRange::Today;
    FigureSeries m_series;
    QString m_loadError;
    QString m_alertProblem;
    QString m_watchProblem;
    std::optional<QList<KnownWatch>> m_watches;

    std::array<QPushButton*, 4> m_rangeButtons{};
    QCheckBox* m_yesterday = nullptr;
    QCheckBox* m_weekAverage = nullptr;
    QComboBox* m_watchChoice = nullptr;
    QListWidget* m_choices = nullptr;
    FigureCharts* m_charts = nullptr;
    CapturePreview* m_preview = nullptr;
    QTableView* m_list = nullptr;
    CaptureListModel* m_model = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_conditionsButton = nullptr;
    AlertRulesDialog* m_conditions = nullptr;
    QCheckBox* m_alertOnlyOnChange = nullptr;
    QLabel* m_problem = nullptr;
    QLabel* m_emptyHint = nullptr;
    QDoubleSpinBox* m_pictureRoom = nullptr;
    QLabel* m_pictureRoomUse = nullptr;
};

} // namespace korvane
