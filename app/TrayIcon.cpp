#include "app/TrayIcon.h"

#include "app/Program.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace korvane {

namespace {

// Calls back with each top-level window widget shown while it is installed on the application.
class ShownWindows : public QObject
{
public:
    explicit ShownWindows(std::function<void(QWidget*)> shown) : m_shown(std::move(shown)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            m_shown(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> m_shown;
};

} // namespace

TrayIcon::TrayIcon(QObject* parent) : QSystemTrayIcon(programIcon(), parent)
{
    setToolTip(QStringLiteral("Korvane"));
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
}

void TrayIcon::showIcon()
{
    // On X11 the icon's window is created and shown inside show(), and the only window shown meanwhile.
    // Its widget is told of the show before its window is mapped and before Qt works out whether a
    // modal box blocks it, so the watch on its window is in place for that. Where the notification area
    // is reached through D-Bus, no window is shown and no box can block the icon.
    ShownWindows shownWindows([this](QWidget* widget) {
        QWindow* window = widget->windowHandle();
        if (!window || window == m_iconWindow)
            return;
        m_iconWindow = window;
        window->installEventFilter(this);
    });
    QCoreApplication::instance()->installEventFilter(&shownWindows);
    show();
    QCoreApplication::instance()->removeEventFilter(&shownWindows);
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
    // A window in the care of a modal box (its transient) is not blocked by it, and the newest box is
    // asked first: whenever a box blocks the icon, the icon is put in the care of the box in charge; it
    // is freed when no box is left.
    if (watched == m_iconWindow && event->type() == QEvent::WindowBlocked) {
        m_iconWindow->setTransientParent(QGuiApplication::modalWindow());
        return false;
    }
    if (watched == m_iconWindow && event->type() == QEvent::WindowUnblocked) {
        if (!QGuiApplication::modalWindow())
            m_iconWindow->setTransientParent(nullptr);
        return false;
    }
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
