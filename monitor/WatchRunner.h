#pragma once

#include "monitor/BackgroundWatch.h"
#include "monitor/CaptureSink.h"
#include "monitor/MonitoringCycle.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace korvane {

class BrowserView;

// How a background watch's latest cycle went, for the list of watches.
struct WatchStatus
{
    // The latest capture's time and stamp; invalid and empty before the first.
    QDateTime capturedAt;
    QString stamp;
    // What went wrong in the latest cycle, in Chinese for the user; empty when nothing did.
    QString problem;
};

// Runs one background watch on a hidden pane in the shared profile, so that it shares the main tab's
// logins: every interval it reloads the page, waits for it up to the page-open time, scrolls back to the
// saved position (page and containers), writes the snapshot to tupian/<name>/ and hands the capture to
// its sink. Each step runs on a timer or a signal, never in a wait of its own, so that it never holds up
// the main cycle or another watch. Failures stay in the watch's status; the schedule goes on.
class WatchRunner : public QObject
{
    Q_OBJECT
public:
    WatchRunner(const BackgroundWatch& watch, CaptureSink& sink, QObject* parent = nullptr);
    ~WatchRunner() override;

    const BackgroundWatch& watch() const { return m_watch; }
    const WatchStatus& status() const { return m_status; }
    BrowserView& view() { return *m_view; }

    // Later snapshots go to the folder of the new name.
    void rename(const QString& name);
    // A paused watch skips its ticks; a cycle under way ends first.
    void setPaused(bool paused);

    // The fixed waits of a cycle, as the main cycle has them. Tests shorten them.
    void setWaits(const MonitoringCycle::Waits& waits) { m_waits = waits; }
    // How long each second of the watch's interval lasts. Tests shorten it.
    void setIntervalSecondMs(int ms);

signals:
    void statusChanged();

private:
    enum class Step { Idle, Opening, LateLoad, TopLeft, SavedPosition, Rendering, Presenting };

    void tick();
    void stepDue();
    void scrollToTopLeft();
    void scrollToSavedPosition();
    void capture();
    void handOn(const QDateTime& takenAt, const QString& file, const std::optional<FileIdentity>& earlierFile,
                bool proven, std::optional<QList<ShownText>> shown);
    void finishCycle();
    void noteProblem(const QString& problem);
    void after(Step step, int ms);
    qint32 pageOpenWaitMs() const;

    BackgroundWatch m_watch;
    CaptureSink& m_sink;
    MonitoringCycle::Waits m_waits;
    std::unique_ptr<BrowserView> m_view;
    QTimer m_interval;
    QTimer m_stepTimer;
    QElapsedTimer m_stepClock;
    Step m_step = Step::Idle;
    bool m_reloaded = false;
    bool m_loadFailed = false;
    // The problem the running cycle met so far; the status takes it when the cycle ends.
    QString m_cycleProblem;
    WatchStatus m_status;
};

} // namespace korvane
