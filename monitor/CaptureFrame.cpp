#include "monitor/CaptureFrame.h"

#include "core/Handlers.h"
#include "monitor/BrowserView.h"

#include <QFrame>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace korvane {

CaptureFrame::CaptureFrame(const MonitorWidgets& widgets, QTimer& timer2)
    : m_widgets(widgets), m_timer2(timer2)
{
    // The fitted browser keeps at least one pixel each way.
    const int smallestFrame = 2 * BrowserInset + 1;
    m_widgets.Panel1->setMinimumSize(smallestFrame, smallestFrame);

    connect(&m_timer2, &QTimer::timeout, this, guarded([this] { Timer2Timer(); }));
    m_widgets.Panel1->installEventFilter(this);
    m_widgets.WebBrowser1->installEventFilter(this);
}

bool CaptureFrame::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* panel = m_widgets.Panel1;
    switch (event->type()) {
    case QEvent::MouseMove:
        // A disabled frame takes no mouse moves: it stays where the coordinates were saved.
        if (watched == panel && panel->isEnabled()) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const ShiftState shift = ShiftState::of(*move);
            const QPoint at = move->position().toPoint();
            runHandler([&] { Panel1MouseMove(shift, at.x(), at.y()); });
        }
        break;
    case QEvent::Resize:
    case QEvent::Move:
        // Where the browser belongs depends on the frame's size only, not on its place.
        if (event->type() == QEvent::Resize || watched == m_widgets.WebBrowser1)
            fitAtNextTick();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaptureFrame::fitAtNextTick()
{
    // Timer2 ticks once after start-up and then once after each change of the frame's size or the
    // browser's bounds, instead of every millisecond: the fitting has work only then, and a 1 ms timer
    // alone keeps the idle program, which runs for days, at about 2.5 % of a core.
    if (!m_timer2.isActive())
        m_timer2.start();
}

void CaptureFrame::Panel1MouseMove(ShiftState shift, int x, int y)
{
    SizeMoveControl(m_widgets.Panel1, shift, x, y, EdgeMargin);
    fitBrowser();
}

void CaptureFrame::Timer2Timer()
{
    fitBrowser();
}

void CaptureFrame::fitBrowser()
{
    QWidget* browser = m_widgets.WebBrowser1;
    const QSize pane = paneSize(m_widgets.Panel1->size());
    const int height = pane.height();
    const int width = pane.width();
    // Each bound is set on its own, top, height, width, left, and only when it differs.
    if (browser->y() != BrowserInset)
        browser->move(browser->x(), BrowserInset);
    if (browser->height() != height)
        browser->resize(browser->width(), height);
    if (browser->width() != width)
        browser->resize(width, browser->height());
    if (browser->x() != BrowserInset)
        browser->move(BrowserInset, browser->y());
}

} // namespace korvane
