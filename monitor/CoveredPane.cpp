#include "monitor/CoveredPane.h"

#include "core/Handlers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace korvane {

namespace {

// An xcb reply, freed with the C library's free as xcb asks.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T* answer)
{
    return Reply<T>(answer, &std::free);
}

xcb_connection_t* x11Connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto answer = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The atoms looked up once per connection: the window manager's stacking list and its active window.
struct Atoms
{
    xcb_atom_t stacking = XCB_ATOM_NONE;
    xcb_atom_t active = XCB_ATOM_NONE;
};

const Atoms& atoms(xcb_connection_t* connection)
{
    static xcb_connection_t* lookedUpFor = nullptr;
    static Atoms found;
    if (lookedUpFor != connection) {
        lookedUpFor = connection;
        found = {atom(connection, "_NET_CLIENT_LIST_STACKING"), atom(connection, "_NET_ACTIVE_WINDOW")};
    }
    return found;
}

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The windows the window manager shows, from the bottom of the stack to its top; empty when it keeps no
// such list.
QList<xcb_window_t> stackedWindows(xcb_connection_t* connection)
{
    const xcb_atom_t stacking = atoms(connection).stacking;
    if (stacking == XCB_ATOM_NONE)
        return {};
    const auto answer = reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, rootWindow(connection), stacking, XCB_ATOM_WINDOW, 0, 1 << 16),
        nullptr));
    if (!answer || answer->format != 32)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(answer.get()));
    return QList<xcb_window_t>(windows, windows + xcb_get_property_value_length(answer.get()) / 4);
}

// Visible, and put on the screen: a widget kept off it still draws for a grab.
bool onScreen(const QWidget& widget)
{
    return widget.isVisible() && !widget.testAttribute(Qt::WA_DontShowOnScreen) &&
           !widget.window()->testAttribute(Qt::WA_DontShowOnScreen);
}

// Told when the window manager restacks its windows or activates one, through property changes of the
// root window: the X server sends only the events a program selected, so they are added, once, to what the
// program already selects there.
void selectRootPropertyChanges(xcb_connection_t* connection)
{
    static xcb_connection_t* selectedFor = nullptr;
    if (std::exchange(selectedFor, connection) == connection)
        return;
    const xcb_window_t root = rootWindow(connection);
    const auto attributes =
        reply(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
}

} // namespace

bool coveredWhole(const QRect& area, const QList<QRect>& above)
{
    QRegion seen(area);
    for (const QRect& window : above)
        seen -= window;
    return !area.isEmpty() && seen.isEmpty();
}

CoveredPane::CoveredPane(QWidget& widget) : QObject(&widget), m_widget(widget)
{
    m_poll.setInterval(SeenPollMs);
    connect(&m_poll, &QTimer::timeout, this, guarded([this] { look(); }));
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, guarded([this] { look(); }));
    m_widget.installEventFilter(this);
    if (xcb_connection_t* connection = x11Connection()) {
        selectRootPropertyChanges(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

CoveredPane::~CoveredPane()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void CoveredPane::follow()
{
    if (!onScreen(m_widget)) {
        m_poll.stop();
        setCovered(false);
        return;
    }
    m_poll.start();
    look();
}

bool CoveredPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        follow();
    return false;
}

bool CoveredPane::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_poll.isActive() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    xcb_connection_t* connection = x11Connection();
    if (connection && change->window == rootWindow(connection) &&
        (change->atom == atoms(connection).stacking || change->atom == atoms(connection).active))
        // Not from inside the event's delivery: the look asks the X server and waits for its answers.
        m_soon.start();
    return false;
}

void CoveredPane::look()
{
    xcb_connection_t* connection = x11Connection();
    QWidget* window = m_widget.window();
    if (!connection || !onScreen(m_widget) || !window->internalWinId()) {
        setCovered(false);
        return;
    }
    const QList<xcb_window_t> stacked = stackedWindows(connection);
    const auto own = xcb_window_t(window->internalWinId());
    const qsizetype ownPlace = stacked.indexOf(own);
    if (ownPlace < 0) {
        setCovered(false);
        return;
    }
    // Every question first, then the answers: one round trip to the X server instead of one a window.
    const xcb_window_t root = rootWindow(connection);
    const auto ownOrigin = xcb_translate_coordinates(connection, own, root, 0, 0);
    struct Asked
    {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    QList<Asked> asked;
    for (qsizetype i = ownPlace + 1; i < stacked.size(); ++i)
        asked.append({xcb_get_window_attributes(connection, stacked[i]),
                      xcb_get_geometry(connection, stacked[i]),
                      xcb_translate_coordinates(connection, stacked[i], root, 0, 0)});
    QList<QRect> above;
    for (const Asked& question : asked) {
        const auto attributes =
            reply(xcb_get_window_attributes_reply(connection, question.attributes, nullptr));
        const auto geometry = reply(xcb_get_geometry_reply(connection, question.geometry, nullptr));
        const auto origin = reply(xcb_translate_coordinates_reply(connection, question.origin, nullptr));
        if (attributes && geometry && origin && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            geometry->depth != 32)
            above.append(QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height));
    }
    const auto origin = reply(xcb_translate_coordinates_reply(connection, ownOrigin, nullptr));
    if (!origin) {
        setCovered(false);
        return;
    }
    // The widget's place in the X server's pixels, which are the window's device pixels.
    const qreal ratio = window->devicePixelRatioF();
    const QPoint inWindow = m_widget.mapTo(window, QPoint(0, 0));
    const QRect area(QPoint(origin->dst_x, origin->dst_y) + inWindow * ratio, m_widget.size() * ratio);
    setCovered(coveredWhole(area, above));
}

void CoveredPane::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    if (m_poll.isActive())
        m_poll.start(covered ? CoveredPollMs : SeenPollMs);
    else
        m_poll.setInterval(covered ? CoveredPollMs : SeenPollMs);
    emit coveredChanged(covered);
}

} // namespace korvane
