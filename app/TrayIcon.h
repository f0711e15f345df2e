#pragma once

#include <QSystemTrayIcon>

namespace korvane {

// The program's icon in the notification area, with the program icon and the tip "Korvane". The one
// object is shown on every minimise and hidden when the window comes back.
//
// Its notifications are the mouse buttons released on the icon. Qt's X11 tray icon reports the press
// (Trigger, Context); that press is held back until the same button is released, and counts only if
// it is released over the icon. Where the notification area reports whole clicks, as a StatusNotifier
// host does, no button is down at the report and it goes out at once.
class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    enum class Notification { LeftButtonUp, RightButtonUp, Other };

    explicit TrayIcon(QObject* parent);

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
};

} // namespace korvane
