#include "monitor/WatchRunner.h"

#include "core/CaptureStamp.h"
#include "core/Clock.h"
#include "core/FileIdentity.h"
#include "core/Handlers.h"
#include "core/PageAddress.h"
#include "monitor/BrowserView.h"
#include "monitor/CaptureFrame.h"
#include "monitor/MonitorControls.h"
#include "monitor/Snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEnginePage>

#include <algorithm>
#include <limits>

namespace korvane {

namespace {
// Beyond the waits and the scripts' own limits, what a cycle may take before it counts as stuck.
constexpr qint64 CycleMarginMs = 10000;

// The watch's interval and page-open time within the floors the main tab keeps; a list written by hand
// may hold anything.
qint32 boundedInterval(qint32 seconds)
{
    return std::clamp(seconds, MonitorControls::MinIntervalSeconds, MonitorControls::MaxIntervalSeconds);
}

qint32 boundedPageOpen(qint32 seconds)
{
    return std::clamp(seconds, MonitorControls::MinPageOpenSeconds, MonitorControls::MaxIntervalSeconds);
}

QString boundsNotice(const Watch& watch)
{
    QStringList notes;
    if (const qint32 interval = boundedInterval(watch.intervalSeconds); interval != watch.intervalSeconds)
        notes.append(QStringLiteral("间隔 %1 秒不在 %2 到 %3 秒之间，按 %4 秒监视。")
                         .arg(watch.intervalSeconds)
                         .arg(MonitorControls::MinIntervalSeconds)
                         .arg(MonitorControls::MaxIntervalSeconds)
                         .arg(interval));
    if (const qint32 pageOpen = boundedPageOpen(watch.pageOpenSeconds); pageOpen != watch.pageOpenSeconds)
        notes.append(QStringLiteral("打开时间 %1 秒不在 %2 到 %3 秒之间，按 %4 秒等待。")
                         .arg(watch.pageOpenSeconds)
                         .arg(MonitorControls::MinPageOpenSeconds)
                         .arg(MonitorControls::MaxIntervalSeconds)
                         .arg(pageOpen));
    return notes.join(u' ');
}
} // namespace

WatchRunner::WatchRunner(const BackgroundWatch& watch, CaptureSink& sink, QObject* parent)
    : QObject(parent), m_watch(watch), m_sink(sink), m_view(std::make_unique<BrowserView>())
{
    m_status.notice = boundsNotice(watch.watch);
    // A window of its own that is never put on screen, at the size the main tab's pane had in its frame.
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(CaptureFrame::paneSize(watch.watch.frame.size()));
    m_view->show();
    connect(m_view.get(), &QWebEngineView::loadFinished, this, [this] {
        if (m_step == Step::LateLoad)
            after(Step::LateLoad, 0);
    });
    // The pane loads the page again by itself; the watch tells what happened.
    connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this] { noteProblem(QStringLiteral("网页的渲染进程意外结束，已重新打开网页。")); });

    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        runHandler([this] {
            try {
                stepDue();
            } catch (const Error& error) {
                noteProblem(error.text());
                finishCycle();
            }
        });
    });
    m_cycleDeadline.setSingleShot(true);
    connect(&m_cycleDeadline, &QTimer::timeout, this, guarded([this] { cycleOverdue(); }));
    setIntervalSecondMs(1000);
    connect(&m_interval, &QTimer::timeout, this, guarded([this] { tick(); }));
    m_view->navigate(watch.watch.address);
    m_sinceProgress.start();
    m_interval.start();
}

WatchRunner::~WatchRunner() = default;

void WatchRunner::setPaused(bool paused)
{
    // Lateness counts from the resume: a paused watch is not late.
    if (m_watch.paused && !paused)
        m_sinceProgress.start();
    m_watch.paused = paused;
}

std::optional<QDateTime> WatchRunner::nextTickAt() const
{
    if (m_watch.paused)
        return std::nullopt;
    return Clock::now().addMSecs(m_interval.remainingTime());
}

void WatchRunner::setIntervalSecondMs(int ms)
{
    m_secondMs = std::max(1, ms);
    m_interval.setInterval(
        int(std::clamp<qint64>(qint64(boundedInterval(m_watch.watch.intervalSeconds)) * m_secondMs, 1,
                               std::numeric_limits<int>::max())));
}

qint32 WatchRunner::pageOpenWaitMs() const
{
    const qint64 waitMs =
        qint64(boundedPageOpen(m_watch.watch.pageOpenSeconds)) * m_waits.perPageOpenSecondMs;
    return qint32(std::clamp<qint64>(waitMs, 0, std::numeric_limits<qint32>::max()));
}

qint64 WatchRunner::cycleLimitMs() const
{
    // Twice the page-open wait, the settling waits, the scripts' limits (two scrolls, the scrolled
    // containers, the text), the frame's proof, and a margin.
    return 2 * qint64(pageOpenWaitMs()) + m_waits.afterTopLeftMs + m_waits.afterSavedPositionMs +
           4 * qint64(BrowserView::ScriptTimeoutMs) + BrowserView::FreshFrameTimeoutMs + CycleMarginMs;
}

void WatchRunner::after(Step step, int ms)
{
    m_step = step;
    m_stepTimer.start(std::max(0, ms));
}

void WatchRunner::tick()
{
    if (m_watch.paused)
        return;
    checkLate();
    // A cycle still under way when the next tick falls due goes on; the tick is skipped.
    if (m_step != Step::Idle)
        return;
    ++m_cycle;
    m_overdue = false;
    m_cycleProblem.clear();
    m_view->setCapturing(true);
    m_view->refresh();
    m_sinceCycle.start();
    m_cycleDeadline.start(int(std::min<qint64>(cycleLimitMs(), std::numeric_limits<int>::max())));
    m_status.running = true;
    emit statusChanged();
    after(Step::Opening, pageOpenWaitMs());
}

void WatchRunner::checkLate()
{
    // A cycle that goes as usual ends a capture within its own length and an interval of the last: past
    // that by one more interval, the watch missed its schedule. Its usual length counts, so that a
    // page-open time longer than the interval is no lateness.
    const qint64 usualCycleMs = qint64(pageOpenWaitMs()) + m_waits.afterTopLeftMs + m_waits.afterSavedPositionMs;
    const qint64 missedMs = m_sinceProgress.elapsed();
    if (missedMs <= usualCycleMs + 2 * qint64(m_interval.interval()))
        return;
    const QString late = QStringLiteral("已经 %1 分钟没有截图").arg(missedMs / m_secondMs / 60);
    m_status.problem = late;
    // Told once for a run of problems: the sink alerts at the first.
    m_sink.watchProblem(late, pageWithoutLogin(m_watch.watch.address.toString()));
    emit statusChanged();
}

void WatchRunner::stepDue()
{
    switch (m_step) {
    case Step::Opening:
        // A page slower than its page-open time gets as long again, as in the main cycle.
        m_lateLoadEndsMs = m_sinceCycle.elapsed() + pageOpenWaitMs();
        m_step = Step::LateLoad;
        stepDue();
        break;
    case Step::LateLoad:
        if (m_view->loading()) {
            // Woken early (a load that finished and another that began, a timer's slack): wait on.
            if (const qint64 leftMs = m_lateLoadEndsMs - m_sinceCycle.elapsed(); leftMs > 0) {
                after(Step::LateLoad, int(leftMs));
                return;
            }
            m_view->stopLoading();
        }
        m_stepTimer.stop();
        scrollToTopLeft();
        break;
    case Step::TopLeft:
        scrollToSavedPosition();
        break;
    case Step::SavedPosition:
        capture();
        break;
    case Step::Presenting:
        m_step = Step::Idle;
        // A cycle that ends after its watch was paused is kept in the history, and shown no more.
        if (!m_watch.paused)
            m_sink.present(m_lastCapture);
        break;
    case Step::Idle:
    case Step::Rendering:
        break;
    }
}

void WatchRunner::cycleOverdue()
{
    if (m_step == Step::Idle || m_step == Step::Presenting)
        return;
    if (m_overdue) {
        // Even the capture as the pane shows it did not finish: the cycle ends without it.
        noteProblem(QStringLiteral("网页窗格没有响应，本次没有截图。"));
        ++m_cycle;
        finishCycle();
        return;
    }
    noteProblem(QStringLiteral("本次截图超过 %1 秒没有完成，已停止载入，截图显示的是网页窗格当时的画面。")
                    .arg(cycleLimitMs() / 1000));
    // The steps and scripts still under way answer a cycle that has ended.
    ++m_cycle;
    m_overdue = true;
    m_stepTimer.stop();
    m_view->stopLoading();
    m_reloaded = m_view->reloaded();
    m_cycleDeadline.start(
        int(BrowserView::FreshFrameTimeoutMs + BrowserView::ScriptTimeoutMs + CycleMarginMs));
    capture();
}

void WatchRunner::scrollToTopLeft()
{
    m_reloaded = m_view->reloaded();
    if (!m_reloaded)
        noteProblem(QStringLiteral("网页没有重新载入，截图显示的是上一次载入的网页。"));
    else if (const QString failure = m_view->loadFailure(); !failure.isEmpty())
        noteProblem(failure + QStringLiteral("，截图显示的是出错的网页。"));
    m_step = Step::Rendering;
    const QSize extents = m_watch.watch.scrollExtents;
    m_view->scrollByLater(-extents.width(), -extents.height(),
                          [this, cycle = m_cycle](const std::optional<QVariant>& answer) {
                              if (!current(cycle))
                                  return;
                              if (!answer)
                                  noteProblem(QStringLiteral("网页没有响应，请稍后再试。"));
                              after(Step::TopLeft, m_waits.afterTopLeftMs);
                          });
}

void WatchRunner::scrollToSavedPosition()
{
    m_step = Step::Rendering;
    m_view->scrollByLater(
        m_watch.watch.right, m_watch.watch.down, [this, cycle = m_cycle](const std::optional<QVariant>&) {
            if (!current(cycle))
                return;
            m_view->restoreScrolledChainLater(
                m_watch.watch.scrolledElements, [this, cycle](const std::optional<QVariant>&) {
                    if (current(cycle))
                        after(Step::SavedPosition, m_waits.afterSavedPositionMs);
                });
        });
}

void WatchRunner::capture()
{
    m_step = Step::Rendering;
    const QDateTime takenAt = Clock::now();
    const QString file = m_watch.identity().snapshotPath(formatCaptureStamp(takenAt));
    QDir().mkpath(QFileInfo(file).path());
    const std::optional<FileIdentity> earlierFile = fileIdentity(file);
    m_view->renderViewLater([this, takenAt, file, earlierFile, cycle = m_cycle](const RenderedView& view) {
        if (!current(cycle))
            return;
        if (view.pixels.isNull()) {
            noteProblem(QStringLiteral("无法截取网页窗格的画面：窗格没有可用的图像，本次没有截图。"));
            finishCycle();
            return;
        }
        const int height = m_view->height();
        const int width = m_view->width();
        try {
            writeSnapshotFile(view.pixels, file, height, width, height, width);
        } catch (const Error& error) {
            noteProblem(error.text());
        }
        // The address the watch asks for: the pane has none while no load has started.
        CapturedPage capture = capturedPage(takenAt, file, earlierFile, m_watch.watch.address.toString());
        capture.proven = view.proven;
        capture.reloaded = m_reloaded;
        capture.loadFailure = m_view->loadFailure();
        capture.watch = m_watch.name;
        capture.watchId = m_watch.id;
        if (!capture.written || !m_sink.wantsText()) {
            handOn(std::move(capture));
            return;
        }
        m_view->visibleTextLater(snapshotKeptArea(m_view->size()),
                                 [this, capture, cycle](std::optional<QList<ShownText>> shown) mutable {
                                     if (!current(cycle))
                                         return;
                                     setShownText(capture, std::move(shown));
                                     handOn(std::move(capture));
                                 });
    });
}

void WatchRunner::handOn(CapturedPage capture)
{
    const bool written = capture.written.has_value();
    if (!written && m_cycleProblem.isEmpty())
        noteProblem(capture.notWrittenReason.isEmpty() ? QStringLiteral("截图没有写成。") : capture.notWrittenReason);
    m_status.capturedAt = capture.takenAt;
    m_status.stamp = capture.stamp;
    m_lastCapture = capture;
    m_sinceProgress.start();
    // The sink learns how the cycle went before it judges the capture.
    m_sink.watchProblem(m_cycleProblem, pageWithoutLogin(m_watch.watch.address.toString()));
    const bool alerts = m_sink.captured(capture);
    finishCycle();
    if (alerts && written)
        after(Step::Presenting, m_waits.beforePopupMs);
}

void WatchRunner::finishCycle()
{
    m_step = Step::Idle;
    m_cycleDeadline.stop();
    m_view->setCapturing(false);
    m_status.running = false;
    m_status.problem = m_cycleProblem;
    m_sink.watchProblem(m_status.problem, pageWithoutLogin(m_watch.watch.address.toString()));
    emit statusChanged();
}

void WatchRunner::noteProblem(const QString& problem)
{
    const bool first = m_cycleProblem.isEmpty();
    if (first)
        m_cycleProblem = problem;
    // The list tells at once, not only at the cycle's end; between cycles (a renderer that died
    // meanwhile) the sink hears of it too.
    if (m_step == Step::Idle) {
        m_status.problem = problem;
        m_sink.watchProblem(problem, pageWithoutLogin(m_watch.watch.address.toString()));
        emit statusChanged();
    } else if (first) {
        m_status.problem = problem;
        emit statusChanged();
    }
}

} // namespace korvane
