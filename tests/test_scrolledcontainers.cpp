// Pages whose figures scroll inside elements of their own (app-shell dashboards), saved through the real
// main window and captured by the real monitoring cycle, against pages served on loopback.

#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "core/Handlers.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/ScrolledChain.h"
#include "popup/TForm2.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QFile>

#include <limits>

using namespace korvane;
using namespace korvane::test;

namespace {

// Every load of a page with figures gets the next colour, so a capture tells which load it shows.
const QList<QRgb> FigureColours = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 0, 255)};
// The top strip of a top-level page's containers, and of a framed page's.
const QRgb PageHeader = qRgb(64, 64, 64);
const QRgb FrameHeader = qRgb(192, 192, 192);
const QRgb Background = qRgb(255, 255, 255);

// Where the user scrolls every container (and the document, where it scrolls): the place framed.
const QPoint Framed(600, 1200);

// The name of the known colour nearest to a pixel, so that a failure says what the capture shows.
QString colourName(QRgb pixel)
{
    QList<QPair<QString, QRgb>> known = {
        {"page header", PageHeader}, {"frame header", FrameHeader}, {"background", Background}};
    for (int i = 0; i < FigureColours.size(); ++i)
        known.append({QStringLiteral("figures of load %1 mod 4").arg(i), FigureColours.at(i)});
    QString nearest;
    int nearestDistance = std::numeric_limits<int>::max();
    for (const auto& [name, colour] : known) {
        const int distance = qAbs(qRed(pixel) - qRed(colour)) + qAbs(qGreen(pixel) - qGreen(colour)) +
                             qAbs(qBlue(pixel) - qBlue(colour));
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = name;
        }
    }
    return nearest;
}

QString css(QRgb colour)
{
    return QColor(colour).name();
}

// An element that scrolls on its own: a header strip at its top, `inside` at the framed place.
QString scroller(const QString& id, QRgb header, const QString& inside)
{
    return QStringLiteral("<div class='scroller' id='%1' style='overflow:auto;width:100%;height:100%'>"
                          "<div style='position:relative;width:4000px;height:4000px;background:%2'>"
                          "<div style='position:absolute;left:0;top:0;width:4000px;height:200px;"
                          "background:%3'></div>"
                          "<div style='position:absolute;left:%4px;top:%5px;width:1000px;height:600px'>"
                          "%6</div></div></div>")
        .arg(id.toHtmlEscaped(), css(Background), css(header))
        .arg(Framed.x())
        .arg(Framed.y())
        .arg(inside);
}

QString figures(QRgb colour)
{
    return QStringLiteral("<div style='width:100%;height:100%;background:%1'></div>").arg(css(colour));
}

QString frame(const QString& address)
{
    return QStringLiteral("<iframe src='%1' style='border:0;display:block;width:100%;height:100%'></iframe>")
        .arg(address);
}

// The user's scrolling, sent as a message so that it also reaches frames of another origin: the
// document, every container and every frame go to the framed place.
const QString UserScroll =
    QStringLiteral("<script>addEventListener('message', function() {"
                   "  scrollTo(%1, %2);"
                   "  document.querySelectorAll('.scroller').forEach(function(s) { s.scrollTo(%1, %2); });"
                   "  for (var i = 0; i < frames.length; i++) frames[i].postMessage('scroll', '*');"
                   "});</script>")
        .arg(Framed.x())
        .arg(Framed.y());

// html and body stand still; what is inside them scrolls.
QByteArray appShell(const QString& content)
{
    return ("<!DOCTYPE html><html><head><style>html, body { margin: 0; overflow: hidden; height: 100% }"
            "</style></head><body>" +
            content + UserScroll + "</body></html>")
        .toUtf8();
}

// The document scrolls: the framed place lies in the page itself.
QByteArray documentPage(const QString& atFramedPlace)
{
    return QStringLiteral("<!DOCTYPE html><html><body style='margin:0'>"
                          "<div style='position:relative;width:4000px;height:4000px'>"
                          "<div style='position:absolute;left:%1px;top:%2px;width:1000px;height:600px'>%3"
                          "</div></div>%4</body></html>")
        .arg(Framed.x())
        .arg(Framed.y())
        .arg(atFramedPlace, UserScroll)
        .toUtf8();
}

HttpResponse html(const QByteArray& body)
{
    HttpResponse response;
    response.body = body;
    return response;
}

} // namespace

class TestScrolledContainers : public QObject
{
    Q_OBJECT
private slots:
    void answerThatIsNoChainIsRefused_data();
    void answerThatIsNoChainIsRefused();

    void initTestCase();
    void cleanupTestCase();
    void captureComesBackToTheFramedPlace_data();
    void captureComesBackToTheFramedPlace();
    void resetAndOpenForgetTheChainStopKeepsIt_data();
    void resetAndOpenForgetTheChainStopKeepsIt();

private:
    bool openAndFrame(const QString& path);
    QRgb nextFigureColour() { return FigureColours.at(m_figureLoads++ % FigureColours.size()); }
    QRgb latestFigureColour() const { return FigureColours.at((m_figureLoads - 1) % FigureColours.size()); }
    QRgb viewCentre()
    {
        return m_form->WebBrowser1->renderView().pixels.pixel(m_form->WebBrowser1->rect().center());
    }

    HttpServer m_server;
    // Another port is another origin: its frames are out of the page's reach.
    HttpServer m_otherOrigin;
    std::unique_ptr<WorkingDirectory> m_workDir;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
    std::unique_ptr<ProgramWindows> m_windows;
    TForm1* m_form = nullptr;
    int m_figureLoads = 0;
    int m_loads = 0;
    bool m_layoutChanged = false;
};

void TestScrolledContainers::answerThatIsNoChainIsRefused_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("isChain");
    // As the engine hands over the script's objects and arrays.
    const QVariantMap element = {{"steps", QVariantList{QVariantList{"#main", ":root > body:nth-child(2)"}}},
                                 {"left", 600},
                                 {"top", 1200}};
    QTest::newRow("the script failed") << QVariant() << false;
    QTest::newRow("nothing scrolled") << QVariant(QVariantList()) << true;
    QTest::newRow("one element") << QVariant(QVariantList{element}) << true;
    QVariantMap noSteps = element;
    noSteps.remove("steps");
    QTest::newRow("an element without steps") << QVariant(QVariantList{element, noSteps}) << false;
    QVariantMap emptyStep = element;
    emptyStep["steps"] = QVariantList{QVariantList{"iframe:nth-child(1)"}, QVariantList()};
    QTest::newRow("a step without selectors") << QVariant(QVariantList{emptyStep}) << false;
}

void TestScrolledContainers::answerThatIsNoChainIsRefused()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, isChain);
    const std::optional<ScrolledChain> chain = scrolledChainFromAnswer(answer);
    QCOMPARE(chain.has_value(), isChain);
    if (chain) {
        QCOMPARE(chain->size(), answer.toList().size());
        for (const ScrolledElement& element : *chain)
            QCOMPARE(element, (ScrolledElement{{{"#main", ":root > body:nth-child(2)"}}, Framed}));
    }
}

void TestScrolledContainers::initTestCase()
{
    QVERIFY(m_server.listen());
    QVERIFY(m_otherOrigin.listen());
    setSiteHost(m_server.hostAndPort());

    m_server.setHandler(
        "/document", [this](const HttpRequest&) { return html(documentPage(figures(nextFigureColour()))); });
    m_server.setHandler("/container", [this](const HttpRequest&) {
        return html(appShell(scroller("main", PageHeader, figures(nextFigureColour()))));
    });
    // An id with quotes and a backslash, which the selectors carry escaped.
    m_server.setHandler("/nested", [this](const HttpRequest&) {
        return html(appShell(scroller("main", PageHeader,
                                      scroller(R"(inner "1"\)", FrameHeader, figures(nextFigureColour())))));
    });
    m_server.setHandler("/changing-id", [this](const HttpRequest&) {
        return html(appShell(
            scroller(QStringLiteral("main-%1").arg(++m_loads), PageHeader, figures(nextFigureColour()))));
    });
    const auto framed = [this](const HttpRequest&) {
        return html(appShell(scroller("main", FrameHeader, figures(nextFigureColour()))));
    };
    m_server.setHandler("/framed", framed);
    m_otherOrigin.setHandler("/framed", framed);
    m_server.setPage("/same-origin-frame",
                     html(appShell(scroller("main", PageHeader, frame(m_server.url("/framed"))))));
    m_server.setPage("/cross-origin-frame",
                     html(appShell(scroller("main", PageHeader, frame(m_otherOrigin.url("/framed"))))));
    // After Save the layout changes: the container is gone, the figures lie in the document.
    m_server.setHandler("/changing-layout", [this](const HttpRequest&) {
        const QRgb colour = nextFigureColour();
        if (m_layoutChanged)
            return html(documentPage(figures(colour)));
        return html(documentPage(scroller("panel", PageHeader, figures(colour))));
    });

    m_workDir = std::make_unique<WorkingDirectory>();
    QVERIFY(m_workDir->isValid());
    m_boxes = std::make_unique<MessageBoxWatcher>();
    m_windows = std::make_unique<ProgramWindows>();
    m_form = &m_windows->form();
    useShortCycle(*m_form, 1000);
}

void TestScrolledContainers::cleanupTestCase()
{
    m_windows.reset();
    m_workDir.reset();
}

// Opens the page through Open and scrolls it as the user would, until the view shows the figures.
bool TestScrolledContainers::openAndFrame(const QString& path)
{
    click(m_form->Button5);
    m_form->Edit3->setText(m_server.url(path));
    click(m_form->Button1);
    if (!waitInEventLoop([this] { return m_form->State.PageLoaded == 1; }, 10000))
        return false;
    m_form->WebBrowser1->page()->runJavaScript("postMessage('scroll', '*')");
    // A frame of another origin loads and scrolls in a process of its own: the view tells when it has.
    return waitInEventLoop([this] { return colourName(viewCentre()) == colourName(latestFigureColour()); },
                           10000);
}

void TestScrolledContainers::captureComesBackToTheFramedPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPoint>("documentOffset");
    QTest::addColumn<int>("chainLength");
    QTest::addColumn<bool>("captureShowsFigures"); // else the framed page at its top

    QTest::newRow("the document scrolls") << "/document" << Framed << 0 << true;
    QTest::newRow("app shell, a container scrolls") << "/container" << QPoint() << 1 << true;
    QTest::newRow("two nested containers") << "/nested" << QPoint() << 2 << true;
    QTest::newRow("container id changes with every load") << "/changing-id" << QPoint() << 1 << true;
    QTest::newRow("container in a frame of the same origin") << "/same-origin-frame" << QPoint() << 2 << true;
    QTest::newRow("container in a frame of another origin, out of reach")
        << "/cross-origin-frame" << QPoint() << 1 << false;
    QTest::newRow("layout changed after Save, container gone") << "/changing-layout" << Framed << 1 << true;
}

void TestScrolledContainers::captureComesBackToTheFramedPlace()
{
    QFETCH(QString, path);
    QFETCH(QPoint, documentOffset);
    QFETCH(int, chainLength);
    QFETCH(bool, captureShowsFigures);
    m_layoutChanged = false;
    QVERIFY(openAndFrame(path));
    m_boxes->clear();

    click(m_form->Button4);
    QCOMPARE(m_boxes->texts(), QStringList());
    QCOMPARE(m_form->Edit1->text(), QString::number(documentOffset.y()));
    QCOMPARE(m_form->Edit2->text(), QString::number(documentOffset.x()));
    QCOMPARE(m_form->State.ScrolledElements.size(), chainLength);
    for (const ScrolledElement& element : m_form->State.ScrolledElements)
        QCOMPARE(element.offset, Framed);

    m_layoutChanged = path == "/changing-layout";
    const int loadsBefore = m_figureLoads;
    runHandler([this] { m_form->Cycle->Timer1Timer(); });

    QCOMPARE(m_boxes->texts(), QStringList());
    QCOMPARE(m_figureLoads, loadsBefore + 1);
    QFile file("tupian/" + m_form->State.CaptureStamp + ".jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<JpegFacts> snapshot = inspectJpeg(file.readAll());
    QVERIFY(snapshot);
    QCOMPARE(colourName(snapshot->pixels.pixel(snapshot->pixels.rect().center())),
             colourName(captureShowsFigures ? latestFigureColour() : FrameHeader));
    QVERIFY(m_windows->popup().isVisible());
}

void TestScrolledContainers::resetAndOpenForgetTheChainStopKeepsIt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("kept");
    QTest::newRow("Reset coordinates") << "Reset" << false;
    QTest::newRow("Open") << "Open" << false;
    QTest::newRow("Stop") << "Stop" << true;
}

void TestScrolledContainers::resetAndOpenForgetTheChainStopKeepsIt()
{
    QFETCH(QString, action);
    QFETCH(bool, kept);
    QVERIFY(openAndFrame("/container"));
    click(m_form->Button4);
    const ScrolledChain saved = m_form->State.ScrolledElements;
    QCOMPARE(saved.size(), 1);

    click(action == "Reset" ? m_form->Button5 : action == "Open" ? m_form->Button1 : m_form->Button3);
    QCOMPARE(m_form->State.ScrolledElements, kept ? saved : ScrolledChain());
}

KORVANE_TEST_MAIN(TestScrolledContainers)
#include "test_scrolledcontainers.moc"
