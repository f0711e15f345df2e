#include "core/Handlers.h"
#include "core/JpegEncoder.h"
#include "monitor/BrowserView.h"
#include "monitor/Snapshot.h"
#include "tests/support/EventWait.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorPane.h"
#include "tests/support/Pixels.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QQuickWidget>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {
// A JPEG of the pane moves each channel by up to 60.
constexpr int WithinSixty = 61;
HttpResponse page(const QByteArray& html)
{
    HttpResponse response;
    response.body = html;
    return response;
}

// A red block at the top-left; a black band just left of and above the last 17 columns and rows; blue
// and green filling exactly those columns and rows.
const QByteArray BlocksPage = "<!DOCTYPE html><html><body style='margin:0;overflow:hidden;background:#fff'>"
                              "<div style='position:absolute;left:0;top:0;width:120px;height:80px;"
                              "background:#f00'></div>"
                              "<div style='position:absolute;right:17px;top:0;width:2px;height:100%;"
                              "background:#000'></div>"
                              "<div style='position:absolute;left:0;bottom:17px;width:100%;height:2px;"
                              "background:#000'></div>"
                              "<div style='position:absolute;right:0;top:0;width:17px;height:100%;"
                              "background:#00f'></div>"
                              "<div style='position:absolute;left:0;bottom:0;width:100%;height:17px;"
                              "background:#0f0'></div>"
                              "</body></html>";

// Figures on a page that can be told to draw slowly, as a heavy page on a busy machine would: each frame then
// keeps the page busy for 600 ms before it can be drawn, up to the first frame with new figures.
const QByteArray SlowFiguresPage =
    "<!DOCTYPE html><html><body style='margin:0;background:#fff'>"
    "<div id='figures' style='font:bold 40px sans-serif;padding:20px'>1234.56</div><script>"
    "var slow = false, changed = false;"
    "function frame() {"
    "  if (slow) {"
    "    var end = Date.now() + 600;"
    "    while (Date.now() < end) {}"
    "    slow = !changed;"
    "  }"
    "  requestAnimationFrame(frame);"
    "}"
    "requestAnimationFrame(frame);"
    "function drawSlowly() { slow = true; }"
    "function setFigures(text) {"
    "  document.getElementById('figures').textContent = text;"
    "  changed = true;"
    "}</script></body></html>";

QByteArray colourPage(const QByteArray& colour)
{
    return "<!DOCTYPE html><html><body style='margin:0;background:" + colour + "'></body></html>";
}

// The answer of a script in the page's own world.
QVariant runScript(BrowserView& view, const QString& script)
{
    std::optional<QVariant> answer;
    view.page()->runJavaScript(script, [&](const QVariant& value) { answer = value; });
    return waitInEventLoop([&] { return answer.has_value(); }, 5000) ? *answer : QVariant();
}

std::optional<JpegFacts> inspectFile(const QString& fileName)
{
    return inspectJpeg(readFile(fileName));
}

// Close to a colour despite JPEG's losses.
int countNear(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixel(x, y), colour, WithinSixty) ? 1 : 0;
    return count;
}

// Where a run of `colour` starting at `from` ends, walking by `step`.
int endOfRun(const QImage& image, QPoint from, QPoint step, QRgb colour)
{
    QPoint at = from;
    while (image.rect().contains(at) && near(image.pixel(at), colour, WithinSixty))
        at += step;
    return step.x() ? at.x() : at.y();
}

// Root writes into any folder whatever its mode; the immutable attribute holds for root too. Both are
// taken back when this goes, so the folder can be removed.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString& path) : m_path(path)
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        if (!acceptsNewFiles())
            return;
        const int folder = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (folder >= 0 && ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (folder >= 0)
            ::close(folder);
    }

    ~ReadOnlyFolder()
    {
        if (m_immutable) {
            const int folder = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
            }
            ::close(folder);
        }
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool acceptsNewFiles() const
    {
        QFile probe(m_path + "/probe");
        if (!probe.open(QIODevice::WriteOnly))
            return false;
        probe.remove();
        return true;
    }

private:
    QString m_path;
    bool m_immutable = false;
};
} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writesTheTopLeftOfTheViewEnlargedAsBaselineJpeg();
    void fileIsLibjpegsOwnForTheSamePixels();
    void showsFiguresChangedRightBefore_data();
    void showsFiguresChangedRightBefore();
    void stoppedRendererGivesAnUnprovenSnapshotWithinTheBound();
    void aViewGoingAnswersNoReadStillPending();
    void proofOfFreshnessNeverShows_data();
    void proofOfFreshnessNeverShows();
    void aBandShowingTheMarkerByChanceStillProves_data();
    void aBandShowingTheMarkerByChanceStillProves();
    void failureLeavesNoFileAndShowsNothing_data();
    void failureLeavesNoFileAndShowsNothing();
    void encoderRefusalIsAnErrorNotAnExit();

private:
    HttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSnapshot::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage("/blocks", page(BlocksPage));
    m_server.setPage("/red", page(colourPage("#ff0000")));
    m_server.setPage("/slow-figures", page(SlowFiguresPage));
}

void TestSnapshot::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSnapshot::cleanup()
{
    m_folder.reset();
}

void TestSnapshot::writesTheTopLeftOfTheViewEnlargedAsBaselineJpeg()
{
    const int width = 300;
    const int height = 200;
    BrowserView view;
    view.resize(width, height);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/blocks")));
    QCOMPARE(view.size(), QSize(width, height));

    const QString fileName = m_folder->filePath("snapshot.jpg");
    SaveBrowserSnapshot(&view, fileName, height, width, height, width);

    const QByteArray stream = readFile(fileName);
    const std::optional<JpegFacts> facts = inspectJpeg(stream);
    QVERIFY(facts);
    QCOMPARE(facts->width, width);
    QCOMPARE(facts->height, height);
    QCOMPARE(facts->components, 3);
    QVERIFY(facts->baseline);
    QVERIFY(!facts->progressive);
    const std::optional<JpegFacts> reference =
        inspectJpeg(referenceJpeg(QImage(8, 8, QImage::Format_RGB888), 90));
    QVERIFY(reference);
    QCOMPARE(facts->quantTables, reference->quantTables);

    // The 120 x 80 block, enlarged by W / (W - 17) and H / (H - 17).
    const QImage& picture = facts->pixels;
    const QRgb red = qRgb(255, 0, 0);
    const int blockRight = endOfRun(picture, QPoint(0, 40), QPoint(1, 0), red);
    const int blockBottom = endOfRun(picture, QPoint(60, 0), QPoint(0, 1), red);
    QVERIFY2(qAbs(blockRight - 120 * width / (width - 17)) <= 1, qPrintable(QString::number(blockRight)));
    QVERIFY2(qAbs(blockBottom - 80 * height / (height - 17)) <= 1, qPrintable(QString::number(blockBottom)));

    // The view's last 17 columns and rows are gone; what lies just before them reaches the picture's edges.
    QCOMPARE(countNear(picture, qRgb(0, 0, 255)), 0);
    QCOMPARE(countNear(picture, qRgb(0, 255, 0)), 0);
    QVERIFY(near(picture.pixel(width - 1, height / 2), qRgb(0, 0, 0), WithinSixty));
    QVERIFY(near(picture.pixel(width / 2, height - 1), qRgb(0, 0, 0), WithinSixty));
}

void TestSnapshot::fileIsLibjpegsOwnForTheSamePixels()
{
    // With the picture as large as what is kept of the view, no pixel is stretched: the file must be what
    // libjpeg makes of the view's top-left part.
    const int width = 203;
    const int height = 141;
    QImage view(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            view.setPixel(x, y, random.generate() | 0xff000000u);
    QPainter(&view).drawText(10, 30, QStringLiteral("1234.56"));

    const QString fileName = m_folder->filePath("snapshot.jpg");
    writeSnapshotFile(view, fileName, height, width, height - SnapshotCutEdge, width - SnapshotCutEdge);

    const QImage kept = view.copy(0, 0, width - SnapshotCutEdge, height - SnapshotCutEdge);
    QVERIFY(readFile(fileName) == referenceJpeg(kept, 90));
}

void TestSnapshot::showsFiguresChangedRightBefore_data()
{
    QTest::addColumn<QString>("offScreen");
    QTest::newRow("pane on screen") << "";
    QTest::newRow("another tab in front") << "tab";
    QTest::newRow("window hidden") << "window";
}

void TestSnapshot::showsFiguresChangedRightBefore()
{
    QFETCH(QString, offScreen);
    TabbedMonitorPane pane;
    BrowserView* view = &pane.view();
    QVERIFY(waitForLoad(*view, m_server.url("/slow-figures")));
    const QString fileName = m_folder->filePath("snapshot.jpg");
    const auto snapshot = [&] {
        QFile::remove(fileName);
        SaveBrowserSnapshot(view, fileName, view->height(), view->width(), view->height(), view->width());
        return readFile(fileName);
    };
    const QByteArray before = snapshot();
    QVERIFY(inspectJpeg(before));
    view->page()->runJavaScript("drawSlowly()");
    pane.takeOffScreen(offScreen);
    QTest::qWait(100);

    view->page()->runJavaScript("setFigures('9876.54')");
    const QByteArray changed = snapshot();

    // Long after the change every frame shows the new figures; the same pixels give the same file.
    QTest::qWait(1500);
    const QByteArray settled = snapshot();
    QVERIFY(inspectJpeg(settled));
    QVERIFY(settled != before);
    QVERIFY(changed == settled);
}

// A background watch removed, or the program quitting, while the page's text is being read: the engine
// answers the pending read as the view's page goes, and that answer must not reach the watch, which is
// going too.
void TestSnapshot::aViewGoingAnswersNoReadStillPending()
{
    auto view = std::make_unique<BrowserView>();
    view->resize(300, 200);
    view->show();
    QVERIFY(waitForLoad(*view, m_server.url("/red")));
    bool answered = false;
    view->visibleTextLater(QRect(0, 0, 300, 200), [&answered](const auto&) { answered = true; });
    view.reset();
    QVERIFY(!answered);
}

void TestSnapshot::stoppedRendererGivesAnUnprovenSnapshotWithinTheBound()
{
    BrowserView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/red")));
    const QString fileName = m_folder->filePath("snapshot.jpg");
    const SnapshotOutcome fresh = SaveBrowserSnapshot(&view, fileName, 200, 300, 200, 300);
    QVERIFY(fresh.written);
    QVERIFY(fresh.proven);
    QVERIFY(QFile::remove(fileName));

    const qint64 renderer = view.page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(pid_t(renderer), SIGSTOP), 0);
    const auto resume = qScopeGuard([renderer] { ::kill(pid_t(renderer), SIGCONT); });
    // What the view holds is stale from here on: it is still taken, marked as not proven.
    view.page()->runJavaScript("document.body.style.background = '#00ff00'");
    QElapsedTimer capture;
    capture.start();
    const SnapshotOutcome stale = SaveBrowserSnapshot(&view, fileName, 200, 300, 200, 300);
    const qint64 elapsedMs = capture.elapsed();

    QVERIFY2(elapsedMs < BrowserView::FreshFrameTimeoutMs + 500, qPrintable(QString::number(elapsedMs)));
    QVERIFY(stale.written);
    QVERIFY(!stale.proven);
    QVERIFY(stale.grabFailure.isEmpty());
    const std::optional<JpegFacts> facts = inspectFile(fileName);
    QVERIFY(facts);
    QVERIFY(near(facts->pixels.pixel(100, 100), qRgb(255, 0, 0), WithinSixty));
}

void TestSnapshot::proofOfFreshnessNeverShows_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<bool>("proven");
    const QByteArray colour = "#3366cc";
    // bars: black bars 2 pixels wide just left of and above the cut band, which move if the page's layout
    // or scroll bars change.
    QTest::newRow("page that fits the view")
        << "<!DOCTYPE html><html style='height:100%'><body style='margin:0;height:100%;background:" + colour +
               "'><div style='position:absolute;right:17px;top:0;width:2px;height:100%;background:#000'>"
               "</div><div style='position:absolute;left:0;bottom:17px;width:100%;height:2px;"
               "background:#000'></div></body></html>"
        << true << true;
    QTest::newRow("scroll bars both ways")
        << "<!DOCTYPE html><html><body style='margin:0;background:" + colour +
               "'><div style='width:3000px;height:3000px'></div></body></html>"
        << false << true;
    QTest::newRow("quirks mode, scroll bars both ways")
        << "<html><body style='margin:0;background:" + colour +
               "'><div style='width:3000px;height:3000px'></div></body></html>"
        << false << true;
    QTest::newRow("no body") << "<!DOCTYPE html><html style='background:" + colour +
                                    "'><head><script>addEventListener('DOMContentLoaded',"
                                    " function () { document.body.remove(); });</script></head></html>"
                             << false << true;
    QTest::newRow("scrolled by an element")
        << "<!DOCTYPE html><html style='overflow:hidden'><body style='margin:0'><div style='position:fixed;"
           "left:0;top:0;right:0;bottom:0;overflow:scroll;background:" +
               colour + "'><div style='width:3000px;height:3000px'></div></div></body></html>"
        << false << true;
}

void TestSnapshot::proofOfFreshnessNeverShows()
{
    QFETCH(QByteArray, html);
    QFETCH(bool, bars);
    QFETCH(bool, proven);
    m_server.setPage("/page", page(html));
    const int width = 300;
    const int height = 200;
    BrowserView view;
    view.resize(width, height);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/page")));
    const QVariant document = runScript(view, "document.documentElement.outerHTML");
    QVERIFY(!document.toString().isEmpty());

    // At the kept part's own size, so that each pixel of the picture is one of the view.
    const QString fileName = m_folder->filePath("snapshot.jpg");
    const SnapshotOutcome outcome = SaveBrowserSnapshot(&view, fileName, height, width,
                                                        height - SnapshotCutEdge, width - SnapshotCutEdge);
    QVERIFY(inspectFile(fileName));
    QCOMPARE(outcome.proven, proven);

    // What the page alone draws, the band the snapshot cuts away included.
    QImage pageAlone(width, height, QImage::Format_RGB32);
    pageAlone.fill(qRgb(0x33, 0x66, 0xcc));
    if (bars) {
        QPainter painter(&pageAlone);
        painter.fillRect(width - SnapshotCutEdge - 2, 0, 2, height, Qt::black);
        painter.fillRect(0, height - SnapshotCutEdge - 2, width, 2, Qt::black);
    }
    const QString expectedName = m_folder->filePath("expected.jpg");
    writeSnapshotFile(pageAlone, expectedName, height, width, height - SnapshotCutEdge,
                      width - SnapshotCutEdge);
    QVERIFY(readFile(fileName) == readFile(expectedName));
    // Nothing is left in the page.
    QCOMPARE(runScript(view, "document.documentElement.outerHTML"), document);
}

void TestSnapshot::aBandShowingTheMarkerByChanceStillProves_data()
{
    QTest::addColumn<bool>("waited");
    QTest::newRow("the main tab's cycle waits for the frame") << true;
    QTest::newRow("a background watch is answered later") << false;
}

// The page paints, where the marker goes (the viewport's bottom-right corner), the pattern the marker
// first takes: either way to the frame, the marker takes another pattern and proves the frame.
void TestSnapshot::aBandShowingTheMarkerByChanceStillProves()
{
    QFETCH(bool, waited);
    // Cell 0, the leftmost, light; the three others dark.
    QByteArray cells;
    for (int cell = 0; cell < 4; ++cell)
        cells += "<div style='position:fixed;bottom:0;width:4px;height:4px;right:" +
                 QByteArray::number(12 - 4 * cell) + "px;background:" + (cell == 0 ? "#fff" : "#000") +
                 "'></div>";
    m_server.setPage("/first-pattern", page("<!DOCTYPE html><html><body style='margin:0;background:#888'>" +
                                            cells + "</body></html>"));
    BrowserView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/first-pattern")));
    // The frame the view holds shows the page's cells before the capture looks at it.
    auto* frames = view.findChild<QQuickWidget*>();
    QVERIFY(frames);
    QTRY_VERIFY(qGray(frames->grabFramebuffer().pixel(286, 198)) > 200);
    std::optional<RenderedView> rendered;
    if (waited)
        rendered = view.renderView();
    else
        view.renderViewLater([&rendered](RenderedView given) { rendered = std::move(given); });
    QTRY_VERIFY(rendered.has_value());
    QVERIFY(!rendered->pixels.isNull());
    QVERIFY(rendered->proven);
}

void TestSnapshot::failureLeavesNoFileAndShowsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("withBrowser");
    QTest::addColumn<QString>("setup");

    // setup: "earlier", an earlier file of the name; "read-only", one in a folder that takes no new
    // files; "file", a file standing where the folder should be; "folder", a folder of the name.
    const QSize pane(300, 200);
    const QString longName = QString(300, QLatin1Char('a')) + ".jpg";
    QTest::newRow("folder missing") << "missing/snapshot.jpg" << pane << pane << true << "";
    QTest::newRow("read-only folder") << "locked/snapshot.jpg" << pane << pane << true << "read-only";
    QTest::newRow("a file where the folder should be")
        << "plain/snapshot.jpg" << pane << pane << true << "file";
    QTest::newRow("name of a folder") << "snapshot.jpg" << pane << pane << true << "folder";
    QTest::newRow("name too long") << longName << pane << pane << true << "";
    QTest::newRow("empty name") << "" << pane << pane << true << "";
    QTest::newRow("source 17 wide") << "snapshot.jpg" << QSize(17, 200) << pane << true << "earlier";
    QTest::newRow("source 17 high") << "snapshot.jpg" << QSize(300, 17) << pane << true << "earlier";
    QTest::newRow("no browser") << "snapshot.jpg" << pane << pane << false << "earlier";
    QTest::newRow("picture without area") << "snapshot.jpg" << pane << QSize(0, 200) << true << "earlier";
    QTest::newRow("picture too large for JPEG")
        << "snapshot.jpg" << pane << QSize(70000, 8) << true << "earlier";
}

void TestSnapshot::failureLeavesNoFileAndShowsNothing()
{
    QFETCH(QString, name);
    QFETCH(QSize, source);
    QFETCH(QSize, picture);
    QFETCH(bool, withBrowser);
    QFETCH(QString, setup);

    BrowserView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(waitForLoad(view, m_server.url("/blocks")));

    const QDir root(m_folder->path());
    const QString fileName = name.isEmpty() ? QString() : root.filePath(name);
    const QByteArray earlier = "an earlier snapshot";
    const auto writeEarlier = [&](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size();
    };
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (setup == "earlier") {
        QVERIFY(writeEarlier(fileName));
    } else if (setup == "read-only") {
        QVERIFY(root.mkdir("locked"));
        QVERIFY(writeEarlier(fileName));
        readOnly = std::make_unique<ReadOnlyFolder>(root.filePath("locked"));
        if (readOnly->acceptsNewFiles())
            QSKIP("No way to make a folder read-only here");
    } else if (setup == "file") {
        QVERIFY(writeEarlier(root.filePath("plain")));
    } else if (setup == "folder") {
        QVERIFY(root.mkdir(name));
    }
    // Every entry, with the content of every file: an earlier file stays byte for byte, and no
    // temporary file is left behind.
    const auto everything = [&] {
        QStringList paths;
        for (const QString& folder : {root.path(), root.filePath("locked")})
            for (const QFileInfo& entry :
                 QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                paths << entry.filePath() +
                             (entry.isFile() ? ":" + readFile(entry.filePath()) : QByteArray());
        return paths;
    };
    const QStringList before = everything();

    MessageBoxWatcher boxes;
    const SnapshotOutcome outcome =
        SaveBrowserSnapshot(withBrowser ? &view : nullptr, fileName, source.height(), source.width(),
                            picture.height(), picture.width());

    QCOMPARE(everything(), before);
    QVERIFY(!outcome.written);
    // Only a pane that gives no pixels has a reason for the user; a file that cannot be written is told
    // by its absence.
    const bool noPixels =
        !withBrowser || source.width() <= SnapshotCutEdge || source.height() <= SnapshotCutEdge;
    QCOMPARE(!outcome.grabFailure.isEmpty(), noPixels);
    QTest::qWait(50);
    QVERIFY(boxes.boxes().isEmpty());
}

void TestSnapshot::encoderRefusalIsAnErrorNotAnExit()
{
    const std::vector<QRgb> row(70000, qRgb(255, 255, 255));
    QVERIFY_THROWS_EXCEPTION(Error, encodeJpeg(70000, 8, 90, [&](int) { return row.data(); }));
}

KORVANE_TEST_MAIN(TestSnapshot)
#include "test_snapshot.moc"
