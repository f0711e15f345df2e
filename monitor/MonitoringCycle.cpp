#include "monitor/MonitoringCycle.h"

#include "core/CaptureStamp.h"
#include "core/Clock.h"
#include "core/FileIdentity.h"
#include "core/Handlers.h"
#include "core/IntegerText.h"
#include "core/PageAddress.h"
#include "core/PictureFile.h"
#include "core/PumpDelay.h"
#include "core/WatchId.h"
#include "monitor/BrowserView.h"
#include "monitor/Snapshot.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <limits>

namespace korvane {

MonitoringCycle::MonitoringCycle(const MonitorWidgets& widgets, MonitorState& state, QTimer& timer1,
                                 CaptureSink& sink)
    : m_widgets(widgets), m_state(state), m_timer1(timer1), m_sink(sink)
{
    // Queued: Qt does not fire a timer again while a slot of its tick is still running, so a cycle
    // whose error box waits for an answer overnight would hold up every tick after it.
    connect(&m_timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }), Qt::QueuedConnection);
}

void MonitoringCycle::Timer1Timer()
{
    // A tick that falls due while a cycle is still waiting is skipped: a second cycle nested in the first
    // would scroll the same page by relative distances in turn and capture the wrong place.
    if (m_running)
        return;
    m_running = true;
    BrowserView* browser = m_widgets.WebBrowser1;
    browser->setCapturing(true);
    const auto clearRunning = qScopeGuard([this, browser] {
        browser->setCapturing(false);
        m_running = false;
    });
    runCycle();
}

qint32 MonitoringCycle::pageOpenWaitMs() const
{
    const qint64 waitMs = qint64(StrToInt(m_widgets.edt2->text())) * m_waits.perPageOpenSecondMs;
    // Past the signed 32-bit range the wait is as long as a wait can be (about 24 days).
    return qint32(std::clamp<qint64>(waitMs, 0, std::numeric_limits<qint32>::max()));
}

void MonitoringCycle::runCycle()
{
    BrowserView* browser = m_widgets.WebBrowser1;
    qint64 handedOnMs = 0;

    browser->refresh();
    if (m_state.PageLoaded == 1) {
        const qint32 openWaitMs = pageOpenWaitMs();
        PumpDelay(openWaitMs);
        // A page slower than the wait would be captured as the previous load under this tick's stamp. It
        // gets one more wait; a reload that failed has finished too, and its error page is captured. One
        // slower still is stopped and the pane captured as it is, marked as not reloaded.
        if (!PumpUntil([browser] { return !browser->loading(); }, openWaitMs))
            browser->stopLoading();
        const bool reloaded = browser->reloaded();
        // Minus the page's full extents brings the view to its top-left corner from wherever the reload
        // left it.
        browser->scrollBy(-m_state.DocScrollWidth, -m_state.DocScrollHeight);
        PumpDelay(m_waits.afterTopLeftMs);
        const qint32 down = StrToInt(m_widgets.Edit1->text());
        const qint32 right = StrToInt(m_widgets.Edit2->text());
        browser->scrollBy(right, down);
        // Containers scrolled on their own are back at their top after the reload.
        browser->restoreScrolledChain(m_state.ScrolledElements);
        PumpDelay(m_waits.afterSavedPositionMs);

        const QDateTime takenAt = Clock::now();
        m_state.CaptureStamp = formatCaptureStamp(takenAt);
        const QString file = WatchId::mainTab().snapshotPath(m_state.CaptureStamp);
        const int height = browser->height();
        const int width = browser->width();
        // The file before the write: a write that fails leaves it missing or as an earlier capture left it.
        const std::optional<FileIdentity> earlierFile = fileIdentity(file);
        const SnapshotOutcome snapshot = SaveBrowserSnapshot(browser, file, height, width, height, width);
        // The capture is handed on before the preview, so that one whose snapshot was not written is still
        // recorded when the preview then fails. Handing on takes its time out of the wait before the popup.
        QElapsedTimer handingOn;
        handingOn.start();
        const bool alerts = handOnCapture(takenAt, file, earlierFile, snapshot.proven, reloaded);
        // A pane that gives no pixels at all is the one capture refused; the user is told why rather than
        // that the file is missing.
        if (!snapshot.grabFailure.isEmpty())
            throw Error(snapshot.grabFailure);
        m_widgets.Image1->setPixmap(QPixmap::fromImage(loadPictureFile(file)));
        // A capture that does not alert ends here, its snapshot written and previewed.
        if (!alerts)
            return;
        handedOnMs = handingOn.elapsed();
    }
    PumpDelay(qint32(std::max<qint64>(m_waits.beforePopupMs - handedOnMs, 0)));
    m_sink.present(presented());
}

CapturedPage MonitoringCycle::presented() const
{
    if (m_lastCapture.stamp == m_state.CaptureStamp && !m_lastCapture.file.isEmpty())
        return m_lastCapture;
    // The stamp the state holds, whoever set it (none before the first capture): its snapshot, as the
    // tick has always presented it.
    CapturedPage stamped;
    stamped.stamp = m_state.CaptureStamp;
    stamped.file = WatchId::mainTab().snapshotPath(m_state.CaptureStamp);
    return stamped;
}

bool MonitoringCycle::handOnCapture(const QDateTime& takenAt, const QString& file,
                                    const std::optional<FileIdentity>& earlierFile, bool proven,
                                    bool reloaded)
{
    BrowserView* browser = m_widgets.WebBrowser1;
    CapturedPage capture = capturedPage(takenAt, file, earlierFile, browser->url().toString());
    capture.proven = proven;
    capture.reloaded = reloaded;
    capture.loadFailure = browser->loadFailure();
    // The text of the pixels the snapshot kept; none without a snapshot, whose page may well be the reason
    // (a renderer that died while drawing), and is not waited for. The snapshot is what the user relies
    // on: a page that does not answer leaves this capture without text, and the cycle goes on.
    try {
        if (capture.written && m_sink.wantsText())
            setShownText(capture, browser->visibleText(snapshotKeptArea(browser->size())));
    } catch (const Error&) {
    }
    m_lastCapture = capture;
    return m_sink.captured(capture);
}

} // namespace korvane
