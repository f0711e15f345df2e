#include "monitor/BrowserView.h"

#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "monitor/BrowserPage.h"

#include <QApplication>
#include <QPixmap>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <memory>

namespace korvane {

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent)
{
    setPage(new BrowserPage(sharedProfile(), this));
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        m_hasDocument = true;
        emit documentComplete();
    });
}

QWebEngineProfile* BrowserView::sharedProfile()
{
    // One persistent profile: cookies and storage stay on disk, so a login to the watched page survives
    // a restart of the program.
    static QWebEngineProfile* profile = new QWebEngineProfile(QStringLiteral("Korvane"), qApp);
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

QVariant BrowserView::evaluate(const QString& script)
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
    if (!PumpUntil([&] { return answer->arrived; }, ScriptTimeoutMs))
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

void BrowserView::waitForFreshFrame()
{
    // The answer comes after the page has run everything queued before it, so the document is as it is
    // now. Animation frames are no handshake here: a page whose view is hidden gets none.
    evaluate(QStringLiteral("document.documentElement ? document.documentElement.offsetHeight : 0"));
}

QImage BrowserView::renderView()
{
    if (!page()->isVisible())
        page()->setVisible(true);
    waitForFreshFrame();
    // A drawn frame still travels from the engine's compositor to the view; a view that is not on screen
    // only takes it in when it is grabbed. Grab until the delivery time is over and keep the last.
    QImage image;
    for (int elapsed = 0; elapsed < FrameDeliveryMs; elapsed += FrameDeliveryStepMs) {
        PumpDelay(FrameDeliveryStepMs);
        image = grab().toImage();
    }
    if (image.size() != size())
        image = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace korvane
