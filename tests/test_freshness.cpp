// Real pages on loopback, captured by real monitoring cycles in the main window, in the conditions of
// real desktops and real pages: fractional scale factors, a zoomed pane, roots that hold fixed boxes,
// modal dialogs, documents that are not HTML, forced dark mode, wide scroll bars. Each row checks that
// the snapshot is written, that it shows this load of the page, and whether the history says the frame
// was proven fresh. Scale factors and forced dark mode need a process of their own: the test runs its
// own rows again in a child process with that environment.

#include "app/TForm1.h"
#include "core/Handlers.h"
#include "history/HistoryStore.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "tests/support/EventWait.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/Pixels.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScopeGuard>
#include <QWebEnginePage>

using namespace korvane;
using namespace korvane::test;

namespace {
// Every load of a page gets the next colour, so a snapshot tells which load it shows. Dark enough that
// forced dark mode leaves them as they are.
const QList<QRgb> LoadColours = {qRgb(150, 0, 0), qRgb(0, 110, 0), qRgb(0, 0, 150), qRgb(110, 0, 110)};

// Where the user scrolled to before saving.
const QPoint SavedOffset(380, 880);
// A point of the view that shows the load's colour on every page of the table.
const QPoint InsideFigures(100, 60);

// Marks a row to be run again in a child process, and the rows a child runs.
const char ChildVariable[] = "KORVANE_FRESHNESS_CHILD";

// A page taller and wider than the pane, in the load's colour, with figures; rootStyle goes on the root
// element, extra at the end of the body, head into the head.
QByteArray htmlPage(QRgb colour, const QByteArray& rootStyle, const QByteArray& head, const QByteArray& extra)
{
    const QByteArray name = QColor(colour).name().toLatin1();
    return "<!DOCTYPE html><html style='" + rootStyle + "'><head><meta charset='utf-8'>" + head +
           "</head><body style='margin:0;width:3000px;height:3000px;background:" + name +
           "'><div style='position:absolute;left:400px;top:900px;font:bold 30px sans-serif;color:#fff'>"
           "今日收入 1234.50</div>" +
           extra + "<script>window.htmlAtLoad = document.documentElement.outerHTML;</script></body></html>";
}

QByteArray svgPage(QRgb colour)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' width='3000' height='3000'><rect width='3000' "
           "height='3000' fill='" +
           QColor(colour).name().toLatin1() + "'/></svg>";
}

QByteArray pdfPage(QRgb colour)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), QColor(colour));
    painter.end();
    return bytes;
}

// A modal dialog opened as the page loads, over the point the test looks at, in the load's colour.
QByteArray modalDialog(QRgb colour, const QByteArray& dialogStyle, const QByteArray& backdropStyle)
{
    return "<style>dialog{margin:0;padding:0;border:0;background:" + QColor(colour).name().toLatin1() + ";" +
           dialogStyle + "} dialog::backdrop{" + backdropStyle +
           "}</style><dialog id='expired'>登录已过期，请重新登录</dialog>"
           "<script>document.getElementById('expired').showModal();</script>";
}

QVariant runScript(QWebEnginePage* page, const QString& script)
{
    std::optional<QVariant> answer;
    page->runJavaScript(script, [&](const QVariant& value) { answer = value; });
    return waitInEventLoop([&] { return answer.has_value(); }, 5000) ? *answer : QVariant();
}
} // namespace

class TestFreshness : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cycleWritesEverySnapshot_data();
    void cycleWritesEverySnapshot();
    void inAProcessOfItsOwn_data();
    void inAProcessOfItsOwn();

private:
    void openAndSaveCoordinates(const QString& address);

    HttpServer m_server;
    std::unique_ptr<WorkingDirectory> m_workDir;
    std::unique_ptr<ProgramWindows> m_windows;
    TForm1* m_form = nullptr;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
    int m_loads = 0;
    // What each page of the current row serves, by the load's colour.
    std::function<HttpResponse(QRgb)> m_page;
};

void TestFreshness::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setHandler("/page", [this](const HttpRequest&) {
        return m_page(LoadColours.at(m_loads++ % LoadColours.size()));
    });
    m_workDir = std::make_unique<WorkingDirectory>();
    QVERIFY(m_workDir->isValid());
    m_boxes = std::make_unique<MessageBoxWatcher>();
    m_windows = std::make_unique<ProgramWindows>();
    m_form = &m_windows->form();
    useShortCycle(*m_form, 800);
}

void TestFreshness::cleanupTestCase()
{
    m_windows.reset();
    m_workDir.reset();
}

void TestFreshness::openAndSaveCoordinates(const QString& address)
{
    QVERIFY(openInMonitor(*m_form, address));
    saveCoordinatesAt(*m_form, SavedOffset);
}

void TestFreshness::cycleWritesEverySnapshot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("rootStyle");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<double>("paneZoom");
    QTest::addColumn<bool>("proven");

    // dialog: "dark", "blurred" or "viewport", the backdrop of a modal dialog, or the dialog as large as
    // the view.
    QTest::newRow("plain page") << "html" << QByteArray() << QByteArray() << "" << 1.0 << true;
    QTest::newRow("pane zoomed in, one step") << "html" << QByteArray() << QByteArray() << "" << 1.1 << true;
    QTest::newRow("pane zoomed in, three steps")
        << "html" << QByteArray() << QByteArray() << "" << 1.5 << true;
    QTest::newRow("pane zoomed out, one step") << "html" << QByteArray() << QByteArray() << "" << 0.9 << true;
    QTest::newRow("pane zoomed out, three steps")
        << "html" << QByteArray() << QByteArray() << "" << 0.67 << true;
    QTest::newRow("root zoom 0.8") << "html" << QByteArray("zoom:0.8") << QByteArray() << "" << 1.0 << true;
    QTest::newRow("root zoom 1.25") << "html" << QByteArray("zoom:1.25") << QByteArray() << "" << 1.0 << true;
    QTest::newRow("root will-change: transform")
        << "html" << QByteArray("will-change:transform") << QByteArray() << "" << 1.0 << true;
    QTest::newRow("root transform") << "html" << QByteArray("transform:translateZ(0)") << QByteArray() << ""
                                    << 1.0 << true;
    QTest::newRow("root contain: paint")
        << "html" << QByteArray("contain:paint") << QByteArray() << "" << 1.0 << true;
    QTest::newRow("root contain: layout")
        << "html" << QByteArray("contain:layout") << QByteArray() << "" << 1.0 << true;
    QTest::newRow("root perspective")
        << "html" << QByteArray("perspective:500px") << QByteArray() << "" << 1.0 << true;
    QTest::newRow("modal dialog, dark backdrop")
        << "html" << QByteArray() << QByteArray() << "dark" << 1.0 << true;
    QTest::newRow("modal dialog, blurred backdrop")
        << "html" << QByteArray() << QByteArray() << "blurred" << 1.0 << true;
    QTest::newRow("modal dialog as large as the view")
        << "html" << QByteArray() << QByteArray() << "viewport" << 1.0 << true;
    QTest::newRow("16-pixel scroll bars")
        << "html" << QByteArray()
        << QByteArray("<style>::-webkit-scrollbar{width:16px;height:16px;background:#ddd}"
                      "::-webkit-scrollbar-thumb{background:#888}</style>")
        << "" << 1.0 << true;
    // Not HTML: no marker can be placed, the snapshot is taken unproven.
    QTest::newRow("SVG document") << "svg" << QByteArray() << QByteArray() << "" << 1.0 << false;
    QTest::newRow("PDF document") << "pdf" << QByteArray() << QByteArray() << "" << 1.0 << false;
}

void TestFreshness::cycleWritesEverySnapshot()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, rootStyle);
    QFETCH(QByteArray, head);
    QFETCH(QString, dialog);
    QFETCH(double, paneZoom);
    QFETCH(bool, proven);

    m_page = [=](QRgb colour) {
        HttpResponse response;
        if (kind == "svg") {
            response.contentType = "image/svg+xml";
            response.body = svgPage(colour);
        } else if (kind == "pdf") {
            response.contentType = "application/pdf";
            response.body = pdfPage(colour);
        } else {
            QByteArray extra;
            if (dialog == "dark")
                extra = modalDialog(colour, "left:60px;top:30px;width:200px;height:60px",
                                    "background:rgba(0,0,0,.85)");
            else if (dialog == "blurred")
                extra = modalDialog(colour, "left:60px;top:30px;width:200px;height:60px",
                                    "background:rgba(0,0,0,.3);backdrop-filter:blur(8px)");
            else if (dialog == "viewport")
                extra = modalDialog(colour, "inset:0;width:100vw;height:100vh;max-width:none;max-height:none",
                                    "background:rgba(0,0,0,.5)");
            response.body = htmlPage(colour, rootStyle, head, extra);
        }
        return response;
    };
    BrowserView* browser = m_form->WebBrowser1;
    browser->setZoomFactor(paneZoom);
    const auto resetZoom = qScopeGuard([browser] { browser->setZoomFactor(1.0); });
    openAndSaveCoordinates(m_server.url("/page"));
    m_boxes->clear();

    const int loadsBefore = m_loads;
    qint64 recorded = 0;
    const auto connection = connect(&m_windows->history(), &HistoryStore::captureRecorded, this,
                                    [&](qint64 id) { recorded = id; });
    const auto disconnect = qScopeGuard([connection] { QObject::disconnect(connection); });
    QDir("tupian").removeRecursively();
    QVERIFY(QDir().mkdir("tupian"));
    runHandler([this] { m_form->Cycle->Timer1Timer(); });

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    QCOMPARE(m_loads, loadsBefore + 1);
    const QString file = "tupian/" + m_form->State.CaptureStamp + ".jpg";
    QFile written(file);
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(file));
    const std::optional<JpegFacts> snapshot = inspectJpeg(written.readAll());
    QVERIFY(snapshot);
    QCOMPARE(QSize(snapshot->width, snapshot->height), browser->size());
    // The PDF viewer draws the page its own way, on a background of its own.
    if (kind != "pdf") {
        const QRgb shown = snapshotPixelAtViewPoint(snapshot->pixels, InsideFigures);
        const QRgb loaded = LoadColours.at((m_loads - 1) % LoadColours.size());
        QVERIFY2(near(shown, loaded), qPrintable(QStringLiteral("shows %1, this load is %2")
                                                     .arg(QColor(shown).name(), QColor(loaded).name())));
    }
    if (kind == "html") {
        // Nothing of the proof is left in the page.
        QTRY_COMPARE(runScript(browser->page(), "document.documentElement.outerHTML"),
                     runScript(browser->page(), "window.htmlAtLoad"));
    }

    QVERIFY(recorded > 0);
    const std::optional<StoredRow> row = HistoryRows(m_windows->history().path()).row(recorded);
    QVERIFY(row);
    qInfo("%s: file written, proven %d", QTest::currentDataTag(), row->proven);
    QCOMPARE(row->proven, proven ? 1 : 0);
}

void TestFreshness::inAProcessOfItsOwn_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("rows");
    const QStringList plainAndZoomed = {"plain page", "pane zoomed in, one step",
                                        "pane zoomed out, one step"};
    QTest::newRow("scale factor 1.25") << "QT_SCALE_FACTOR"
                                       << "1.25" << plainAndZoomed;
    QTest::newRow("scale factor 1.5") << "QT_SCALE_FACTOR"
                                      << "1.5" << plainAndZoomed;
    QTest::newRow("scale factor 2") << "QT_SCALE_FACTOR"
                                    << "2" << plainAndZoomed;
    QTest::newRow("forced dark mode") << "QTWEBENGINE_CHROMIUM_FLAGS"
                                      << "--blink-settings=forceDarkModeEnabled=true"
                                      << QStringList{"plain page", "modal dialog, dark backdrop"};
}

void TestFreshness::inAProcessOfItsOwn()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, rows);
    if (qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("Runs only in the test's own process");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"DATA", "CACHE", "CONFIG"})
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(folder), home.filePath(folder));
    const QString before = environment.value(variable);
    environment.insert(variable, before.isEmpty() ? value : before + ' ' + value);
    environment.insert(ChildVariable, "1");
    QStringList arguments;
    for (const QString& row : rows)
        arguments << "cycleWritesEverySnapshot:" + row;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    qInfo("%s", output.constData());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

KORVANE_TEST_MAIN(TestFreshness)
#include "test_freshness.moc"
