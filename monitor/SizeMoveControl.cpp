#include "monitor/SizeMoveControl.h"

#include "core/PumpDelay.h"
#include "monitor/SizeZone.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <limits>

namespace korvane {

namespace {

// Sizes or moves a child widget while the left button is held, the way a window frame is dragged. Every
// mouse event of the application belongs to the drag until it ends.
class PointerDrag : public QObject
{
public:
    PointerDrag(QWidget* control, FramePart part, const QPoint& startGlobal)
        : m_control(control), m_window(control->window()), m_part(part), m_startGlobal(startGlobal),
          m_startBounds(control->geometry())
    {
    }

    // Returns when the drag has ended.
    void run()
    {
        qApp->installEventFilter(this);
        m_control->grabMouse();
        PumpUntil(
            [this] { return m_ended || !m_control || !m_control->isVisible() || !m_control->isEnabled(); },
            std::numeric_limits<qint32>::max());
        if (m_control)
            m_control->releaseMouse();
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Mouse events reach the window before the widget under the pointer; only the widget's copy is
        // taken, so the window keeps its own account of the buttons.
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            // A move without the button means its release never reached us.
            if (move->buttons().testFlag(Qt::LeftButton))
                follow(move->globalPosition().toPoint());
            else
                m_ended = true;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() == Qt::LeftButton) {
                follow(release->globalPosition().toPoint());
                m_ended = true;
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        case QEvent::WindowDeactivate:
            // Another window taking over ends the drag, as it ends the window system's own sizing.
            if (watched == m_window)
                m_ended = true;
            return false;
        default:
            return false;
        }
    }

private:
    void follow(const QPoint& global)
    {
        if (!m_control || !m_control->parentWidget())
            return;
        const QRect bounds = draggedBounds(m_startBounds, m_part, global - m_startGlobal,
                                           m_control->parentWidget()->size(), m_control->minimumSize());
        if (bounds != m_control->geometry())
            m_control->setGeometry(bounds);
    }

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_window;
    const FramePart m_part;
    const QPoint m_startGlobal;
    const QRect m_startBounds;
    bool m_ended = false;
};

} // namespace

ShiftState ShiftState::of(const QMouseEvent& event)
{
    return {event.modifiers(), event.buttons()};
}

bool ShiftState::isLeftButtonAlone() const
{
    const Qt::KeyboardModifiers heldKeys =
        keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return buttons == Qt::LeftButton && heldKeys == Qt::NoModifier;
}

void SizeMoveControl(QWidget* control, ShiftState shift, int x, int y, int margin)
{
    const SizeZone zone = hitTestSizeZone(control->width(), control->height(), x, y, margin);
    control->setCursor(zone.cursor);
    // A window is sized and moved by the window manager; there is nothing to drag outside every zone.
    if (!shift.isLeftButtonAlone() || zone.part == FramePart::None || !control->parentWidget())
        return;
    PointerDrag drag(control, zone.part, control->mapToGlobal(QPoint(x, y)));
    drag.run();
}

} // namespace korvane
