/*
 * Drives the program's windows through hostile and broken input and checks that monitoring carries
 * on. The cases cover bad typed addresses, and pages that fail, hang, redirect forever, open
 * windows, start downloads or raise dialogs. They also cover an untrusted TLS certificate and a
 * snapshot folder that is missing, read-only or full. initTestCase starts the local HTTP server,
 * the working directory, the message box watcher and the windows, and saves an earlier snapshot
 * under tupian. init points the form's capture stamp at that snapshot, and cleanup checks its
 * bytes are unchanged. Most cases end in runCycleAndCheckMonitoringGoesOn, which runs one cycle
 * and checks responsiveness, modality, the timer and box icons.
 */
#include "app/Program.h"
#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "core/Handlers.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/WebAddress.h"
#include "popup/TForm2.h"
#include "tests/support/EventWait.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/mount.h>

using namespace korvane;
using namespace korvane::test;

// Registers HttpResponse as a metatype so QTest data rows can carry it as a column.
Q_DECLARE_METATYPE(korvane::test::HttpResponse)

namespace {
// Expected text of the box shown when an address is accepted, compared verbatim with what the
// watcher saw.
const QString OpenMessage = QStringLiteral("请选截图大小然后点保存坐标！");
// Expected text of the box shown when a typed address is rejected.
const QString InvalidAddressMessage =
    QStringLiteral("网址无效：请输入以 http:// 或 https:// 开头的网页地址。");
// A snapshot from an earlier day, which nothing may touch.
const QString EarlierStamp = QStringLiteral("2020-01-01-00-00");

// Puts body inside a full page with zero margin and a 2000 by 2000 pixel body. The status defaults
// to 200, and other fields keep their HttpResponse defaults.
HttpResponse html(const QByteArray& body, int status = 200)
{
    HttpResponse response;
    response.status = status;
    response.body =
        "<!DOCTYPE html><html><body style='margin:0;width:2000px;height:2000px'>" + body + "</body></html>";
    return response;
}

// Every file below `root`, relative to it.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    // QDir::Hidden adds dot files, and the iterator descends into every subfolder.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Sorting makes two listings comparable with QCOMPARE whatever order the iterator returned.
    files.sort();
    return files;
}

// Measures how long the event loop goes without running a 50 ms timer, and whether a modal window ever
// held it, while the program works.
class ResponsivenessProbe
{
public:
    ResponsivenessProbe()
    {
        // A precise timer keeps timer coarsening from being counted as a stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // restart returns the milliseconds since the previous tick and resets the clock. If a
            // handler blocks the loop for 1200 ms, the next tick records about 1200, which fails
            // the 1000 ms check.
            m_longestGapMs = qMax(m_longestGapMs, m_sinceLastTick.restart());
            // Sticky: once a modal widget is active at any tick, the flag stays true for the
            // probe's life.
            m_sawModal = m_sawModal || QApplication::activeModalWidget();
        });
        // Started before the timer, so the first gap is measured from construction.
        m_sinceLastTick.start();
        m_timer.start(50);
    }
    qint64 longestGapMs() const { return m_longestGapMs; }
    bool sawModal() const { return m_sawModal; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
    qint64 m_longestGapMs = 0;
    bool m_sawModal = false;
};

// Mounts a fresh tmpfs over folder with mount options such as a size limit. It returns false when
// mount fails, for example without the privilege to mount.
bool mountTmpfs(const QString& folder, const QByteArray& options)
{
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

// MS_REMOUNT changes the flags of the tmpfs already mounted there to read-only, keeping the files
// copied into it.
bool remountReadOnly(const QString& folder)
{
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   nullptr) == 0;
}
} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
private slots:
    void webAddressFromUserInput_data();
    void webAddressFromUserInput();

    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void addressField_data();
    void addressField();
    void brokenAndHostilePages_data();
    void brokenAndHostilePages();
    void invalidCertificateIsRefused();
    void snapshotFolderThatCannotTakeTheFile_data();
    void snapshotFolderThatCannotTakeTheFile();

private:
    void openAddress(const QString& text);
    // Runs one cycle with monitoring armed and checks what every hostile case must leave.
    void runCycleAndCheckMonitoringGoesOn();

    HttpServer m_server;
    std::unique_ptr<WorkingDirectory> m_workDir;
    QByteArray m_earlierSnapshot;
    std::unique_ptr<ProgramWindows> m_windows;
    // Points into m_windows, so it is valid only until cleanupTestCase resets them.
    TForm1* m_form = nullptr;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

// An empty expected address means webAddressFromUserInput must reject the text.
void TestHostile::webAddressFromUserInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("scheme alone") << "http://"
                                  << "";
    QTest::newRow("spaces") << "   "
                            << "";
    QTest::newRow("bare host opens as http") << "example.com/x"
                                             << "http://example.com/x";
    QTest::newRow("spaces around") << "  https://example.com/  "
                                   << "https://example.com/";
    QTest::newRow("script address") << "javascript:alert(1)"
                                    << "";
    QTest::newRow("unknown scheme") << "foo://bar/baz"
                                    << "";
    QTest::newRow("local file") << "file:///etc/passwd"
                                << "";
}

void TestHostile::webAddressFromUserInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    const std::optional<QUrl> url = korvane::webAddressFromUserInput(typed);
    // A rejected input yields no URL, which is compared as an empty string.
    QCOMPARE(url ? url->toString() : QString(), address);
}

void TestHostile::initTestCase()
{
    // The server must be listening before its host and port are handed to setSiteHost.
    QVERIFY(m_server.listen());
    setSiteHost(m_server.hostAndPort());
    m_workDir = std::make_unique<WorkingDirectory>();
    QVERIFY(m_workDir->isValid());
    m_boxes = std::make_unique<MessageBoxWatcher>();
    m_windows = std::make_unique<ProgramWindows>();
    m_form = &m_windows->form();
    useShortCycle(*m_form, 500);
    m_form->Edit1->setText("0");
    m_form->Edit2->setText("0");

    // An earlier capture the popup can show again.
    QImage earlier(60, 40, QImage::Format_RGB32);
    earlier.fill(Qt::darkCyan);
    // The path is relative to the current directory, the same folder the cycle tests rename and
    // check.
    QVERIFY(earlier.save("tupian/" + EarlierStamp + ".jpg", "JPEG"));
    // Kept for cleanup and the snapshot-folder test to compare against byte for byte.
    m_earlierSnapshot = readFile("tupian/" + EarlierStamp + ".jpg");
}

void TestHostile::init()
{
    // Every test starts with the stamp naming the earlier snapshot, whose file cleanup then
    // checks.
    m_form->State.CaptureStamp = EarlierStamp;
    m_boxes->clear();
}

void TestHostile::cleanup()
{
    // Stops the timer that runCycleAndCheckMonitoringGoesOn starts, so it cannot fire into the
    // next test.
    m_form->Timer1->stop();
    QCOMPARE(readFile("tupian/" + EarlierStamp + ".jpg"), m_earlierSnapshot);
}

void TestHostile::cleanupTestCase()
{
    m_windows.reset();
    m_workDir.reset();
}

void TestHostile::openAddress(const QString& text)
{
    m_form->Edit3->setText(text);
    click(m_form->Button1);
}

void TestHostile::runCycleAndCheckMonitoringGoesOn()
{
    // A ten-minute interval keeps the timer from firing during the check. It also lets the later
    // isActive check show that the cycle did not stop it.
    m_form->Timer1->start(600000);
    ResponsivenessProbe probe;
    QElapsedTimer cycle;
    cycle.start();
    // Runs the cycle handler directly instead of waiting for the timer.
    runHandler([this] { m_form->Cycle->Timer1Timer(); });

    // The probe ticks every 50 ms, so a gap of 1000 ms or more means about 20 ticks were missed.
    QVERIFY2(probe.longestGapMs() < 1000, qPrintable(QString::number(probe.longestGapMs())));
    QVERIFY(!probe.sawModal());
    QVERIFY2(cycle.elapsed() < 15000, qPrintable(QString::number(cycle.elapsed())));
    QVERIFY(m_form->Timer1->isActive());
    // Any box is tolerated except one with the critical icon. Its text is printed on failure.
    for (const SeenBox& box : m_boxes->boxes())
        QVERIFY2(box.icon != QMessageBox::Critical, qPrintable(box.text));
}

void TestHostile::addressField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("scheme alone") << "http://" << false;
    QTest::newRow("spaces") << "    " << false;
    QTest::newRow("bare host") << m_server.hostAndPort() + "/page" << true;
    // A 10,000-character query must still be accepted and loaded.
    QTest::newRow("10,000 characters") << m_server.url("/page?") + QString(10000, 'a') << true;
    QTest::newRow("script address") << "javascript:document.body.innerHTML='owned'" << false;
    QTest::newRow("unknown scheme") << "foo://bar" << false;
}

void TestHostile::addressField()
{
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    m_server.setPage("/page", html("<p>figures</p>"));
    const int pageRequestsBefore = m_server.hitCount("/page");
    // Preset to 1, so a rejected address must leave the flag exactly as it was.
    m_form->State.PageLoaded = 1;

    openAddress(typed);

    QCOMPARE(m_boxes->texts(), QStringList(opens ? OpenMessage : InvalidAddressMessage));
    if (opens) {
        QTRY_COMPARE(m_form->State.PageLoaded, quint8(1));
        QVERIFY(m_server.hitCount("/page") > pageRequestsBefore);
    } else {
        QCOMPARE(m_form->State.PageLoaded, quint8(1));
        // Gives a stray load time to reach the server before the request count is compared.
        QTest::qWait(300);
        QCOMPARE(m_server.hitCount("/page"), pageRequestsBefore);
        QString body;
        m_form->WebBrowser1->page()->runJavaScript(
            "document.body ? document.body.innerHTML : ''",
            [&](const QVariant& value) { body = value.toString() + "."; });
        QVERIFY(waitInEventLoop([&] { return !body.isEmpty(); }, 5000));
        // The script row would have written owned into the body had it been run.
        QVERIFY(!body.contains("owned"));
    }
    m_boxes->clear();
    runCycleAndCheckMonitoringGoesOn();
}

void TestHostile::brokenAndHostilePages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<HttpResponse>("response");

    QTest::newRow("404") << "/missing" << html("<p>not here</p>", 404);
    QTest::newRow("500") << "/broken" << html("<p>server error</p>", 500);
    HttpResponse hanging;
    // The server never answers this path, so the load never completes.
    hanging.neverRespond = true;
    QTest::newRow("never finishes loading") << "/hanging" << hanging;
    HttpResponse loop = html("");
    loop.status = 302;
    // A 302 pointing at its own path, so the browser redirects without end.
    loop.headers = {{"Location", "/loop"}};
    QTest::newRow("redirect loop") << "/loop" << loop;
    QTest::newRow("opens new windows")
        << "/popups"
        << html(
               "<a id='a' href='/popups' target='_blank'>x</a><script>window.open('/popups');"
               "window.open('/popups', 'other', 'width=300');document.getElementById('a').click();</script>");
    QTest::newRow("starts a download")
        << "/download"
        << html("<a id='a' href='/file.bin' download>x</a><script>document.getElementById('a').click();"
                "setTimeout(function() { location.href = '/file.bin'; }, 100);</script>");
    QTest::newRow("alert, confirm and prompt on every load")
        << "/dialogs" << html("<script>alert('hello'); confirm('sure?'); prompt('name?');</script>");
}

void TestHostile::brokenAndHostilePages()
{
    QFETCH(QString, path);
    QFETCH(HttpResponse, response);
    m_server.setPage(path, response);
    // A 1000-byte attachment for the download row to fetch. It is set for every row so a stray
    // request has something to get.
    HttpResponse file;
    file.contentType = "application/octet-stream";
    file.headers = {{"Content-Disposition", "attachment; filename=\"file.bin\""}};
    file.body = QByteArray(1000, 'x');
    m_server.setPage("/file.bin", file);

    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Taken before the page opens, to prove afterwards that no file was downloaded or written.
    const QStringList downloadsBefore = filesBelow(downloads);
    const QStringList workFilesBefore = filesBelow(".");
    const int windowsBefore = QApplication::topLevelWidgets().size();

    openAddress(m_server.url(path));
    QCOMPARE(m_boxes->texts(), QStringList(OpenMessage));
    m_boxes->clear();
    // Lets the page hang, redirect, open pop-ups, download or raise dialogs before the cycles run.
    QTest::qWait(1500);

    runCycleAndCheckMonitoringGoesOn();
    // Two cycles, so behaviour that repeats on every load is seen more than once.
    runCycleAndCheckMonitoringGoesOn();

    // The page's alerts show in one box of their own, never modal and never piling up.
    int alertBoxes = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Counts visible message boxes, which must all be non-modal.
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
            QVERIFY(!box->isModal());
            ++alertBoxes;
        }
    }
    QVERIFY(alertBoxes <= 1);
    // Apart from that one box, the number of top-level windows is unchanged, so no pop-up became a
    // window.
    QCOMPARE(QApplication::topLevelWidgets().size() - alertBoxes, windowsBefore);
    QCOMPARE(filesBelow(downloads), downloadsBefore);
    QStringList workFilesNow = filesBelow(".");
    // tupian is left out on both sides because the cycles save snapshots there.
    workFilesNow.removeIf([](const QString& name) { return name.startsWith("tupian/"); });
    QStringList expectedWorkFiles = workFilesBefore;
    expectedWorkFiles.removeIf([](const QString& name) { return name.startsWith("tupian/"); });
    QCOMPARE(workFilesNow, expectedWorkFiles);
    // Closes leftover boxes so the next row starts without them.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(window))
            window->close();
}

void TestHostile::invalidCertificateIsRefused()
{
    QTemporaryDir keys;
    QProcess openssl;
    openssl.setWorkingDirectory(keys.path());
    // Makes a self-signed certificate valid for one day for 127.0.0.1. This needs openssl on the
    // PATH.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                              "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    QSslConfiguration tls;
    tls.setLocalCertificate(QSslCertificate(readFile(keys.filePath("cert.pem"))));
    tls.setPrivateKey(QSslKey(readFile(keys.filePath("key.pem")), QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    int handshakes = 0;
    // QSslServer signals a pending connection only after a handshake succeeds, so the count stays
    // 0 unless the browser accepts the certificate.
    connect(&server, &QSslServer::pendingConnectionAvailable, [&] { ++handshakes; });
    QVERIFY(server.listen(QHostAddress::LocalHost));

    // Cleared, then awaited for up to 10 s, so the refused load must still end instead of hanging.
    m_form->State.PageLoaded = 0;
    openAddress(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->State.PageLoaded, quint8(1), 10000);
    m_boxes->clear();
    runCycleAndCheckMonitoringGoesOn();
    QCOMPARE(handshakes, 0);
}

void TestHostile::snapshotFolderThatCannotTakeTheFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("tupian missing") << "missing";
    QTest::newRow("tupian read-only") << "read-only";
    QTest::newRow("file system full") << "full";
}

void TestHostile::snapshotFolderThatCannotTakeTheFile()
{
    QFETCH(QString, folder);
    m_server.setPage("/page", html("<p>figures</p>"));
    openAddress(m_server.url("/page"));
    QTRY_COMPARE(m_form->State.PageLoaded, quint8(1));
    m_boxes->clear();

    // The real folder is moved aside and restored at the end, so each row works on its own tupian.
    QVERIFY(QDir().rename("tupian", "tupian-kept"));
    const QString earlierFile = "tupian/" + EarlierStamp + ".jpg";
    bool mounted = false;
    if (folder != "missing") {
        QVERIFY(QDir().mkdir("tupian"));
        // A 256 KiB tmpfs is small enough to fill quickly.
        mounted = mountTmpfs(QDir("tupian").absolutePath(), "size=256k");
        if (!mounted) {
            QDir().rmdir("tupian");
            // Restores the folder before skipping, since QSKIP returns from the test at once.
            QDir().rename("tupian-kept", "tupian");
            QSKIP("this machine does not let the test mount a small file system");
        }
        // The earlier snapshot is copied in so the row can check it survives untouched.
        QVERIFY(QFile::copy("tupian-kept/" + EarlierStamp + ".jpg", earlierFile));
        if (folder == "read-only")
            QVERIFY(remountReadOnly(QDir("tupian").absolutePath()));
        else {
            QFile filler("tupian/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            // Writes 4 KiB blocks until a write or flush fails, leaving the file system full.
            while (filler.write(QByteArray(4096, 'f')) > 0 && filler.flush()) {
            }
        }
    }
    const QStringList filesBefore = QDir("tupian").entryList(QDir::Files | QDir::Hidden);

    runHandler([this] { m_form->Cycle->Timer1Timer(); });

    // Exactly one box is expected. Its path must end in tupian and a stamp of four digits plus
    // four dash-separated pairs, as in EarlierStamp.
    QCOMPARE(m_boxes->texts().size(), 1);
    QVERIFY2(QRegularExpression(R"(^Cannot open file ".*/tupian/\d{4}(-\d\d){4}\.jpg"\. .+$)")
                 .match(m_boxes->texts().first())
                 .hasMatch(),
             qPrintable(m_boxes->texts().first()));
    // No partial or extra file may be left behind.
    QCOMPARE(QDir("tupian").entryList(QDir::Files | QDir::Hidden), filesBefore);
    if (folder != "missing")
        QCOMPARE(readFile(earlierFile), m_earlierSnapshot);

    if (mounted)
        QCOMPARE(::umount2(QFile::encodeName(QDir("tupian").absolutePath()).constData(), MNT_DETACH), 0);
    // Removes the emptied mount point. In the missing row there is nothing to remove, and the
    // result is ignored.
    QDir().rmdir("tupian");
    QVERIFY(QDir().rename("tupian-kept", "tupian"));
}

KORVANE_TEST_MAIN(TestHostile)
#include "test_hostile.moc"
