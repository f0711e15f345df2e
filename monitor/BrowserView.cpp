#include "monitor/BrowserView.h"

#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "monitor/BrowserPage.h"
#include "monitor/PageScript.h"
#include "monitor/Snapshot.h"

#include <QApplication>
#include <QPixmap>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>

namespace korvane {

namespace {
// The marker: a block of 2 x 2 cells, black or white, in the bottom-right corner of the page's viewport,
// inside the band the snapshot cuts away. Bit i of a pattern paints cell i white, in the order top-left,
// top-right, bottom-left, bottom-right. Black and white survive the filters pages put on their root
// element (grey for days of mourning, inverted colours for a dark look), and a pattern counts in either
// polarity. Patterns 1 to 7 are one of each pair of inverses; the uniform ones are left out, since plain
// page areas show them.
constexpr int MarkerPatterns = 7;
constexpr int MarkerCells = 4;
// Every white cell lighter than every black one by this much, in grey levels.
constexpr int MarkerContrast = 96;
// The cell's side in page pixels, at most.
constexpr int MarkerCellMax = 2;

int nextMarkerPattern(int pattern)
{
    return pattern % MarkerPatterns + 1;
}

// Where the marker lies, in page pixels, and the size of the page's viewport, scroll bars included, which
// the view shows whole (resources/scripts/paint-marker.js paints it).
struct MarkerPlace
{
    double left = 0;
    double top = 0;
    double cell = 0;
    double viewportWidth = 0;
    double viewportHeight = 0;
};

// Where paint-marker.js answers the marker lies; none when the page has no room for it or the answer is
// not of that shape.
std::optional<MarkerPlace> markerPlace(const QVariant& answer)
{
    const std::optional<double> left = numberField(answer, QStringLiteral("left"));
    const std::optional<double> top = numberField(answer, QStringLiteral("top"));
    const std::optional<double> cell = numberField(answer, QStringLiteral("cell"));
    const std::optional<double> viewportWidth = numberField(answer, QStringLiteral("viewportWidth"));
    const std::optional<double> viewportHeight = numberField(answer, QStringLiteral("viewportHeight"));
    if (!left || !top || !cell || !viewportWidth || !viewportHeight)
        return std::nullopt;
    return MarkerPlace{*left, *top, *cell, *viewportWidth, *viewportHeight};
}

// Whether the image of the whole view shows the pattern in the marker's cells, in either polarity.
bool showsMarker(const QImage& image, const MarkerPlace& place, int pattern)
{
    int whiteLightest = 0, whiteDarkest = 255, blackLightest = 0, blackDarkest = 255;
    for (int cell = 0; cell < MarkerCells; ++cell) {
        // The middle of the cell, from page pixels to the image's pixels.
        const QPoint at(
            int((place.left + (cell % 2 + 0.5) * place.cell) * image.width() / place.viewportWidth),
            int((place.top + (cell / 2 + 0.5) * place.cell) * image.height() / place.viewportHeight));
        if (!image.rect().contains(at))
            return false;
        const int grey = qGray(image.pixel(at));
        int& lightest = (pattern >> cell & 1) ? whiteLightest : blackLightest;
        int& darkest = (pattern >> cell & 1) ? whiteDarkest : blackDarkest;
        lightest = std::max(lightest, grey);
        darkest = std::min(darkest, grey);
    }
    return whiteDarkest - blackLightest >= MarkerContrast || blackDarkest - whiteLightest >= MarkerContrast;
}
} // namespace

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent)
{
    setPage(new BrowserPage(sharedProfile(), this));
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        m_hasDocument = true;
        emit documentComplete();
    });
    // A renderer that died (out of memory, a crash) leaves the pane blank until something loads the page
    // again: load it once the engine has finished reporting the death.
    m_revival.setSingleShot(true);
    connect(&m_revival, &QTimer::timeout, this, guarded([this] {
        m_lastRevival.start();
        refresh();
    }));
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, guarded([this] { reviveRenderer(); }),
            Qt::QueuedConnection);
}

void BrowserView::reviveRenderer()
{
    // At once, unless the renderer died again soon after the last revival: a page that kills its renderer
    // on every load would otherwise be loaded again and again without pause, for days. Each such death
    // doubles the pause, up to a minute.
    const bool soonAfterRevival = m_lastRevival.isValid() && m_lastRevival.elapsed() < RevivalSettleMs;
    m_revivalPauseMs =
        soonAfterRevival ? std::clamp(2 * m_revivalPauseMs, FirstRevivalPauseMs, LongestRevivalPauseMs) : 0;
    m_revival.start(m_revivalPauseMs);
}

QWebEngineProfile* BrowserView::sharedProfile()
{
    // One persistent profile: cookies and storage stay on disk, so a login to the watched page survives
    // a restart of the program. Session cookies too: many dashboards keep their login in one.
    static QWebEngineProfile* profile = [] {
        auto* created = new QWebEngineProfile(QStringLiteral("Korvane"), qApp);
        created->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        return created;
    }();
    return profile;
}

void BrowserView::navigate(const QUrl& address)
{
    setUrl(address);
}

void BrowserView::refresh()
{
    reload();
}

QVariant BrowserView::evaluate(const QString& script, int timeoutMs)
{
    struct Answer
    {
        bool arrived = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    // Our own script world: the page's scripts cannot replace what these calls use.
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant& value) {
        answer->arrived = true;
        answer->value = value;
    });
    if (!PumpUntil([&] { return answer->arrived; }, timeoutMs))
        throw Error(QStringLiteral("网页没有响应，请稍后再试。"));
    return answer->value;
}

QVariant BrowserView::callScript(const QString& name, const QJsonObject& argument, int timeoutMs)
{
    return evaluate(pageScriptCall(name, argument), timeoutMs);
}

std::optional<QSize> BrowserView::bodyScrollExtents()
{
    const QVariant extents = callScript(QStringLiteral("body-extents"));
    const std::optional<double> height = numberField(extents, QStringLiteral("height"));
    const std::optional<double> width = numberField(extents, QStringLiteral("width"));
    if (!height || !width)
        return std::nullopt;
    return QSize(qRound(*width), qRound(*height));
}

QPoint BrowserView::scrollOffsets()
{
    const QVariant offsets = callScript(QStringLiteral("scroll-offsets"));
    const std::optional<double> left = numberField(offsets, QStringLiteral("left"));
    const std::optional<double> top = numberField(offsets, QStringLiteral("top"));
    if (!left || !top)
        throw Error(QStringLiteral("无法读取网页的滚动位置。"));
    return QPoint(qRound(*left), qRound(*top));
}

void BrowserView::scrollBy(int x, int y)
{
    callScript(QStringLiteral("scroll-by"), QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
}

ScrolledChain BrowserView::scrolledChainAtCentre()
{
    const std::optional<ScrolledChain> chain = scrolledChainFromAnswer(
        callScript(QStringLiteral("scrolled-chain")).toMap().value(QStringLiteral("chain")));
    if (!chain)
        throw Error(QStringLiteral("无法读取网页中滚动区域的位置。"));
    return *chain;
}

void BrowserView::restoreScrolledChain(const ScrolledChain& chain)
{
    // Pages that scroll only as documents have nothing to restore: no script is run for them.
    if (!chain.isEmpty())
        callScript(QStringLiteral("restore-scrolled-chain"), restoreScrolledChainArgument(chain));
}

std::optional<QString> BrowserView::visibleText(const QRect& area)
{
    // The page's own pixels: the view's pixels divided by its zoom.
    const double zoom = zoomFactor();
    const QVariant answer =
        callScript(QStringLiteral("visible-text"),
                   QJsonObject{{QStringLiteral("left"), area.left() / zoom},
                               {QStringLiteral("top"), area.top() / zoom},
                               {QStringLiteral("right"), (area.left() + area.width()) / zoom},
                               {QStringLiteral("bottom"), (area.top() + area.height()) / zoom}});
    const QVariant lines = answer.toMap().value(QStringLiteral("lines"));
    if (lines.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList text;
    for (const QVariant& line : lines.toList())
        text.append(line.toString());
    return text.join(u'\n');
}

void BrowserView::setKeepRendering(bool keep)
{
    m_keepRendering = keep;
    if (keep)
        page()->setVisible(true);
}

void BrowserView::hideEvent(QHideEvent* event)
{
    QWebEngineView::hideEvent(event);
    // A hidden view marks its page invisible and the engine stops drawing it: its last frame would be
    // captured again and again.
    if (m_keepRendering)
        page()->setVisible(true);
}

QImage BrowserView::grabImage()
{
    // The engine's frames reach a Qt Quick widget inside the view. Reading its framebuffer takes in the
    // latest frame without painting the window: grabbing the view as a widget while another tab is in
    // front repaints the whole window, which on a display without graphics acceleration holds the event
    // loop for some 30 ms at every look. A Qt Quick widget that has never been on screen has no
    // framebuffer yet.
    if (auto* frames = findChild<QQuickWidget*>()) {
        const QImage image = frames->grabFramebuffer();
        if (!image.isNull())
            return image;
    }
    return grab().toImage();
}

QImage BrowserView::renderView()
{
    const quint32 deadline = deadlineAfter(tickCount(), FreshFrameTimeoutMs);
    const auto remaining = [deadline] { return std::max(0, remainingUntil(deadline, tickCount())); };
    if (!page()->isVisible())
        page()->setVisible(true);
    const auto inViewPixels = [this](QImage image) {
        if (image.size() != size())
            image = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return image.convertToFormat(QImage::Format_RGB32);
    };
    // Until a page has loaded the engine draws nothing into the pane: its empty background is all it shows,
    // and that cannot be stale.
    if (!hasDocument())
        return inViewPixels(grabImage());

    // The proof that a frame is fresh: our own script world paints a small marker into the corner the
    // snapshot cuts away, and only a frame that shows it is taken. The engine commits a page's changes
    // to the screen together, so that frame also shows everything the page did before the marker came.
    // What the view holds now, to tell a marker from what the corner already showed:
    const QImage before = grabImage();
    const auto removeMarker = qScopeGuard([this] {
        page()->runJavaScript(pageScriptCall(QStringLiteral("remove-marker")),
                              QWebEngineScript::ApplicationWorld);
    });
    const auto paintMarker = [&] {
        const QJsonObject argument{{QStringLiteral("pattern"), m_markerPattern},
                                   {QStringLiteral("edge"), SnapshotCutEdge},
                                   {QStringLiteral("viewWidth"), width()},
                                   {QStringLiteral("viewHeight"), height()},
                                   {QStringLiteral("cellMax"), MarkerCellMax}};
        const std::optional<MarkerPlace> place =
            markerPlace(callScript(QStringLiteral("paint-marker"), argument, std::max(1, remaining())));
        if (!place)
            throw Error(QStringLiteral("网页没有可供截图的画面。"));
        return *place;
    };
    m_markerPattern = nextMarkerPattern(m_markerPattern);
    MarkerPlace place = paintMarker();
    // The corner may show the marker's pattern by chance; a frame would then prove nothing, so the marker
    // takes a pattern the corner does not show (at most three of the seven can match).
    if (showsMarker(before, place, m_markerPattern)) {
        do
            m_markerPattern = nextMarkerPattern(m_markerPattern);
        while (showsMarker(before, place, m_markerPattern));
        place = paintMarker();
    }

    // A drawn frame travels from the engine's compositor to the view; a view that is not on screen only
    // takes it in when it is grabbed.
    QImage image = grabImage();
    while (!showsMarker(image, place, m_markerPattern)) {
        if (remaining() <= 0)
            throw Error(QStringLiteral("网页没有画出新的画面，无法截图。"));
        PumpDelay(std::min(FreshFrameStepMs, remaining()));
        image = grabImage();
    }
    return inViewPixels(image);
}

} // namespace korvane
