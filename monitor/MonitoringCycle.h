#pragma once

#include "core/CapturedPage.h"
#include "monitor/MonitorState.h"
#include "monitor/MonitorWidgets.h"
#include "monitor/SoundPlayer.h"

#include <QObject>

#include <functional>

class QTimer;

namespace korvane {

class TForm2;

// One monitoring cycle per tick of Timer1: reload the monitor page, wait for it, scroll back to the
// saved position, write the snapshot, hand the capture on, preview it, then caption the popup, play the
// sound and show it.
class MonitoringCycle : public QObject
{
    Q_OBJECT
public:
    // Handed each capture right after its snapshot, before the preview, with the text the captured
    // rectangle shows and whether the snapshot was written; answers whether this capture alerts with the
    // sound and the popup.
    using CaptureHook = std::function<bool(const CapturedPage&)>;

    // Each tick of timer1 runs one cycle; popup is the capture popup it shows. Without onCapture the page's
    // text is not read and every capture alerts.
    MonitoringCycle(const MonitorWidgets& widgets, MonitorState& state, QTimer& timer1, TForm2& popup,
                    CaptureHook onCapture = {});

    void Timer1Timer();

    // The fixed waits of a cycle. Tests shorten them; the program keeps these.
    struct Waits
    {
        qint32 perPageOpenSecondMs = 1000;
        qint32 afterTopLeftMs = 1000;
        qint32 afterSavedPositionMs = 2000;
        qint32 beforePopupMs = 1000;
    };
    void setWaits(const Waits& waits) { m_waits = waits; }

    const SoundPlayer& sound() const { return m_sound; }

    // "l.wav" beside the program file, wherever the current directory is.
    static QString soundFilePath();

private:
    void runCycle();
    qint32 pageOpenWaitMs() const;
    // earlierFile: the snapshot file as it was before this capture's write.
    bool handOnCapture(const QDateTime& takenAt, const QString& file,
                       const std::optional<FileIdentity>& earlierFile, bool proven, bool reloaded);

    MonitorWidgets m_widgets;
    MonitorState& m_state;
    QTimer& m_timer1;
    TForm2& m_popup;
    CaptureHook m_onCapture;
    SoundPlayer m_sound;
    Waits m_waits;
    bool m_running = false;
};

} // namespace korvane
