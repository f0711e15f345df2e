#pragma once

#include "core/CaptureDecision.h"
#include "core/WatchId.h"
#include "history/HistoryStore.h"
#include "monitor/CaptureSink.h"
#include "monitor/SoundPlayer.h"

#include <QDateTime>

#include <functional>

namespace korvane {

class Notifier;
class PopupTurns;
class TForm2;

// What becomes of one watch's captures: each is recorded in the history, judged (alerting or not, and why:
// by the conditions set for its page's figures, else as 仅在数字变化时提醒 says), sent
// to the user's phone and team when it alerts, and presented: the popup captioned with its stamp, the
// sound, the popup. One for each watch.
class CapturePipeline : public CaptureSink
{
public:
    // Without a history no figures are read and every capture alerts; without a notifier nothing is sent
    // elsewhere. The main tab's pipeline has no watch name: its popup is shown at once, unless one that
    // alerts has the screen, and its snapshots lie in tupian/. A background watch's popup, captioned with
    // its name, waits for its turn, and an error in showing it stays out of sight.
    CapturePipeline(TForm2& popup, HistoryStore* history, Notifier* notifier, PopupTurns& turns,
                    const WatchId& watch = WatchId::mainTab());

    // The history reads the figures from the text.
    bool wantsText() const override { return m_history != nullptr; }
    // The first problem of a run of them alerts, with the sound and elsewhere, never with a box; the
    // others, and the captures of the cycles that have them, stay silent until a cycle goes well again.
    void watchProblem(const QString& problem, const QString& page) override;
    bool captured(const CapturedPage& capture) override;
    // A popup that alerts keeps the screen for its whole turn: the main tab's popup too waits its turn
    // while one does.
    void present(const CapturedPage& capture) override;
    // The watch's popups still waiting are given up.
    void dropWaiting() override;

    const SoundPlayer& sound() const { return m_sound; }

private:
    TForm2& m_popup;
    PopupTurns& m_turns;
    WatchId m_watch;
    HistoryStore* m_history;
    Notifier* m_notifier;
    SoundPlayer m_sound;
    CaptureDecision m_decision;
    // Why the latest capture alerts for its conditions, for its popup's caption.
    QString m_reason;
    // The same with its page's problem, for the line over its popup's picture; empty for a capture that
    // alerts as every capture does.
    QString m_popupReason;
};

} // namespace korvane
