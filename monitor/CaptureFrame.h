#pragma once

#include "monitor/MonitorWidgets.h"
#include "monitor/SizeMoveControl.h"

#include <QObject>
#include <QSize>

#include <algorithm>

class QTimer;

namespace korvane {

// The capture frame Panel1: the user sizes and places it with the mouse, and the monitor browser inside
// it is kept fitted, 2 pixels inside each of its sides, so that every snapshot has the frame's size less
// those strips.
class CaptureFrame : public QObject
{
    Q_OBJECT
public:
    // timer2 is the single-shot fitting timer: it is armed again whenever the fitting has work.
    CaptureFrame(const MonitorWidgets& widgets, QTimer& timer2);

    void Panel1MouseMove(ShiftState shift, int x, int y);
    void Timer2Timer();

    static constexpr int EdgeMargin = 10;
    static constexpr int BrowserInset = 2;
    // The size of the pane inside a frame of that size; a background watch's pane has it too.
    static QSize paneSize(const QSize& frame)
    {
        return QSize(std::max(frame.width() - 2 * BrowserInset, 0),
                     std::max(frame.height() - 2 * BrowserInset, 0));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitBrowser();
    void fitAtNextTick();

    MonitorWidgets m_widgets;
    QTimer& m_timer2;
};

} // namespace korvane
