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
    // A renderer that died (out of memory, a crash) leaves the pane blank until something loads the page
    // again: load it at once, once the engine has finished reporting the death.
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, guarded([this] { refresh(); }),
            Qt::QueuedConnection);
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
