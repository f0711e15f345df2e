#pragma once

#include "history/HistoryStore.h"
#include "monitor/CaptureSink.h"
#include "monitor/SoundPlayer.h"

namespace korvane {

class Notifier;
class TForm2;

// What becomes of one watch's captures: each is recorded in the history, judged (alerting or not), sent
// to the user's phone and team when it alerts, and presented: the popup captioned with its stamp, the
// sound, the popup. One for each watch.
class CapturePipeline : public CaptureSink
{
public:
    // Without a history no figures are read and every capture alerts; without a notifier nothing is sent
    // elsewhere.
    CapturePipeline(TForm2& popup, HistoryStore* history, Notifier* notifier);

    // The history reads the figures from the text.
    bool wantsText() const override { return m_history != nullptr; }
    bool captured(const CapturedPage& capture) override;
    void present(const QString& stamp) override;

    const SoundPlayer& sound() const { return m_sound; }

private:
    TForm2& m_popup;
    HistoryStore* m_history;
    Notifier* m_notifier;
    SoundPlayer m_sound;
    NotReloadedRun m_notReloaded;
};

} // namespace korvane
