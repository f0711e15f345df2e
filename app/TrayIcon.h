#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

class QWindow;

namespace korvane {

// The program's icon in the notification area, with the program icon and the tip "Korvane". The one
// object is shown on every minimise and hidden when the window comes back.
//
// Its notifications are the mouse buttons released on the icon. Qt's X11 tray icon reports the press
// (Trigger, Context); that press is held back until the same button is released, and counts only if
// it is released over the icon. Where the notification area reports whole clicks, as a StatusNotifier
// host does, no button is down at the report and it goes out at once.
//
// An application-modal box blocks the input of every window but its own and those in its care, and Qt's
// X11 icon is a window; yet the icon is the only way back to a window hidden in the tray. While a box is
// open, the icon's window is put in the care of the box in charge, so its clicks still count.
class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    enum class Notification { LeftButtonUp, RightButtonUp, Other };

    explicit TrayIcon(QObject* parent);

    // Puts the icon into the notification area; use it in place of show().
    void showIcon();

signals:
    void notified(korvane::TrayIcon::Notification notification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void awaitRelease(Qt::MouseButton button, Notification onRelease);
    void notifyLater(Notification notification);

    Qt::MouseButton m_heldButton = Qt::NoButton;
    Notification m_onRelease = Notification::Other;
    // The window of Qt's X11 icon while it is shown.
    QPointer<QWindow> m_iconWindow;
};

} // namespace korvane
