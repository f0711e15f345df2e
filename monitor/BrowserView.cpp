#include "monitor/BrowserView.h"

#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "monitor/BrowserPage.h"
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
// the view shows whole.
struct MarkerPlace
{
    double left = 0;
    double top = 0;
    double cell = 0;
    double viewportWidth = 0;
    double viewportHeight = 0;
};

// Fixed to the viewport, so it takes no room in the page's layout and adds nothing to what scrolls; its
// own inline declarations outrank the page's style sheets; above everything, and never the target of the
// mouse. Fixed positions end where the viewport's scroll bars begin, so the block sits just inside them,
// as large as fits in the cut band beside them (both scroll bars leave two pixels). A page whose root
// element holds fixed boxes elsewhere (a transformed root) gets no marker. The element is kept in a
// variable of our own script world, which the page's scripts cannot see.
QString paintMarkerScript(int pattern, int viewWidth, int viewHeight)
{
    return QStringLiteral(
               "(function (pattern, edge, viewWidth, viewHeight, cellMax) {"
               "  var root = document.documentElement;"
               "  if (!root || !root.appendChild || !innerWidth || !innerHeight) return null;"
               "  var marker = window.korvaneFrameMarker;"
               "  if (!marker) {"
               "    marker = window.korvaneFrameMarker = document.createElementNS("
               "        'http://www.w3.org/1999/xhtml', 'div');"
               "    for (var i = 0; i < 4; ++i) marker.appendChild(marker.ownerDocument.createElementNS("
               "        'http://www.w3.org/1999/xhtml', 'div'));"
               "  }"
               "  var style = 'all:initial!important;display:block!important;position:fixed!important;"
               "right:0!important;bottom:0!important;z-index:2147483647!important;"
               "pointer-events:none!important;overflow:hidden!important;';"
               "  marker.style.cssText = style + 'width:0!important;height:0!important';"
               "  root.appendChild(marker);"
               "  var box = marker.getBoundingClientRect();"
               "  var roomX = box.right - innerWidth * (1 - edge / viewWidth);"
               "  var roomY = box.bottom - innerHeight * (1 - edge / viewHeight);"
               "  var cell = Math.min(cellMax, Math.floor(Math.max(roomX, roomY) / 2));"
               "  if (cell < 1 || box.right > innerWidth || box.bottom > innerHeight ||"
               "      box.right < 2 * cell || box.bottom < 2 * cell) {"
               "    marker.remove();"
               "    return null;"
               "  }"
               "  marker.style.cssText = style + 'width:' + 2 * cell + 'px!important;height:' + 2 * cell +"
               "      'px!important';"
               "  for (var i = 0; i < 4; ++i)"
               "    marker.children[i].style.cssText = 'all:initial!important;display:block!important;"
               "position:absolute!important;width:' + cell + 'px!important;height:' + cell + 'px!important;"
               "left:' + (i % 2) * cell + 'px!important;top:' + (i >> 1) * cell + 'px!important;"
               "background:' + (pattern >> i & 1 ? '#fff' : '#000') + '!important';"
               "  return [box.right - 2 * cell, box.bottom - 2 * cell, cell, innerWidth, innerHeight];"
               "})(%1, %2, %3, %4, %5)")
        .arg(pattern)
        .arg(SnapshotCutEdge)
        .arg(viewWidth)
        .arg(viewHeight)
        .arg(MarkerCellMax);
}

const char RemoveMarkerScript[] = "if (window.korvaneFrameMarker) window.korvaneFrameMarker.remove()";

std::optional<MarkerPlace> markerPlace(const QVariant& answer)
{
    const QVariantList values = answer.toList();
    if (values.size() != 5)
        return std::nullopt;
    return MarkerPlace{values.at(0).toDouble(), values.at(1).toDouble(), values.at(2).toDouble(),
                       values.at(3).toDouble(), values.at(4).toDouble()};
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

std::optional<QSize> BrowserView::bodyScrollExtents()
{
    const QVariantList extents =
        evaluate(
            QStringLiteral("document.body ? [document.body.scrollHeight, document.body.scrollWidth] : null"))
            .toList();
    if (extents.size() != 2)
        return std::nullopt;
    return QSize(extents.at(1).toInt(), extents.at(0).toInt());
}

QPoint BrowserView::scrollOffsets()
{
    // The element that really scrolls: the root element in standards mode, the body in quirks mode.
    const QVariantList offsets =
        evaluate(
            QStringLiteral("(function() {"
                           "  var e = document.scrollingElement || document.documentElement || document.body;"
                           "  return e ? [Math.round(e.scrollLeft), Math.round(e.scrollTop)] : [0, 0];"
                           "})()"))
            .toList();
    if (offsets.size() != 2)
        throw Error(QStringLiteral("无法读取网页的滚动位置。"));
    return QPoint(offsets.at(0).toInt(), offsets.at(1).toInt());
}

void BrowserView::scrollBy(int x, int y)
{
    evaluate(QStringLiteral("window.scrollBy(%1, %2); true").arg(x).arg(y));
}

ScrolledChain BrowserView::scrolledChainAtCentre()
{
    const std::optional<ScrolledChain> chain = scrolledChainFromAnswer(evaluate(scrolledChainScript()));
    if (!chain)
        throw Error(QStringLiteral("无法读取网页中滚动区域的位置。"));
    return *chain;
}

void BrowserView::restoreScrolledChain(const ScrolledChain& chain)
{
    // Pages that scroll only as documents have nothing to restore: no script is run for them.
    if (!chain.isEmpty())
        evaluate(restoreScrolledChainScript(chain));
}

std::optional<QList<ShownText>> BrowserView::visibleText(const QRect& area)
{
    // One pass over the text nodes. A node counts when one of its line boxes overlaps the area after
    // every clipping ancestor (overflow other than visible: scrolled lists, zero-size boxes) has cut the
    // area down; its box is the union of those line boxes. Lines are formed by rows: a node whose top lies
    // above the middle of the row's first node belongs to that row, so a small label beside a large
    // figure reads on the same line. A page of megabytes of text hands on its first MaxShownCharacters; a
    // page of hundreds of thousands of nodes, what was found within MaxReadingMs.
    static const QString script = QStringLiteral(R"JS(
(function (area, budget, deadline) {
    deadline += performance.now();
    var root = document.body || document.documentElement;
    if (!root)
        return null;
    function intersect(a, b) {
        var r = [Math.max(a[0], b[0]), Math.max(a[1], b[1]), Math.min(a[2], b[2]), Math.min(a[3], b[3])];
        return r[0] < r[2] && r[1] < r[3] ? r : null;
    }
    var clips = new Map();
    function clipOf(element) {
        if (!element || element === document.body || element === document.documentElement)
            return area;
        if (clips.has(element))
            return clips.get(element);
        var clip = clipOf(element.parentElement);
        var style = getComputedStyle(element);
        if (clip && style.display !== 'inline' &&
            (style.overflowX !== 'visible' || style.overflowY !== 'visible')) {
            var box = element.getBoundingClientRect();
            var left = box.left + element.clientLeft, top = box.top + element.clientTop;
            clip = intersect(clip, [left, top, left + element.clientWidth, top + element.clientHeight]);
        }
        clips.set(element, clip);
        return clip;
    }
    var found = [];
    var range = document.createRange();
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    var visited = 0;
    for (var node = walker.nextNode(); node && budget > 0; node = walker.nextNode()) {
        if ((++visited & 255) === 0 && performance.now() > deadline)
            break;
        var parent = node.parentElement;
        if (!parent || !/\S/.test(node.nodeValue))
            continue;
        range.selectNodeContents(node);
        var rects = range.getClientRects();
        // Most nodes of a long page lie outside the area: they are left before their styles are read.
        var inArea = false;
        for (var i = 0; i < rects.length && !inArea; ++i)
            inArea = rects[i].width > 0 && rects[i].height > 0 &&
                     intersect(area, [rects[i].left, rects[i].top, rects[i].right, rects[i].bottom]);
        if (!inArea || getComputedStyle(parent).visibility !== 'visible')
            continue;
        var clip = clipOf(parent);
        if (!clip)
            continue;
        var item = null;
        for (var i = 0; i < rects.length; ++i) {
            var r = rects[i];
            if (r.width > 0 && r.height > 0 && intersect(clip, [r.left, r.top, r.right, r.bottom])) {
                if (!item) {
                    item = {left: r.left, top: r.top, right: r.right, bottom: r.bottom, first: r.bottom};
                } else {
                    item.left = Math.min(item.left, r.left);
                    item.right = Math.max(item.right, r.right);
                    item.bottom = Math.max(item.bottom, r.bottom);
                }
            }
        }
        if (!item)
            continue;
        item.text = node.nodeValue.substring(0, budget).replace(/\s+/g, ' ').trim();
        budget -= item.text.length;
        found.push(item);
    }
    found.sort(function (a, b) { return a.top - b.top || a.left - b.left; });
    var rows = [];
    found.forEach(function (item) {
        var row = rows[rows.length - 1];
        if (row && item.top < row.middle)
            row.items.push(item);
        else
            rows.push({middle: (item.top + item.first) / 2, items: [item]});
    });
    var shown = [];
    rows.forEach(function (row, line) {
        row.items.sort(function (a, b) { return a.left - b.left; });
        row.items.forEach(function (item) {
            shown.push([item.text, item.left, item.top, item.right, item.bottom, line]);
        });
    });
    return shown;
})([%1, %2, %3, %4], %5, %6)
)JS");
    // The page's own pixels: the view's pixels divided by its zoom.
    const double zoom = zoomFactor();
    const QVariant answer = evaluate(script.arg(area.left() / zoom)
                                         .arg(area.top() / zoom)
                                         .arg((area.left() + area.width()) / zoom)
                                         .arg((area.top() + area.height()) / zoom)
                                         .arg(MaxShownCharacters)
                                         .arg(MaxReadingMs));
    if (answer.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<ShownText> shown;
    for (const QVariant& node : answer.toList()) {
        const QVariantList fields = node.toList();
        if (fields.size() != 6)
            continue;
        const QPointF topLeft(fields.at(1).toDouble(), fields.at(2).toDouble());
        const QPointF bottomRight(fields.at(3).toDouble(), fields.at(4).toDouble());
        shown.append({fields.at(0).toString(), QRectF(topLeft, bottomRight), fields.at(5).toInt()});
    }
    return shown;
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
        page()->runJavaScript(QString::fromLatin1(RemoveMarkerScript), QWebEngineScript::ApplicationWorld);
    });
    const auto paintMarker = [&] {
        const std::optional<MarkerPlace> place = markerPlace(
            evaluate(paintMarkerScript(m_markerPattern, width(), height()), std::max(1, remaining())));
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
