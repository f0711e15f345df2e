#include "monitor/BrowserView.h"

#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "monitor/BrowserPage.h"
#include "monitor/Snapshot.h"

#include <QApplication>
#include <QPixmap>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>

namespace korvane {

namespace {
// The marker: a strip of four cells, dark or light, along the bottom or right edge of the page's viewport,
// inside the band the snapshot cuts away. Bit i of a pattern paints cell i light, from the left (or the
// top). Placed and read in device pixels, so that the scale factor of the screen and the zoom of the page
// or of the view change nothing. A pattern counts in either polarity, since pages invert or grey
// themselves with a filter on the root element; patterns 1 to 7 are one of each pair of inverses, and the
// uniform ones are left out, since plain page areas show them.
constexpr int MarkerPatterns = 7;
constexpr int MarkerCells = 4;
// Every light cell lighter than every dark one by this much, in grey levels.
constexpr int MarkerContrast = 96;
// A cell's length along the strip and its thickness at most, in device pixels.
constexpr int MarkerCellLength = 4;
constexpr int MarkerThicknessMax = 4;
// How far from its reported place the strip is looked for, in device pixels each way: the engine's frame
// and the view's framebuffer may round a fractional size differently.
constexpr int MarkerSlack = 1;

int nextMarkerPattern(int pattern)
{
    return pattern % MarkerPatterns + 1;
}

// Where the marker lies, in device pixels of the view's framebuffer: its first cell's top-left, its
// thickness, and whether it runs down the right edge rather than along the bottom.
struct MarkerPlace
{
    int left = 0;
    int top = 0;
    int thickness = 0;
    bool vertical = false;
};

// The marker is fixed to the viewport's bottom-right corner, just inside any scroll bars, as a strip
// along the edge whose cut band has the more room beside them. Its own inline declarations outrank the
// page's style sheets; it sits above everything in the page, and once in place it is never the target of
// the mouse.
//
// What can hide it is dealt with on the spot:
// - a modal dialog and its backdrop lie above the whole page: the marker then goes into the topmost
//   dialog, which draws above its own backdrop;
// - a root element with a transform, will-change, contain or perspective holds fixed boxes instead of the
//   viewport, and zoom on an ancestor scales them: the marker undoes the zoom, and its place is measured
//   and corrected by the offset and scale that such a holder gives it;
// - the page's own hit test then confirms that the marker lies where it was meant to be and that nothing
//   covers it;
// - forced dark mode darkens light backgrounds: the light cells are of a mid grey that it leaves alone.
// A marker that still does not land where it should, or that something else covers, is removed and the
// answer is null: the capture then goes on unproven. The element is kept in a variable of our own script world, which the page's scripts
// cannot see.
QString paintMarkerScript(int pattern, QSize view, double viewScale)
{
    static const QString script = QStringLiteral(R"JS(
(function (pattern, edge, viewWidth, viewHeight, viewScale, cellLength, thicknessMax) {
    var xhtml = 'http://www.w3.org/1999/xhtml';
    var root = document.documentElement;
    if (!root || root.namespaceURI !== xhtml || !window.devicePixelRatio)
        return null;
    var marker = window.korvaneFrameMarker;
    if (!marker) {
        marker = window.korvaneFrameMarker = document.createElementNS(xhtml, 'div');
        for (var i = 0; i < 4; ++i)
            marker.appendChild(document.createElementNS(xhtml, 'div'));
    }
    var ratio = window.devicePixelRatio;
    var viewport = window.visualViewport;
    // The viewport inside its scroll bars and the start of the cut band, in device pixels.
    var right = Math.round((viewport ? viewport.width : root.clientWidth) * ratio);
    var bottom = Math.round((viewport ? viewport.height : root.clientHeight) * ratio);
    var bandLeft = Math.ceil((viewWidth - edge) * viewScale);
    var bandTop = Math.ceil((viewHeight - edge) * viewScale);
    var roomX = right - bandLeft, roomY = bottom - bandTop;
    var vertical = roomX > roomY;
    var thickness = Math.min(thicknessMax, vertical ? roomX : roomY);
    var length = 4 * cellLength;
    if (thickness < 1 || (vertical ? bottom : right) < length)
        return null;
    var width = vertical ? thickness : length, height = vertical ? length : thickness;
    var target = {left: right - width, top: bottom - height};

    // Zoom multiplies down the tree. The marker's own zoom brings its lengths back to the document's CSS
    // pixels, which the device pixel ratio turns into device pixels. The root reports the ratio as its
    // zoom unless the page sets one there, and then only the page's: both readings are tried.
    function zoomsToTry(host) {
        var zoom = 1;
        for (var e = host; e; e = e.parentElement)
            zoom *= parseFloat(getComputedStyle(e).zoom) || 1;
        return ratio === 1 ? [1 / zoom] : [ratio / zoom, 1 / zoom];
    }
    function place(host, zoom, left, top, scaleX, scaleY) {
        var px = function (devicePixels) { return devicePixels / ratio + 'px!important;'; };
        var base = 'all:initial!important;display:block!important;margin:0!important;' +
            'forced-color-adjust:none!important;color-scheme:only light!important;';
        marker.style.cssText = base + 'zoom:' + zoom + '!important;' +
            'position:fixed!important;z-index:2147483647!important;' +
            'pointer-events:auto!important;overflow:hidden!important;transform:none!important;' +
            'left:' + px(left) + 'top:' + px(top) + 'width:' + px(width / scaleX) +
            'height:' + px(height / scaleY);
        for (var i = 0; i < 4; ++i) {
            var along = i * cellLength;
            marker.children[i].style.cssText = base + 'position:absolute!important;' +
                'pointer-events:inherit!important;' +
                'left:' + px((vertical ? 0 : along) / scaleX) + 'top:' + px((vertical ? along : 0) / scaleY) +
                'width:' + px((vertical ? thickness : cellLength) / scaleX) +
                'height:' + px((vertical ? cellLength : thickness) / scaleY) +
                'background:' + (pattern >> i & 1 ? '#8c8c8c' : '#000') + '!important;';
        }
        if (marker.parentNode !== host)
            host.appendChild(marker);
        var box = marker.getBoundingClientRect();
        return {left: box.left * ratio, top: box.top * ratio, width: box.width * ratio,
                height: box.height * ratio};
    }
    function near(a, b) { return Math.abs(a - b) < 0.5; }
    function landed(box) {
        return near(box.left, target.left) && near(box.top, target.top) && near(box.width, width) &&
            near(box.height, height);
    }
    // Puts the marker in host at its target as the page reports it; false when the holder of its fixed
    // boxes cannot be measured.
    function placeIn(host, zoom) {
        if (landed(place(host, zoom, target.left, target.top, 1, 1)))
            return true;
        // Placed at 0, 0 it shows where its holder begins and how the holder scales it; lengths come back
        // rounded, so a scale this close to 1 is none.
        var probe = place(host, zoom, 0, 0, 1, 1);
        var unscaled = function (scale) { return Math.abs(scale - 1) < 0.05 ? 1 : scale; };
        var scaleX = unscaled(probe.width / width), scaleY = unscaled(probe.height / height);
        if (!(scaleX > 0) || !(scaleY > 0))
            return false;
        return landed(place(host, zoom, (target.left - probe.left) / scaleX,
                            (target.top - probe.top) / scaleY, scaleX, scaleY));
    }
    // Whether the page's own hit test finds the marker where it was meant to be; otherwise what it
    // found there instead. The hit test works in whole CSS pixels, coarser than a thin strip at some
    // zooms: a few points along the strip are tried.
    function check() {
        var ours = function (e) { return e === marker || (e && e.parentNode === marker); };
        var found = null;
        for (var i = 0; i < 4 * 2 * thickness; ++i) {
            var along = (i >> 1) % 4 * cellLength + cellLength / 2;
            var across = Math.floor(i / 8) + (i & 1) / 2;
            var e = document.elementFromPoint((target.left + (vertical ? across : along)) / ratio,
                                              (target.top + (vertical ? along : across)) / ratio);
            if (ours(e)) {
                found = null;
                break;
            }
            found = found || e || document.documentElement;
        }
        marker.style.setProperty('pointer-events', 'none', 'important');
        return {visible: !found, found: found};
    }
    function placeExactlyIn(host) {
        var zooms = zoomsToTry(host);
        var found = null;
        for (var z = 0; z < zooms.length; ++z) {
            if (!placeIn(host, zooms[z]))
                continue;
            var result = check();
            if (result.visible)
                return {placed: true};
            found = found || result.found;
        }
        return {placed: false, found: found};
    }
    // A modal dialog shows above the page, and the last one opened above the others.
    var host = root;
    var dialogs = document.querySelectorAll('dialog[open]');
    for (var d = dialogs.length - 1; d >= 0; --d) {
        if (getComputedStyle(dialogs[d]).position === 'fixed') {
            host = dialogs[d];
            break;
        }
    }
    var result = placeExactlyIn(host);
    var dialog = result.found && result.found.closest ? result.found.closest('dialog') : null;
    if (!result.placed && dialog && dialog !== host)
        result = placeExactlyIn(dialog);
    if (!result.placed) {
        marker.remove();
        return null;
    }
    return [target.left, target.top, thickness, vertical];
})(%1, %2, %3, %4, %5, %6, %7)
)JS");
    return script.arg(pattern)
        .arg(SnapshotCutEdge)
        .arg(view.width())
        .arg(view.height())
        .arg(viewScale)
        .arg(MarkerCellLength)
        .arg(MarkerThicknessMax);
}

const char RemoveMarkerScript[] = "if (window.korvaneFrameMarker) window.korvaneFrameMarker.remove()";

std::optional<MarkerPlace> markerPlace(const QVariant& answer)
{
    const QVariantList values = answer.toList();
    if (values.size() != 4)
        return std::nullopt;
    return MarkerPlace{qRound(values.at(0).toDouble()), qRound(values.at(1).toDouble()), values.at(2).toInt(),
                       values.at(3).toBool()};
}

// Whether the framebuffer shows the pattern in the marker's cells, in either polarity, with the marker
// where it was placed or up to MarkerSlack pixels off.
bool showsMarker(const QImage& image, const MarkerPlace& place, int pattern)
{
    const auto showsAt = [&](int dx, int dy) {
        int lightLightest = 0, lightDarkest = 255, darkLightest = 0, darkDarkest = 255;
        for (int cell = 0; cell < MarkerCells; ++cell) {
            const int along = cell * MarkerCellLength + MarkerCellLength / 2;
            const int across = place.thickness / 2;
            const QPoint at(place.left + dx + (place.vertical ? across : along),
                            place.top + dy + (place.vertical ? along : across));
            if (!image.rect().contains(at))
                return false;
            const int grey = qGray(image.pixel(at));
            const bool light = pattern >> cell & 1;
            int& lightest = light ? lightLightest : darkLightest;
            int& darkest = light ? lightDarkest : darkDarkest;
            lightest = std::max(lightest, grey);
            darkest = std::min(darkest, grey);
        }
        return lightDarkest - darkLightest >= MarkerContrast || darkDarkest - lightLightest >= MarkerContrast;
    };
    for (int dy = -MarkerSlack; dy <= MarkerSlack; ++dy)
        for (int dx = -MarkerSlack; dx <= MarkerSlack; ++dx)
            if (showsAt(dx, dy))
                return true;
    return false;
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

std::optional<QString> BrowserView::visibleText(const QRect& area)
{
    // One pass over the text nodes. A node counts when one of its line boxes overlaps the area after
    // every clipping ancestor (overflow other than visible: scrolled lists, zero-size boxes) has cut the
    // area down. Lines are formed by rows: a node whose top lies above the middle of the row's first node
    // belongs to that row, so a small label beside a large figure reads on the same line.
    static const QString script = QStringLiteral(R"JS(
(function (area) {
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
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        var text = node.nodeValue.replace(/\s+/g, ' ').trim();
        var parent = node.parentElement;
        if (!text || !parent || getComputedStyle(parent).visibility !== 'visible')
            continue;
        var clip = clipOf(parent);
        if (!clip)
            continue;
        range.selectNodeContents(node);
        var rects = range.getClientRects();
        for (var i = 0; i < rects.length; ++i) {
            var r = rects[i];
            if (r.width > 0 && r.height > 0 && intersect(clip, [r.left, r.top, r.right, r.bottom])) {
                found.push({text: text, left: r.left, top: r.top, bottom: r.bottom});
                break;
            }
        }
    }
    found.sort(function (a, b) { return a.top - b.top || a.left - b.left; });
    var rows = [];
    found.forEach(function (item) {
        var row = rows[rows.length - 1];
        if (row && item.top < row.middle)
            row.items.push(item);
        else
            rows.push({middle: (item.top + item.bottom) / 2, items: [item]});
    });
    var lines = [];
    rows.forEach(function (row) {
        row.items.sort(function (a, b) { return a.left - b.left; });
        row.items.forEach(function (item) { lines.push(item.text); });
    });
    return lines;
})([%1, %2, %3, %4])
)JS");
    // The page's own pixels: the view's pixels divided by its zoom.
    const double zoom = zoomFactor();
    const QVariant answer = evaluate(script.arg(area.left() / zoom)
                                         .arg(area.top() / zoom)
                                         .arg((area.left() + area.width()) / zoom)
                                         .arg((area.top() + area.height()) / zoom));
    if (answer.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList lines;
    for (const QVariant& line : answer.toList())
        lines.append(line.toString());
    return lines.join(u'\n');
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
    // framebuffer yet; its scene has no size either, and Qt Quick's software backend would draw it into an
    // empty picture.
    auto* frames = findChild<QQuickWidget*>();
    if (frames && frames->quickWindow() && !frames->quickWindow()->size().isEmpty()) {
        const QImage image = frames->grabFramebuffer();
        if (!image.isNull())
            return image;
    }
    return grab().toImage();
}

RenderedView BrowserView::renderView()
{
    const quint32 deadline = deadlineAfter(tickCount(), FreshFrameTimeoutMs);
    const auto remaining = [deadline] { return std::max(0, remainingUntil(deadline, tickCount())); };
    if (!page()->isVisible())
        page()->setVisible(true);
    const auto inViewPixels = [this](QImage image, bool proven) {
        if (image.isNull())
            throw Error(QStringLiteral("无法截取网页窗格的画面：窗格没有可用的图像，本次没有截图。"));
        if (image.size() != size())
            image = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return RenderedView{image.convertToFormat(QImage::Format_RGB32), proven};
    };
    // Until a page has loaded the engine draws nothing into the pane: its empty background is all it shows,
    // and that cannot be stale.
    if (!hasDocument())
        return inViewPixels(grabImage(), true);

    // The proof that a frame is fresh: our own script world paints a small marker into the band the
    // snapshot cuts away, and only a frame that shows it is proven. The engine commits a page's changes
    // to the screen together, so that frame also shows everything the page did before the marker came.
    // What the view holds now, to tell a marker from what the band already showed:
    QImage image = grabImage();
    const QImage before = image;
    const auto removeMarker = qScopeGuard([this] {
        page()->runJavaScript(QString::fromLatin1(RemoveMarkerScript), QWebEngineScript::ApplicationWorld);
    });
    const auto paintMarker = [&] {
        return markerPlace(evaluate(paintMarkerScript(m_markerPattern, size(), devicePixelRatioF()),
                                    std::max(1, remaining())));
    };
    // Without a proof (no place for the marker, a page that does not answer, no frame with the marker in
    // time) the capture still happens: the newest frame the view holds, after the same bound, unproven.
    std::optional<MarkerPlace> place;
    try {
        m_markerPattern = nextMarkerPattern(m_markerPattern);
        place = paintMarker();
        // The band may show the marker's pattern by chance; a frame would then prove nothing, so the marker
        // takes a pattern the band does not show.
        if (place && showsMarker(before, *place, m_markerPattern)) {
            const int first = m_markerPattern;
            do
                m_markerPattern = nextMarkerPattern(m_markerPattern);
            while (m_markerPattern != first && showsMarker(before, *place, m_markerPattern));
            place = m_markerPattern == first ? std::nullopt : paintMarker();
        }
    } catch (const Error&) {
        place.reset();
    }

    // A drawn frame travels from the engine's compositor to the view; a view that is not on screen only
    // takes it in when it is grabbed.
    if (place) {
        image = grabImage();
        while (!showsMarker(image, *place, m_markerPattern) && remaining() > 0) {
            PumpDelay(std::min(FreshFrameStepMs, remaining()));
            image = grabImage();
        }
        if (showsMarker(image, *place, m_markerPattern))
            return inViewPixels(image, true);
    } else {
        // Frames the engine still draws for what happened before the call.
        PumpDelay(std::min(UnprovenSettleMs, remaining()));
        image = grabImage();
    }
    return inViewPixels(image.isNull() ? before : image, false);
}

} // namespace korvane
