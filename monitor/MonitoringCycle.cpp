#include "monitor/MonitoringCycle.h"

#include "app/Handlers.h"
#include "app/PictureFile.h"
#include "app/Program.h"
#include "app/PumpDelay.h"
#include "app/TForm1.h"
#include "monitor/CaptureStamp.h"
#include "monitor/IntegerText.h"
#include "monitor/Snapshot.h"
#include "popup/TForm2.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace korvane {

MonitoringCycle::MonitoringCycle(TForm1& form) : m_form(form)
{
    // Queued: Qt does not fire a timer again while a slot of its tick is still running, so a cycle
    // whose error box waits for an answer overnight would hold up every tick after it.
    connect(m_form.Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }), Qt::QueuedConnection);
}

QString MonitoringCycle::soundFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/l.wav");
}

void MonitoringCycle::Timer1Timer()
{
    // A tick that falls due while a cycle is still waiting is skipped: a second cycle nested in the first
    // would scroll the same page by relative distances in turn and capture the wrong place.
    if (m_running)
        return;
    m_running = true;
    const auto clearRunning = qScopeGuard([this] { m_running = false; });
    runCycle();
}

qint32 MonitoringCycle::pageOpenWaitMs() const
{
    const qint64 waitMs = qint64(StrToInt(m_form.edt2->text())) * m_waits.perPageOpenSecondMs;
    // Past the signed 32-bit range the wait is as long as a wait can be (about 24 days).
    return qint32(std::clamp<qint64>(waitMs, 0, std::numeric_limits<qint32>::max()));
}

void MonitoringCycle::runCycle()
{
    MonitorState& state = m_form.State;
    BrowserView* browser = m_form.WebBrowser1;

    browser->refresh();
    if (state.PageLoaded == 1) {
        PumpDelay(pageOpenWaitMs());
        // Minus the page's full extents brings the view to its top-left corner from wherever the reload
        // left it.
        browser->scrollBy(-state.DocScrollWidth, -state.DocScrollHeight);
        PumpDelay(m_waits.afterTopLeftMs);
        const qint32 down = StrToInt(m_form.Edit1->text());
        const qint32 right = StrToInt(m_form.Edit2->text());
        browser->scrollBy(right, down);
        PumpDelay(m_waits.afterSavedPositionMs);

        state.CaptureStamp = formatCaptureStamp(QDateTime::currentDateTime());
        const QString file = snapshotPath(state.CaptureStamp);
        const int height = browser->height();
        const int width = browser->width();
        SaveBrowserSnapshot(browser, file, height, width, height, width);
        m_form.Image1->setPixmap(QPixmap::fromImage(loadPictureFile(file)));
    }
    PumpDelay(m_waits.beforePopupMs);
    Form2->setWindowTitle(QStringLiteral("最新收入截图-time ") + state.CaptureStamp);
    m_sound.play(soundFilePath());
    Form2->ShowCapturePopup(state.CaptureStamp);
}

} // namespace korvane
