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
    // What went wrong in the latest cycle, or that the watch is late, in Chinese for the user; empty when
    // nothing did.
    QString problem;
    // A cycle is under way.
    bool running = false;
    // A setting of the watch the runner could not follow as written, and what it does instead.
    QString notice;
};

// Runs one background watch on a hidden pane in the shared profile, so that it shares the main tab's
// logins: every interval it reloads the page, waits for it up to the page-open time, scrolls back to the
// saved position (page and containers), writes the snapshot to tupian/<name>/ and hands the capture to
// its sink. Each step runs on a timer or a signal, never in a wait of its own, so that it never holds up
// the main cycle or another watch. Failures stay in the watch's status; the schedule goes on. A cycle has
// a limit as a whole: one still running then is captured as the pane shows it, recorded and marked.
class WatchRunner : public QObject
{
    Q_OBJECT
public:
    WatchRunner(const BackgroundWatch& watch, CaptureSink& sink, QObject* parent = nullptr);
    ~WatchRunner() override;

    const BackgroundWatch& watch() const { return m_watch; }
    const WatchStatus& status() const { return m_status; }
    BrowserView& view() { return *m_view; }
    // When the next tick falls due; nullopt while the watch is paused, as it skips its ticks.
    std::optional<QDateTime> nextTickAt() const;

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
    void cycleOverdue();
    void checkLate();
    void scrollToTopLeft();
    void scrollToSavedPosition();
    void capture();
    void handOn(CapturedPage capture);
    void finishCycle();
    void noteProblem(const QString& problem);
    void after(Step step, int ms);
    // Whether the cycle that armed a step or a script is still the running one.
    bool current(quint64 cycle) const { return cycle == m_cycle && m_step != Step::Idle; }
    qint32 pageOpenWaitMs() const;
    qint64 cycleLimitMs() const;

    BackgroundWatch m_watch;
    CaptureSink& m_sink;
    MonitoringCycle::Waits m_waits;
    std::unique_ptr<BrowserView> m_view;
    QTimer m_interval;
    int m_secondMs = 1000;
    QTimer m_stepTimer;
    // Ends a cycle that outlasts its limit.
    QTimer m_cycleDeadline;
    // Since the latest capture, or since the watch started or resumed: what tells that it is late.
    QElapsedTimer m_sinceProgress;
    // Counts the cycles: an answer for an ended one is dropped.
    quint64 m_cycle = 0;
    // When the late-load step gives the page up, on m_sinceCycle's clock.
    qint64 m_lateLoadEndsMs = 0;
    QElapsedTimer m_sinceCycle;
    Step m_step = Step::Idle;
    // The running cycle went past its limit and is being captured as the pane shows it.
    bool m_overdue = false;
    bool m_reloaded = false;
    // The problem the running cycle met so far; the status takes it when the cycle ends.
    QString m_cycleProblem;
    WatchStatus m_status;
    // The latest capture handed on, which the popup shows.
    CapturedPage m_lastCapture;
};

} // namespace korvane
