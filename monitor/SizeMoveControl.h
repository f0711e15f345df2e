#pragma once

#include <Qt>

class QMouseEvent;
class QWidget;

namespace korvane {

// The keys and mouse buttons held during a mouse event.
struct ShiftState
{
    Qt::KeyboardModifiers keys;
    Qt::MouseButtons buttons;

    static ShiftState of(const QMouseEvent& event);
    // The left button and nothing else: no other button, no Shift, Ctrl, Alt or Meta key.
    bool isLeftButtonAlone() const;
};

// Sets the control's cursor for the zone that (x, y), in the control's coordinates, lies in, the edge zones
// being `margin` wide (see hitTestSizeZone). When `shift` is the left button alone, the user then sizes the
// control from that edge or corner, or moves it, by following the pointer within the control's parent;
// this returns when the left button is released or the drag is cut short (the window deactivated, the
// control hidden or disabled), with the new bounds in effect. Events go on being dispatched meanwhile.
void SizeMoveControl(QWidget* control, ShiftState shift, int x, int y, int margin);

} // namespace korvane
