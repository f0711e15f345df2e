#include "app/CapturePipeline.h"

#include "app/CaptureAlert.h"
#include "app/PopupTurns.h"
#include "core/CaptureStamp.h"
#include "core/Clock.h"
#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "core/Settings.h"
#include "monitor/BackgroundWatch.h"
#include "notify/Alert.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "popup/TForm2.h"

#include <QPointer>

#include <utility>

namespace korvane {

CapturePipeline::CapturePipeline(TForm2& popup, HistoryStore* history, Notifier* notifier, PopupTurns& turns,
                                 const WatchId& watch)
    : m_popup(popup), m_turns(turns), m_watch(watch), m_history(history), m_notifier(notifier),
      m_decision(history ? history->recollectionOf(watch.id()) : WatchRecollection())
{
}

bool CapturePipeline::captured(const CapturedPage& capture)
{
    if (!m_history)
        return true;
    const CaptureDecided decided =
        m_decision.decide(capture, DecisionRules::of(capture.page, capture.watchId));
    const RecordedCapture recorded = m_history->record(capture, decided);
    m_reason = decided.reason;
    m_popupReason = decided.alerts ? popupReason(capture, m_reason) : QString();
    if (decided.alerts && m_notifier) {
        Alert alert = alertFor(capture, decided, recorded.picture);
        alert.watch = m_watch.caption();
        m_notifier->notify(alert);
    }
    return decided.alerts;
}

void CapturePipeline::watchProblem(const QString& problem, const QString& page)
{
    if (!m_decision.problem(problem))
        return;
    m_sound.play(SoundPlayer::captureSoundFile());
    if (!m_notifier)
        return;
    Alert alert;
    alert.time = Clock::now();
    alert.stamp = formatCaptureStamp(alert.time);
    alert.page = page;
    alert.watch = m_watch.caption();
    alert.problem = m_watch.name() + QStringLiteral("：") + problem;
    m_notifier->notify(alert);
}

void CapturePipeline::present(const CapturedPage& capture)
{
    // Through the hours the user keeps them quiet, only a page that did not load is told here.
    if (capture.loadFailure.isEmpty() && soundAndPopupQuietAt(Clock::now()))
        return;
    const QString title = QStringLiteral("最新收入截图") +
                          (m_watch.isMainTab() ? QString() : u'-' + m_watch.name()) +
                          QStringLiteral("-time ") + capture.stamp +
                          (m_reason.isEmpty() ? QString() : QStringLiteral("：") + m_reason);
    const bool alerts = !m_popupReason.isEmpty();
    // An alert the user closed holds the screen no longer.
    if (m_watch.isMainTab() && !(m_turns.alertHasTheScreen() && m_popup.isVisible())) {
        m_popup.setWindowTitle(title);
        m_sound.play(SoundPlayer::captureSoundFile());
        m_turns.shownNow(m_watch.id(), alerts);
        m_popup.ShowCapturePopup(capture.stamp, m_popupReason);
        return;
    }
    // The picture is read now: before the popup's turn comes, a later capture of the same minute writes
    // the snapshot's file again, and the watch may be removed. The main tab's snapshot that cannot be read
    // is told in a box, as when it is shown at once; a background watch's stays out of sight, its status
    // already telling why none was written.
    QImage picture;
    try {
        picture = loadPictureFile(capture.file);
    } catch (const Error&) {
        if (m_watch.isMainTab())
            throw;
        return;
    }
    TForm2* popup = &m_popup;
    QPointer<SoundPlayer> sound(&m_sound);
    m_turns.inTurn(m_watch.id(), alerts, [popup, sound, title, picture, line = m_popupReason] {
        popup->setWindowTitle(title);
        if (sound)
            sound->play(SoundPlayer::captureSoundFile());
        popup->ShowCapture(picture, line);
    });
}

void CapturePipeline::dropWaiting()
{
    m_turns.withdraw(m_watch.id());
}

} // namespace korvane
