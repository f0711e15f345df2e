#pragma once

#include "monitor/SizeMoveControl.h"

#include <QObject>

namespace korvane {

class TForm1;

// The capture frame Panel1: the user sizes and places it with the mouse, and the monitor browser inside
// it is kept fitted, 2 pixels inside each of its sides, so that every snapshot has the frame's size less
// those strips.
class CaptureFrame : public QObject
{
    Q_OBJECT
public:
    explicit CaptureFrame(TForm1& form);

    void Panel1MouseMove(ShiftState shift, int x, int y);
    void Timer2Timer();

    static constexpr int EdgeMargin = 10;
    static constexpr int BrowserInset = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitBrowser();
    void fitAtNextTick();

    TForm1& m_form;
};

} // namespace korvane
