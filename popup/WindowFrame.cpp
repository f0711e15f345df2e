#include "popup/WindowFrame.h"

#include "core/Handlers.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace korvane {

namespace {

// The frame the window manager has put around a top-level widget; none until Qt has learnt it.
QMargins realFrameMargins(const QWidget* window)
{
    const QRect client = window->geometry();
    const QRect frame = window->frameGeometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

} // namespace

WindowFrame::WindowFrame(QWidget* window) : QObject(window), m_window(window)
{
    m_window->winId();
    m_window->windowHandle()->installEventFilter(this);
    m_placedWith = margins();
    m_placedOuter = outerGeometry();
}

QMargins WindowFrame::margins() const
{
    const QMargins real = realFrameMargins(m_window);
    if (!real.isNull())
        return real;
    if (m_lastRealMargins)
        return *m_lastRealMargins;
    if (const QWidget* owner = m_window->parentWidget())
        return realFrameMargins(owner->window());
    return {};
}

QRect WindowFrame::outerGeometry() const
{
    return m_window->geometry().marginsAdded(margins());
}

void WindowFrame::place(const QRect& outer)
{
    const QMargins frame = margins();
    QRect client = outer.marginsRemoved(frame);
    // A window has at least one pixel each way: a frame taller or wider than asked keeps it larger.
    client.setSize(client.size().expandedTo(QSize(1, 1)));
    m_window->setFixedSize(client.size());
    m_window->setGeometry(client);
    m_placedOuter = outer;
    m_placedWith = frame;
}

void WindowFrame::setOuterTop(int top)
{
    QRect outer = outerGeometry();
    outer.moveTop(top);
    place(outer);
}

void WindowFrame::setOuterLeft(int left)
{
    QRect outer = outerGeometry();
    outer.moveLeft(left);
    place(outer);
}

void WindowFrame::setOuterWidth(int width)
{
    QRect outer = outerGeometry();
    outer.setWidth(width);
    place(outer);
}

void WindowFrame::setOuterHeight(int height)
{
    QRect outer = outerGeometry();
    outer.setHeight(height);
    place(outer);
}

void WindowFrame::setOuterPosition(const QPoint& topLeft)
{
    QRect outer = outerGeometry();
    outer.moveTopLeft(topLeft);
    place(outer);
}

void WindowFrame::adoptRealFrame()
{
    const QMargins real = realFrameMargins(m_window);
    if (real.isNull())
        return;
    m_lastRealMargins = real;
    // The geometry Qt reports may lag behind, following the window manager's notices of earlier moves.
    if (real != m_placedWith)
        place(m_placedOuter);
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A window is exposed once the window manager has framed it.
    if (event->type() == QEvent::Expose)
        runHandler([this] { adoptRealFrame(); });
    return QObject::eventFilter(watched, event);
}

} // namespace korvane
