#include "monitor/WatchRunner.h"

#include "core/CaptureStamp.h"
#include "core/FileIdentity.h"
#include "core/Handlers.h"
#include "monitor/BrowserView.h"
#include "monitor/Snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEnginePage>

#include <algorithm>
#include <limits>

namespace korvane {

namespace {
// The capture frame's border: the main tab's pane sits this far inside each side of the frame.
constexpr int FrameBorder = 2;
} // namespace

WatchRunner::WatchRunner(const BackgroundWatch& watch, CaptureSink& sink, QObject* parent)
    : QObject(parent), m_watch(watch), m_sink(sink), m_view(std::make_unique<BrowserView>())
{
    // A window of its own that is never put on screen, at the size the main tab's pane had in its frame.
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(watch.watch.frame.size() - QSize(2 * FrameBorder, 2 * FrameBorder));
    m_view->show();
    connect(m_view.get(), &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loadFailed = !ok;
        if (m_step == Step::LateLoad)
            after(Step::LateLoad, 0);
    });
    // The pane loads the page again by itself; the watch tells what happened.
    connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this] { noteProblem(QStringLiteral("网页的渲染进程意外结束，已重新打开网页。")); });

    m_stepTimer.setSingleShot(true);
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
    setIntervalSecondMs(1000);
    connect(&m_interval, &QTimer::timeout, this, guarded([this] { tick(); }));
    m_view->navigate(watch.watch.address);
    m_interval.start();
}

WatchRunner::~WatchRunner() = default;

void WatchRunner::rename(const QString& name)
{
    m_watch.name = name;
}

void WatchRunner::setPaused(bool paused)
{
    m_watch.paused = paused;
}

void WatchRunner::setIntervalSecondMs(int ms)
{
    m_interval.setInterval(int(std::clamp<qint64>(qint64(m_watch.watch.intervalSeconds) * ms, 1,
                                                  std::numeric_limits<int>::max())));
}

qint32 WatchRunner::pageOpenWaitMs() const
{
    const qint64 waitMs = qint64(m_watch.watch.pageOpenSeconds) * m_waits.perPageOpenSecondMs;
    return qint32(std::clamp<qint64>(waitMs, 0, std::numeric_limits<qint32>::max()));
}

void WatchRunner::after(Step step, int ms)
{
    m_step = step;
    m_stepTimer.start(std::max(0, ms));
}

void WatchRunner::tick()
{
    // A cycle still under way when the next tick falls due goes on; the tick is skipped.
    if (m_watch.paused || m_step != Step::Idle)
        return;
    m_cycleProblem.clear();
    m_loadFailed = false;
    m_view->setCapturing(true);
    m_view->refresh();
    m_stepClock.start();
    after(Step::Opening, pageOpenWaitMs());
}

void WatchRunner::stepDue()
{
    switch (m_step) {
    case Step::Opening:
        // A page slower than its page-open time gets as long again, as in the main cycle.
        m_stepClock.start();
        after(Step::LateLoad, pageOpenWaitMs());
        if (!m_view->loading())
            stepDue();
        break;
    case Step::LateLoad:
        if (m_view->loading()) {
            if (m_stepClock.elapsed() < pageOpenWaitMs())
                return;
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
        m_sink.present(m_status.stamp);
        break;
    case Step::Idle:
    case Step::Rendering:
        break;
    }
}

void WatchRunner::scrollToTopLeft()
{
    m_reloaded = m_view->reloaded();
    if (!m_reloaded)
        noteProblem(QStringLiteral("网页没有重新载入，截图显示的是上一次载入的网页。"));
    else if (m_loadFailed)
        noteProblem(QStringLiteral("网页打不开，截图显示的是出错的网页。"));
    m_step = Step::Rendering;
    const QSize extents = m_watch.watch.scrollExtents;
    m_view->scrollByLater(-extents.width(), -extents.height(), [this](const std::optional<QVariant>& answer) {
        if (!answer)
            noteProblem(QStringLiteral("网页没有响应，请稍后再试。"));
        after(Step::TopLeft, m_waits.afterTopLeftMs);
    });
}

void WatchRunner::scrollToSavedPosition()
{
    m_step = Step::Rendering;
    m_view->scrollByLater(m_watch.watch.right, m_watch.watch.down, [this](const std::optional<QVariant>&) {
        m_view->restoreScrolledChainLater(m_watch.watch.scrolledElements, [this](const std::optional<QVariant>&) {
            after(Step::SavedPosition, m_waits.afterSavedPositionMs);
        });
    });
}

void WatchRunner::capture()
{
    m_step = Step::Rendering;
    const QDateTime takenAt = QDateTime::currentDateTime();
    const QString file = backgroundSnapshotPath(m_watch.name, formatCaptureStamp(takenAt));
    QDir().mkpath(QFileInfo(file).path());
    const std::optional<FileIdentity> earlierFile = fileIdentity(file);
    m_view->renderViewLater([this, takenAt, file, earlierFile](const RenderedView& view) {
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
        std::optional<FileIdentity> written = fileIdentity(file);
        if (written && earlierFile && written->sameFile(*earlierFile))
            written.reset();
        if (!written || !m_sink.wantsText()) {
            handOn(takenAt, file, written, view.proven, std::nullopt);
            return;
        }
        const QRect area(0, 0, width - SnapshotCutEdge, height - SnapshotCutEdge);
        m_view->visibleTextLater(area, [this, takenAt, file, written, proven = view.proven](
                                           std::optional<QList<ShownText>> shown) {
            handOn(takenAt, file, written, proven, std::move(shown));
        });
    });
}

void WatchRunner::handOn(const QDateTime& takenAt, const QString& file, const std::optional<FileIdentity>& written,
                         bool proven, std::optional<QList<ShownText>> shown)
{
    const QFileInfo snapshot(file);
    CapturedPage capture{takenAt,
                         formatCaptureStamp(takenAt),
                         snapshot.absoluteFilePath(),
                         m_view->url().toString(),
                         std::nullopt,
                         written,
                         written ? QString() : folderWriteProblem(snapshot.absolutePath()),
                         proven,
                         {},
                         m_reloaded,
                         m_watch.name};
    if (shown) {
        capture.text = joinedText(*shown);
        capture.shown = std::move(*shown);
    }
    if (!written && m_cycleProblem.isEmpty())
        noteProblem(capture.notWrittenReason.isEmpty() ? QStringLiteral("截图没有写成。") : capture.notWrittenReason);
    m_status.capturedAt = takenAt;
    m_status.stamp = capture.stamp;
    // The sink learns how the cycle went before it judges the capture.
    m_sink.watchProblem(m_cycleProblem, m_watch.watch.address.toString());
    const bool alerts = m_sink.captured(capture);
    finishCycle();
    if (alerts && written)
        after(Step::Presenting, m_waits.beforePopupMs);
}

void WatchRunner::finishCycle()
{
    m_step = Step::Idle;
    m_view->setCapturing(false);
    m_status.problem = m_cycleProblem;
    m_sink.watchProblem(m_status.problem, m_watch.watch.address.toString());
    emit statusChanged();
}

void WatchRunner::noteProblem(const QString& problem)
{
    if (m_cycleProblem.isEmpty())
        m_cycleProblem = problem;
    // Between cycles (a renderer that died meanwhile) the list tells at once.
    if (m_step == Step::Idle) {
        m_status.problem = problem;
        m_sink.watchProblem(problem, m_watch.watch.address.toString());
        emit statusChanged();
    }
}

} // namespace korvane
