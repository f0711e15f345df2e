#include "app/CapturePipeline.h"

#include "app/CaptureAlert.h"
#include "core/Settings.h"
#include "notify/Notifier.h"
#include "popup/TForm2.h"

namespace korvane {

CapturePipeline::CapturePipeline(TForm2& popup, HistoryStore* history, Notifier* notifier)
    : m_popup(popup), m_history(history), m_notifier(notifier)
{
}

bool CapturePipeline::captured(const CapturedPage& capture)
{
    if (!m_history)
        return true;
    const RecordedCapture recorded = m_history->record(capture);
    const bool alerts = m_notReloaded.alerts(
        capture.reloaded, captureAlerts(recorded, Settings::instance().value(Option::AlertOnlyOnChange)));
    if (alerts && m_notifier)
        m_notifier->notify(alertFor(capture, recorded));
    return alerts;
}

void CapturePipeline::present(const QString& stamp)
{
    m_popup.setWindowTitle(QStringLiteral("最新收入截图-time ") + stamp);
    m_sound.play(SoundPlayer::captureSoundFile());
    m_popup.ShowCapturePopup(stamp);
}

} // namespace korvane
