#pragma once

#include "monitor/CaptureSink.h"
#include "monitor/MonitorState.h"
#include "monitor/MonitorWidgets.h"

#include <QObject>

class QTimer;

namespace korvane {

// One monitoring cycle per tick of Timer1: reload the monitor page, wait for it, scroll back to the
// saved position, write the snapshot, hand the capture on, preview it, then have it presented.
class MonitoringCycle : public QObject
{
    Q_OBJECT
public:
    // Each tick of timer1 runs one cycle; sink takes each capture and presents it.
    MonitoringCycle(const MonitorWidgets& widgets, MonitorState& state, QTimer& timer1, CaptureSink& sink);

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

    // How long a tick waits for the page to open: the page-open time the user set, in seconds.
    qint32 pageOpenWaitMs() const;

private:
    void runCycle();
    // What the tick presents: the capture of the stamp the state holds.
    CapturedPage presented() const;
    // earlierFile: the snapshot file as it was before this capture's write.
    bool handOnCapture(const QDateTime& takenAt, const QString& file,
                       const std::optional<FileIdentity>& earlierFile, bool proven, bool reloaded);

    MonitorWidgets m_widgets;
    MonitorState& m_state;
    QTimer& m_timer1;
    CaptureSink& m_sink;
    Waits m_waits;
    bool m_running = false;
    // The latest capture handed on, which a tick presents, also one that did not capture (no page loaded).
    CapturedPage m_lastCapture;
};

} // namespace korvane
