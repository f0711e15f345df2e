#include "monitor/BrowserView.h"

#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "monitor/BrowserPage.h"
#include "monitor/CoveredPane.h"
#include "monitor/PageScript.h"
#include "monitor/Snapshot.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>
#include <utility>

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
// thickness, and whether it runs down the right edge rather than along the bottom
// (resources/scripts/paint-marker.js paints it).
struct MarkerPlace
{
    int left = 0;
    int top = 0;
    int thickness = 0;
    bool vertical = false;
};

// Where paint-marker.js answers the marker lies; none when it found no place for it or the answer is not
// of that shape.
std::optional<MarkerPlace> markerPlace(const QVariant& answer)
{
    const std::optional<double> left = numberField(answer, QStringLiteral("left"));
    const std::optional<double> top = numberField(answer, QStringLiteral("top"));
    const std::optional<double> thickness = numberField(answer, QStringLiteral("thickness"));
    const QVariant vertical = answer.toMap().value(QStringLiteral("vertical"));
    if (!left || !top || !thickness || vertical.typeId() != QMetaType::Bool)
        return std::nullopt;
    return MarkerPlace{qRound(*left), qRound(*top), int(*thickness), vertical.toBool()};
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

// The frame at the view's size in window pixels; null pixels stay null.
RenderedView viewPixels(QImage image, const QSize& size, bool proven)
{
    if (image.isNull())
        return {};
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return RenderedView{image.convertToFormat(QImage::Format_RGB32), proven};
}

// What visible-text.js is asked for area (view pixels): the page's own pixels are the view's divided by
// its zoom.
QJsonObject visibleTextArgument(const QRect& area, double zoom)
{
    return QJsonObject{{QStringLiteral("left"), area.left() / zoom},
                       {QStringLiteral("top"), area.top() / zoom},
                       {QStringLiteral("right"), (area.left() + area.width()) / zoom},
                       {QStringLiteral("bottom"), (area.top() + area.height()) / zoom},
                       {QStringLiteral("budget"), BrowserView::MaxShownCharacters},
                       {QStringLiteral("deadlineMs"), BrowserView::MaxReadingMs}};
}

// The text nodes visible-text.js answered; nodes without their places are left out.
std::optional<QList<ShownText>> shownTextFromAnswer(const QVariant& answer)
{
    const QVariant nodes = answer.toMap().value(QStringLiteral("nodes"));
    if (nodes.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<ShownText> shown;
    for (const QVariant& node : nodes.toList()) {
        const std::optional<double> left = numberField(node, QStringLiteral("left"));
        const std::optional<double> top = numberField(node, QStringLiteral("top"));
        const std::optional<double> right = numberField(node, QStringLiteral("right"));
        const std::optional<double> bottom = numberField(node, QStringLiteral("bottom"));
        const std::optional<double> line = numberField(node, QStringLiteral("line"));
        if (!left || !top || !right || !bottom || !line)
            continue;
        shown.append({node.toMap().value(QStringLiteral("text")).toString(),
                      QRectF(QPointF(*left, *top), QPointF(*right, *bottom)), int(*line)});
    }
    return shown;
}
} // namespace

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent), m_coveredPane(new CoveredPane(*this))
{
    setUpPage(sharedProfile());
    // Covered whole by other windows, the pane is drawn no more than with another tab in front.
    connect(m_coveredPane, &CoveredPane::coveredChanged, this,
            guarded([this] { page()->setVisible(m_capturing || onScreen()); }));
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        m_hasDocument = true;
        emit documentComplete();
    });
    // A renderer that died (out of memory, a crash) leaves the pane blank until something loads the page
    // again: load it once the engine has finished reporting the death.
    m_discard.setSingleShot(true);
    m_discard.setInterval(DiscardAfterMs);
    connect(&m_discard, &QTimer::timeout, this, [this] {
        if (!page()->isVisible())
            page()->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    });
    m_revival.setSingleShot(true);
    connect(&m_revival, &QTimer::timeout, this, guarded([this] {
        m_lastRevival.start();
        refresh();
    }));
}

BrowserView::~BrowserView()
{
    *m_open = false;
}

void BrowserView::setUpPage(QWebEngineProfile* profile)
{
    auto* created = new BrowserPage(profile, this);
    setPage(created);
    delete std::exchange(m_page, created);
    connect(page(), &QWebEnginePage::loadingChanged, this, &BrowserView::followLoading);
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, guarded([this] { reviveRenderer(); }),
            Qt::QueuedConnection);
}

void BrowserView::useSeparateProfile()
{
    setUpPage(separateProfile());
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

QWebEngineProfile* BrowserView::separateProfile()
{
    // Without a storage name: kept in memory only, gone when the program ends.
    static QWebEngineProfile* profile = new QWebEngineProfile(qApp);
    return profile;
}

void BrowserView::navigate(const QUrl& address)
{
    setUrl(address);
}

void BrowserView::refresh()
{
    m_reload = Reload::Asked;
    reload();
}

bool BrowserView::loading() const
{
    return page()->isLoading() || m_reload == Reload::Started;
}

void BrowserView::stopLoading()
{
    triggerPageAction(QWebEnginePage::Stop);
}

void BrowserView::followLoading(const QWebEngineLoadingInfo& loading)
{
    switch (loading.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (m_reload == Reload::Asked)
            m_reload = Reload::Started;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_loadFailure.clear();
        if (m_reload == Reload::Started)
            m_reload = Reload::Finished;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_loadFailure = QStringLiteral("网页打不开（%1）")
                            .arg(loading.errorString().isEmpty() ? QString::number(loading.errorCode())
                                                                 : loading.errorString());
        [[fallthrough]];
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A failure the engine shows as its error page is a reload too: the pane shows the page as it is now.
        if (m_reload == Reload::Started)
            m_reload = loading.isErrorPage() ? Reload::Finished : Reload::Ended;
        break;
    }
}

template <typename Answer>
Answer BrowserView::waitFor(const std::function<void(std::function<void(Answer)>)>& step, int limitMs)
{
    // Each step answers once, within its own limit; a view destroyed meanwhile answers nothing. Held
    // apart from this wait: an answer later than the wait's end finds nobody waiting.
    const auto answer = std::make_shared<std::optional<Answer>>();
    step([answer](Answer given) { *answer = std::move(given); });
    if (!PumpUntil([&answer] { return answer->has_value(); }, limitMs + WaitMarginMs))
        throw Error(QStringLiteral("网页没有响应，请稍后再试。"));
    return std::move(**answer);
}

QVariant BrowserView::callScript(const QString& name, const QJsonObject& argument, int timeoutMs)
{
    const std::optional<QVariant> answer = waitFor<std::optional<QVariant>>(
        [&](ScriptAnswer done) { callScriptLater(name, argument, timeoutMs, std::move(done)); }, timeoutMs);
    if (!answer)
        throw Error(QStringLiteral("网页没有响应，请稍后再试。"));
    return *answer;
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
    if (!waitFor<std::optional<QVariant>>([&](ScriptAnswer done) { scrollByLater(x, y, std::move(done)); },
                                          ScriptTimeoutMs))
        throw Error(QStringLiteral("网页没有响应，请稍后再试。"));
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
    if (!waitFor<std::optional<QVariant>>(
            [&](ScriptAnswer done) { restoreScrolledChainLater(chain, std::move(done)); }, ScriptTimeoutMs))
        throw Error(QStringLiteral("网页没有响应，请稍后再试。"));
}

std::optional<QList<ShownText>> BrowserView::visibleText(const QRect& area)
{
    const std::optional<QVariant> answer = waitFor<std::optional<QVariant>>(
        [&](ScriptAnswer done) { visibleTextAnswer(area, std::move(done)); }, ScriptTimeoutMs);
    if (!answer)
        throw Error(QStringLiteral("网页没有响应，请稍后再试。"));
    return shownTextFromAnswer(*answer);
}

bool BrowserView::onScreen() const
{
    return isVisible() && !testAttribute(Qt::WA_DontShowOnScreen) && !m_coveredPane->covered();
}

void BrowserView::setCapturing(bool capturing)
{
    m_capturing = capturing;
    page()->setVisible(capturing || onScreen());
}

void BrowserView::setDiscardedWhileHidden(bool discarded)
{
    m_discardedWhileHidden = discarded;
    if (!discarded)
        m_discard.stop();
    else if (!isVisible())
        m_discard.start();
}

void BrowserView::hideEvent(QHideEvent* event)
{
    QWebEngineView::hideEvent(event);
    // A hidden view marks its page invisible and the engine stops drawing it: a capture under way would
    // take its last frame.
    if (m_capturing)
        page()->setVisible(true);
    if (m_discardedWhileHidden)
        m_discard.start();
}

void BrowserView::showEvent(QShowEvent* event)
{
    // Shown, the page is made active again, and a discarded one loads anew.
    m_discard.stop();
    QWebEngineView::showEvent(event);
    if (!onScreen() && !m_capturing)
        page()->setVisible(false);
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
    RenderedView view = waitFor<RenderedView>(
        [this](std::function<void(RenderedView)> done) { renderViewLater(std::move(done)); },
        FreshFrameTimeoutMs);
    if (view.pixels.isNull())
        throw Error(QStringLiteral("无法截取网页窗格的画面：窗格没有可用的图像，本次没有截图。"));
    return view;
}

QJsonObject BrowserView::markerArgument() const
{
    return QJsonObject{{QStringLiteral("pattern"), m_markerPattern},
                       {QStringLiteral("edge"), SnapshotCutEdge},
                       {QStringLiteral("viewWidth"), width()},
                       {QStringLiteral("viewHeight"), height()},
                       {QStringLiteral("viewScale"), devicePixelRatioF()},
                       {QStringLiteral("cellLength"), MarkerCellLength},
                       {QStringLiteral("thicknessMax"), MarkerThicknessMax}};
}

void BrowserView::callScriptLater(const QString& name, const QJsonObject& argument, int timeoutMs,
                                  ScriptAnswer done)
{
    // Whichever comes first, the answer or the time limit, answers; the other finds it answered. A view
    // gone or going meanwhile answers nothing.
    auto pending = std::make_shared<ScriptAnswer>(std::move(done));
    const auto answer = [pending, open = m_open](const std::optional<QVariant>& value) {
        if (!*pending || !*open)
            return;
        const ScriptAnswer answered = std::exchange(*pending, nullptr);
        runHandler([&] { answered(value); });
    };
    page()->runJavaScript(pageScriptCall(name, argument), QWebEngineScript::ApplicationWorld,
                          [answer](const QVariant& value) { answer(value); });
    QTimer::singleShot(timeoutMs, this, [answer] { answer(std::nullopt); });
}

void BrowserView::scrollByLater(int x, int y, ScriptAnswer done)
{
    callScriptLater(QStringLiteral("scroll-by"), QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}},
                    ScriptTimeoutMs, std::move(done));
}

void BrowserView::restoreScrolledChainLater(const ScrolledChain& chain, ScriptAnswer done)
{
    if (chain.isEmpty()) {
        done(QVariant());
        return;
    }
    callScriptLater(QStringLiteral("restore-scrolled-chain"), restoreScrolledChainArgument(chain),
                    ScriptTimeoutMs, std::move(done));
}

void BrowserView::visibleTextAnswer(const QRect& area, ScriptAnswer done)
{
    callScriptLater(QStringLiteral("visible-text"), visibleTextArgument(area, zoomFactor()), ScriptTimeoutMs,
                    std::move(done));
}

void BrowserView::visibleTextLater(const QRect& area,
                                   std::function<void(std::optional<QList<ShownText>>)> done)
{
    visibleTextAnswer(area, [done = std::move(done)](const std::optional<QVariant>& answer) {
        done(answer ? shownTextFromAnswer(*answer) : std::nullopt);
    });
}

void BrowserView::renderViewLater(std::function<void(RenderedView)> done)
{
    const quint32 deadline = deadlineAfter(tickCount(), FreshFrameTimeoutMs);
    const auto remaining = [deadline] { return std::max(0, remainingUntil(deadline, tickCount())); };
    if (!page()->isVisible())
        page()->setVisible(true);
    // Until a page has loaded the engine draws nothing into the pane: its empty background is all it shows,
    // and that cannot be stale.
    if (!hasDocument()) {
        done(viewPixels(grabImage(), size(), true));
        return;
    }
    // The proof that a frame is fresh: our own script world paints a small marker into the band the
    // snapshot cuts away, and only a frame that shows it is proven. The engine commits a page's changes
    // to the screen together, so that frame also shows everything the page did before the marker came.
    // What the view holds now, to tell a marker from what the band already showed:
    const QImage before = grabImage();
    const QPointer<BrowserView> view(this);
    const auto finish = [this, before, done](const QImage& image, bool proven) {
        page()->runJavaScript(pageScriptCall(QStringLiteral("remove-marker")), QWebEngineScript::ApplicationWorld);
        done(viewPixels(image.isNull() ? before : image, size(), proven));
    };
    // Without a proof (no place for the marker, a page that does not answer, no frame with the marker in
    // time) the capture still happens: the frames the engine still draws for what happened before are let
    // in, and the newest the view holds then is taken, unproven.
    const auto unproven = [this, finish, remaining] {
        QTimer::singleShot(std::min(UnprovenSettleMs, remaining()), this,
                           guarded([this, finish] { finish(grabImage(), false); }));
    };
    // A drawn frame travels from the engine's compositor to the view; a view that is not on screen only
    // takes it in when it is grabbed: the latest frame is looked at every FreshFrameStepMs until it shows
    // the marker or time is up.
    auto look = std::make_shared<std::function<void(MarkerPlace)>>();
    *look = [this, view, self = std::weak_ptr(look), finish, remaining](MarkerPlace place) {
        const QImage image = grabImage();
        if (showsMarker(image, place, m_markerPattern) || remaining() == 0) {
            finish(image, showsMarker(image, place, m_markerPattern));
            return;
        }
        QTimer::singleShot(std::min(FreshFrameStepMs, remaining()), this, [view, look = self.lock(), place] {
            if (view)
                runHandler([&] { (*look)(place); });
        });
    };
    // Paints the marker, and once more with another pattern when the band shows the first by chance: a
    // frame would then prove nothing.
    auto paint = std::make_shared<std::function<void(bool)>>();
    *paint = [this, self = std::weak_ptr(paint), before, look, unproven, remaining](bool firstTry) {
        callScriptLater(QStringLiteral("paint-marker"), markerArgument(), std::max(1, remaining()),
                        [this, paint = self.lock(), before, look, unproven,
                         firstTry](const std::optional<QVariant>& answer) {
                            const std::optional<MarkerPlace> place =
                                answer ? markerPlace(*answer) : std::nullopt;
                            if (!place) {
                                unproven();
                                return;
                            }
                            if (!showsMarker(before, *place, m_markerPattern)) {
                                (*look)(*place);
                                return;
                            }
                            const int shown = m_markerPattern;
                            do
                                m_markerPattern = nextMarkerPattern(m_markerPattern);
                            while (m_markerPattern != shown && showsMarker(before, *place, m_markerPattern));
                            if (!firstTry || m_markerPattern == shown)
                                unproven();
                            else
                                (*paint)(false);
                        });
    };
    m_markerPattern = nextMarkerPattern(m_markerPattern);
    (*paint)(true);
}

} // namespace korvane
