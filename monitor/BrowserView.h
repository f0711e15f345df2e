#pragma once

#include "core/CapturedPage.h"
#include "monitor/ScrolledChain.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace korvane {

class CoveredPane;

// The pixels of the pane at its size in window pixels, and whether they are proven to come from a frame
// the engine drew after they were asked for.
struct RenderedView
{
    QImage pixels;
    bool proven = false;
};

// A browser pane with the few operations the program asks of it. The engine answers script requests
// asynchronously: each step is written once, answering later through a callback (the background
// watches chain them on the event loop), and the main tab's cycle waits for that same step's answer
// with a responsive wait and a time limit, raising an Error with a clear text when the page does not
// answer.
class BrowserView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);
    ~BrowserView() override;

    // Starts loading the page; the result is not looked at.
    void navigate(const QUrl& address);
    // Starts loading the page again; reloaded() tells how it went.
    void refresh();
    // Whether the page was loaded anew since the last refresh(): its load started and finished, showing
    // the page or the engine's error page. A reload that the page turned down, that the server stopped or
    // never finished, or that was stopped leaves it false.
    bool reloaded() const { return m_reload == Reload::Finished; }
    // Whether a load is under way or has not yet been reported at its end: the engine tells the end a
    // moment after the page stops loading.
    bool loading() const;
    // Stops a load still under way; the pane keeps what it shows.
    void stopLoading();
    // Why the page the pane shows did not load, in Chinese for the user: it shows the engine's error page,
    // or what the failed load left. Empty once a load succeeded; a load stopped or under way keeps it, as
    // the pane still shows the failure.
    QString loadFailure() const { return m_loadFailure; }

    // Whether any document has been loaded into the pane yet.
    bool hasDocument() const { return m_hasDocument; }

    // The body's scroll height and width; empty when the document has no body.
    std::optional<QSize> bodyScrollExtents();
    // How far the page is scrolled: x to the right, y down.
    QPoint scrollOffsets();
    void scrollBy(int x, int y);
    // The elements scrolled on their own under the centre of the view, outermost first.
    ScrolledChain scrolledChainAtCentre();
    // Scrolls the elements of the chain that the page still has back to their offsets.
    void restoreScrolledChain(const ScrolledChain& chain);

    // The text nodes that show inside area (view pixels), in reading order: top to bottom, then left to
    // right, each with its box in page pixels and its line. Nodes hidden by visibility or display, of zero
    // size, or clipped away by a scrolled or clipping container are left out; so is the rest after
    // MaxShownCharacters of text, or after MaxReadingMs of looking through the nodes in document order.
    // Empty when there is no document.
    std::optional<QList<ShownText>> visibleText(const QRect& area);
    static constexpr int MaxShownCharacters = 65536;
    static constexpr int MaxReadingMs = 250;

    // What the pane shows now, at the pane's size in window pixels, even when the pane is not on screen
    // (another tab in front, the window hidden): once a page has loaded, the first frame the engine drew
    // after the call started, proven by a marker in the band the snapshot cuts away. When no frame can be
    // proven within FreshFrameTimeoutMs (no room or no way to show the marker, a document that is not
    // HTML, a busy machine), the newest frame the view holds then, unproven. Raises an Error only when
    // the pane gives no pixels at all.
    RenderedView renderView();
    static constexpr int FreshFrameTimeoutMs = 2000;

    // The same operations without a wait, for panes that must never hold up the event loop: each answers
    // through its callback, always once, from the event loop. A script the page does not answer within
    // its time limit answers nullopt.
    using ScriptAnswer = std::function<void(const std::optional<QVariant>&)>;
    static constexpr int ScriptTimeoutMs = 5000;
    void scrollByLater(int x, int y, ScriptAnswer done);
    void restoreScrolledChainLater(const ScrolledChain& chain, ScriptAnswer done);
    void visibleTextLater(const QRect& area, std::function<void(std::optional<QList<ShownText>>)> done);
    // As renderView(); pixels are null when the pane gave none.
    void renderViewLater(std::function<void(RenderedView)> done);

    // Moves the pane to a profile of its own that keeps nothing on disk: the monitor pane's profile holds
    // the user's logins, which no other page may reach.
    void useSeparateProfile();

    // While a capture is under way the page is drawn and its scripts run at full pace, on screen or not.
    // Otherwise a pane nobody sees (another tab in front, the window in the tray or covered whole by other
    // windows, a pane never put on screen) has its page hidden, and the engine draws none of its frames.
    void setCapturing(bool capturing);
    // A pane the user only looks at now and then: hidden for DiscardAfterMs (another tab in front, the
    // window in the tray), its page gives its renderer back; shown again, it loads the page anew.
    void setDiscardedWhileHidden(bool discarded);
    static constexpr int DiscardAfterMs = 60000;
    // Tests shorten it.
    void setDiscardAfterMs(int ms) { m_discard.setInterval(ms); }

signals:
    // Every finished load of the page or a frame, a failed one included.
    void documentComplete();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Pause between two looks for a fresh frame.
    static constexpr int FreshFrameStepMs = 4;
    // Without a marker, how long the frames still on their way are let in before the capture.
    static constexpr int UnprovenSettleMs = 250;

    // A renderer that dies this soon after the page was last loaded again waits before the next load.
    static constexpr int RevivalSettleMs = 10000;
    static constexpr int FirstRevivalPauseMs = 1000;
    static constexpr int LongestRevivalPauseMs = 60000;

    static QWebEngineProfile* sharedProfile();
    static QWebEngineProfile* separateProfile();
    void setUpPage(QWebEngineProfile* profile);

    void reviveRenderer();
    bool onScreen() const;

    // Waits with a responsive wait for the answer step gives, at most limitMs and a margin.
    template <typename Answer>
    Answer waitFor(const std::function<void(std::function<void(Answer)>)>& step, int limitMs);
    static constexpr int WaitMarginMs = 1000;
    // Runs the page script resources/scripts/<name>.js on argument and answers what it answered.
    QVariant callScript(const QString& name, const QJsonObject& argument = {},
                        int timeoutMs = ScriptTimeoutMs);
    void visibleTextAnswer(const QRect& area, ScriptAnswer done);
    void callScriptLater(const QString& name, const QJsonObject& argument, int timeoutMs, ScriptAnswer done);
    QImage grabImage();
    // The marker's argument for paint-marker.js, with the next pattern.
    QJsonObject markerArgument() const;

    void followLoading(const QWebEngineLoadingInfo& loading);

    // False from the start of the view's destruction on. Its page, destroyed after it, answers the scripts
    // still pending with nothing, and those answers must reach nobody: their callers are going too.
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
    // The page this view made, which it deletes when it makes another.
    QWebEnginePage* m_page = nullptr;
    // Ended: the reload stopped or failed without a page to show.
    enum class Reload { Asked, Started, Finished, Ended };
    Reload m_reload = Reload::Finished;
    bool m_hasDocument = false;
    QString m_loadFailure;
    CoveredPane* m_coveredPane = nullptr;
    bool m_capturing = false;
    bool m_discardedWhileHidden = false;
    QTimer m_discard;
    // The pattern the last capture's marker showed.
    int m_markerPattern = 0;
    QTimer m_revival;
    QElapsedTimer m_lastRevival;
    int m_revivalPauseMs = 0;
};

} // namespace korvane
