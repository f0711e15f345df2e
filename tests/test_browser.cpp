/*
 * Exercises BrowserView against pages served by a local HttpServer. The covered behaviour is
 * reading the body's scroll extents and scrolling, reading script answers by field name, rendering
 * whether or not the view is on screen, keeping a session cookie across two runs of a separate
 * program, reviving a renderer that keeps dying, and discarding a hidden view. initTestCase starts
 * the server and registers the fixed pages once. Tests that need other pages add them to the same
 * server, which outlives every test. Each test builds its own view and waits for its load before
 * checking it.
 */
#include "monitor/BrowserView.h"
#include "monitor/PageScript.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MonitorPane.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <signal.h>

using namespace korvane;
using namespace korvane::test;

namespace {
// Builds a response that carries only the given HTML; every other field keeps its default.
HttpResponse page(const QByteArray& html)
{
    HttpResponse response;
    response.body = html;
    return response;
}

// Larger than the 400 × 300 view both ways, so the body can scroll in both directions; with a body
// margin of 0 the extents are exactly 2000 × 3000.
const QByteArray LargePage = "<div style='width:2000px;height:3000px;background:#ddeeff'></div>";

// For a 400 × 300 render this reads (200, 150); the pages checked are a single colour there.
QRgb centrePixel(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}
} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsExtentsAndScrollsInBothDocumentModes_data();
    void readsExtentsAndScrollsInBothDocumentModes();
    void documentWithoutBodyHasNoExtents();
    void scriptAnswersAreReadByFieldName_data();
    void scriptAnswersAreReadByFieldName();
    void renderShowsThePageAsItIsNow_data();
    void renderShowsThePageAsItIsNow();
    void sessionLoginSurvivesARestart();
    void renderSeesThroughFiltersOfTheWholePage_data();
    void renderSeesThroughFiltersOfTheWholePage();
    void rendererDyingOnEveryLoadIsRevivedWithGrowingPauses();
    void hiddenPaneGivesItsRendererBackAndLoadsAnewWhenShown();

private:
    // Started once in initTestCase; pages registered by one test stay registered for the tests
    // after it.
    HttpServer m_server;
};

void TestBrowser::initTestCase()
{
    QVERIFY(m_server.listen());
    // The same block with and without a doctype: the doctype gives standards mode, and its absence
    // gives quirks mode, where the body rather than the root element scrolls.
    m_server.setPage("/standards",
                     page("<!DOCTYPE html><html><body style='margin:0'>" + LargePage + "</body></html>"));
    m_server.setPage("/quirks", page("<html><body style='margin:0'>" + LargePage + "</body></html>"));
    // An empty red body, so a render's centre pixel shows the page background.
    m_server.setPage("/colour",
                     page("<!DOCTYPE html><html><body style='margin:0;background:#ff0000'></body></html>"));
    HttpResponse text;
    text.contentType = "text/plain";
    text.body = "plain text";
    m_server.setPage("/text", text);
}

void TestBrowser::readsExtentsAndScrollsInBothDocumentModes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("standards mode") << "/standards";
    QTest::newRow("quirks mode, the body scrolls") << "/quirks";
}

void TestBrowser::readsExtentsAndScrollsInBothDocumentModes()
{
    QFETCH(QString, path);
    BrowserView view;
    view.resize(400, 300);
    view.show();
    // No load has been started yet, so there is no document.
    QVERIFY(!view.hasDocument());
    QVERIFY(waitForLoad(view, m_server.url(path)));
    QVERIFY(view.hasDocument());

    const std::optional<QSize> extents = view.bodyScrollExtents();
    QVERIFY(extents);
    QCOMPARE(extents->width(), 2000);
    QCOMPARE(extents->height(), 3000);
    QCOMPARE(view.scrollOffsets(), QPoint(0, 0));

    view.scrollBy(120, 340);
    QCOMPARE(view.scrollOffsets(), QPoint(120, 340));
    // Scrolling past the origin is clamped: from (120, 340), a move of −5000 each way ends at (0,
    // 0), never at a negative offset.
    view.scrollBy(-5000, -5000);
    QCOMPARE(view.scrollOffsets(), QPoint(0, 0));
}

void TestBrowser::documentWithoutBodyHasNoExtents()
{
    BrowserView view;
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/colour")));
    // The page has a body at first, so the later empty answer comes from the removal alone.
    QVERIFY(view.bodyScrollExtents());
    view.page()->runJavaScript("document.documentElement.removeChild(document.body)");
    // runJavaScript returns before the script runs, so the check is retried until the body is
    // gone.
    QTRY_VERIFY(!view.bodyScrollExtents());
}

void TestBrowser::scriptAnswersAreReadByFieldName_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("read");
    // As the engine hands over a script's objects and arrays.
    QTest::newRow("number") << QVariant(QVariantMap{{"top", 250.0}, {"left", 12.5}}) << true;
    QTest::newRow("integer") << QVariant(QVariantMap{{"left", 12}}) << true;
    QTest::newRow("missing") << QVariant(QVariantMap{{"top", 250.0}}) << false;
    QTest::newRow("null") << QVariant(QVariantMap{{"left", QVariant()}}) << false;
    QTest::newRow("text of a number") << QVariant(QVariantMap{{"left", "12"}}) << false;
    QTest::newRow("positional answer") << QVariant(QVariantList{12.5, 250.0}) << false;
    QTest::newRow("no answer") << QVariant() << false;
}

void TestBrowser::scriptAnswersAreReadByFieldName()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, read);
    // The field must be read by name and only as a number: a double or an integer counts, while a
    // missing field, a null, digits as text, a positional array and an invalid QVariant give
    // nothing.
    const std::optional<double> left = numberField(answer, "left");
    QCOMPARE(left.has_value(), read);
    // A value that was read equals the field converted to double, so the integer 12 compares as
    // 12.0.
    if (left)
        QCOMPARE(*left, answer.toMap().value("left").toDouble());
}

void TestBrowser::renderShowsThePageAsItIsNow_data()
{
    QTest::addColumn<QString>("whileHidden");
    QTest::newRow("pane on screen") << "";
    QTest::newRow("another tab in front") << "tab";
    QTest::newRow("window hidden") << "window";
}

void TestBrowser::renderShowsThePageAsItIsNow()
{
    QFETCH(QString, whileHidden);
    TabbedMonitorPane pane;
    BrowserView* view = &pane.view();
    QVERIFY(waitForLoad(*view, m_server.url("/colour")));

    // Rendered while on screen: the image has the view's size and a red centre.
    const QImage before = view->renderView().pixels;
    QCOMPARE(before.size(), view->size());
    QCOMPARE(centrePixel(before), qRgb(255, 0, 0));

    // The pause lets the change of visibility take effect before the page is changed.
    pane.takeOffScreen(whileHidden);
    QTest::qWait(100);
    // The script is sent without waiting. The render that follows must still show green, not the
    // last frame drawn while the pane was on screen.
    view->page()->runJavaScript("document.body.style.background = '#00ff00'");

    const QImage after = view->renderView().pixels;
    QCOMPARE(after.size(), view->size());
    QCOMPARE(centrePixel(after), qRgb(0, 255, 0));
}

void TestBrowser::sessionLoginSurvivesARestart()
{
    // A login that keeps no expiry date: the cookie lives for the session only.
    HttpResponse login = page("<html><body>signed in</body></html>");
    // Neither Expires nor Max-Age is given, so this is a session cookie, which the second run must
    // still send.
    login.headers.append({QByteArray("Set-Cookie"), QByteArray("session=k7q2; Path=/; HttpOnly")});
    m_server.setPage("/login", login);
    QByteArray cookieSent;
    // Keeps the Cookie header of the earnings request, matching the name regardless of case.
    m_server.setHandler("/earnings", [&](const HttpRequest& request) {
        for (const auto& [name, value] : request.headers) {
            if (name.compare("Cookie", Qt::CaseInsensitive) == 0)
                cookieSent = value;
        }
        return page("<html><body>earnings</body></html>");
    });

    // The program runs twice on a profile of its own, apart from this test's.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the XDG data, cache and config folders into the temporary directory, so both runs
    // share one profile of their own.
    for (const char* folder : {"DATA", "CACHE", "CONFIG"})
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(folder), home.filePath(folder));
    // The first run receives the cookie from the login page; the second, a new process, requests
    // the earnings page.
    for (const QString& path : {QStringLiteral("/login"), QStringLiteral("/earnings")}) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(KORVANE_OPEN_PAGE), {m_server.url(path)});
        QVERIFY(program.waitForStarted());
        // The server answers on this event loop, so the wait keeps it running.
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 60000);
        // Each run must end by itself with exit code 0.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
    // Exactly one earnings request, carrying the cookie's name and value without its attributes.
    QCOMPARE(m_server.hitCount("/earnings"), 1);
    QCOMPARE(cookieSent, QByteArray("session=k7q2"));
}

void TestBrowser::renderSeesThroughFiltersOfTheWholePage_data()
{
    QTest::addColumn<QString>("filter");
    // What the view shows of a white page, then of a black one.
    QTest::addColumn<QRgb>("shownBefore");
    QTest::addColumn<QRgb>("shownAfter");
    // Grayscale leaves white and black unchanged; invert followed by a 180° hue rotation turns
    // white into black and black into white.
    QTest::newRow("grey, for a day of mourning") << "grayscale(100%)" << qRgb(255, 255, 255) << qRgb(0, 0, 0);
    QTest::newRow("inverted, for a dark look")
        << "invert(1) hue-rotate(180deg)" << qRgb(0, 0, 0) << qRgb(255, 255, 255);
}

void TestBrowser::renderSeesThroughFiltersOfTheWholePage()
{
    QFETCH(QString, filter);
    QFETCH(QRgb, shownBefore);
    QFETCH(QRgb, shownAfter);
    // Registered again for each row, so the filter on the root element is that row's own.
    m_server.setPage("/filtered", page(QStringLiteral("<!DOCTYPE html><html style='filter:%1'>"
                                                      "<body style='margin:0;background:#fff'></body></html>")
                                           .arg(filter)
                                           .toUtf8()));
    BrowserView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/filtered")));
    QCOMPARE(centrePixel(view.renderView().pixels), shownBefore);

    // The render taken straight after the script must show the new black background through the
    // same filter.
    view.page()->runJavaScript("document.body.style.background = '#000'");
    QCOMPARE(centrePixel(view.renderView().pixels), shownAfter);
}

void TestBrowser::hiddenPaneGivesItsRendererBackAndLoadsAnewWhenShown()
{
    m_server.setPage("/news", page("<html><body>news</body></html>"));
    BrowserView view;
    // A profile of its own: no other view's page shares its renderer.
    view.useSeparateProfile();
    // Discarded after 100 ms hidden, well within the 5 s waits below.
    view.setDiscardedWhileHidden(true);
    view.setDiscardAfterMs(100);
    view.resize(300, 200);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/news")));
    // Kept so that, after the discard, the test can check that this process no longer exists.
    const qint64 renderer = view.page()->renderProcessPid();
    QVERIFY(renderer > 0);

    view.hide();
    // Waits for the discard. The next check sends signal 0, which delivers nothing and only tests
    // whether the old renderer process still exists.
    QTRY_VERIFY_WITH_TIMEOUT(view.page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded,
                             5000);
    // The renderer is gone, and nothing loaded the page again behind the user's back.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(renderer), 0) != 0, 5000);
    QCOMPARE(m_server.hitCount("/news"), 1);

    view.show();
    // Showing the view again loads the page afresh, as the second request shows; the view is then
    // active at the same address with a live renderer.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.hitCount("/news") == 2 && !view.page()->isLoading(), 10000);
    QCOMPARE(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    QCOMPARE(view.url(), QUrl(m_server.url("/news")));
    QVERIFY(view.page()->renderProcessPid() > 0);
}

KORVANE_TEST_MAIN(TestBrowser)
// A page whose renderer dies on every load (here: killed as soon as it has loaded) must not be loaded
// again and again without pause: the first death is revived at once, each death soon after a revival
// waits longer than the one before.
void TestBrowser::rendererDyingOnEveryLoadIsRevivedWithGrowingPauses()
{
    m_server.setPage("/dying", page("<html><body>dying</body></html>"));
    BrowserView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/dying")));

    QList<qint64> pausesMs;
    // Before each kill the revived renderer must be up and its load finished, so that every death
    // follows a load.
    for (int death = 0; death < 3; ++death) {
        QTRY_VERIFY_WITH_TIMEOUT(view.page()->renderProcessPid() > 0 && !view.page()->isLoading(), 10000);
        // The pause runs from the kill until the server sees the next request of the page.
        const int loads = m_server.hitCount("/dying");
        QElapsedTimer sinceDeath;
        sinceDeath.start();
        // SIGKILL ends the renderer without any chance to shut down, as a crash would.
        QCOMPARE(::kill(pid_t(view.page()->renderProcessPid()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.hitCount("/dying") > loads, 20000);
        // pausesMs.at(0) belongs to the first death, which is revived at once, so only entries 1
        // and 2 are given lower bounds.
        pausesMs.append(sinceDeath.elapsed());
    }
    // Lower bounds only: a busy machine may take longer, never shorter.
    QVERIFY2(pausesMs.at(1) >= 900,
             qPrintable(QStringLiteral("second revival after %1 ms").arg(pausesMs.at(1))));
    QVERIFY2(pausesMs.at(2) >= 1900,
             qPrintable(QStringLiteral("third revival after %1 ms").arg(pausesMs.at(2))));
}

#include "test_browser.moc"
