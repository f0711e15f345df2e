#include "app/TrayIcon.h"

#include "app/Program.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace korvane {

TrayIcon::TrayIcon(QObject* parent) : QSystemTrayIcon(programIcon(), parent)
{
    setToolTip(QStringLiteral("Korvane"));
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        awaitRelease(Qt::LeftButton, Notification::LeftButtonUp);
        break;
    case QSystemTrayIcon::Context:
        awaitRelease(Qt::RightButton, Notification::RightButtonUp);
        break;
    default:
        notifyLater(Notification::Other);
        break;
    }
}

void TrayIcon::notifyLater(Notification notification)
{
    // Queued like a window message: handlers may remove the icon, which must not happen while its window
    // is still delivering the mouse event.
    QMetaObject::invokeMethod(
        this, [this, notification] { emit notified(notification); }, Qt::QueuedConnection);
}

void TrayIcon::awaitRelease(Qt::MouseButton button, Notification onRelease)
{
    if (!(QGuiApplication::mouseButtons() & button)) {
        notifyLater(onRelease);
        return;
    }
    m_heldButton = button;
    m_onRelease = onRelease;
    // Watched only while the button is held: the pointer is grabbed by the icon's window until then.
    QCoreApplication::instance()->installEventFilter(this);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // The release reaches the icon's window first and its widget next; the window's copy counts.
    if (event->type() != QEvent::MouseButtonRelease || !watched->isWindowType())
        return false;
    const auto* release = static_cast<QMouseEvent*>(event);
    if (release->button() != m_heldButton)
        return false;
    QCoreApplication::instance()->removeEventFilter(this);
    m_heldButton = Qt::NoButton;
    const auto* window = static_cast<QWindow*>(watched);
    if (QRectF(QPointF(), window->size()).contains(release->position()))
        notifyLater(m_onRelease);
    return false;
}

} // namespace korvane
