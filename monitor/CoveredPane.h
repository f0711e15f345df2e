#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>

class QWidget;

namespace korvane {

// Whether `area` is hidden whole by the windows in `above`, all in the same coordinates.
bool coveredWhole(const QRect& area, const QList<QRect>& above);

// Tells whether a widget shown on screen is hidden whole by other windows stacked above its window, on
// an X11 desktop whose window manager lists its windows in their stacking order. Windows that may be
// translucent (32-bit colour) do not cover; where it cannot tell (no X11, no such list, its window not
// listed), the widget counts as seen. It looks while the widget is visible: at once when the window
// manager restacks the windows or activates one, and now and then for windows moved: often while the
// widget is covered, so that it is drawn soon once seen again, and seldom while it is seen: each look
// waits for the X server's answers, some 0.7 ms, and wakes the idle program.
class CoveredPane : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit CoveredPane(QWidget& widget);
    ~CoveredPane() override;

    bool covered() const { return m_covered; }

    static constexpr int CoveredPollMs = 500;
    static constexpr int SeenPollMs = 5000;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void coveredChanged(bool covered);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Looks now and goes on looking while the widget is visible; stops, and counts it seen, once hidden.
    void follow();
    void look();
    void setCovered(bool covered);

    QWidget& m_widget;
    QTimer m_poll;
    // One look for a burst of the window manager's changes: a restack and an activation come together.
    QTimer m_soon;
    bool m_covered = false;
};

} // namespace korvane
