// How the program draws, chosen before the application object exists from the OpenGL renderer (probed in a
// child process, then kept) and the user's own choice; the backend the browser pane then really draws
// with, and what the process then has loaded.

#include "app/QuickBackend.h"
#include "monitor/BrowserView.h"
#include "tests/support/MonitorPane.h"
#include "tests/support/ProcessTree.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <chrono>

using namespace korvane;
using namespace korvane::test;

namespace {
const QStringList UserChoices = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};

// Set in the environment of the copies of this test that check the pane on another environment.
const char ChildMarker[] = "KORVANE_QUICK_BACKEND_CHILD";

// The libraries of Mesa's OpenGL this process has mapped: its dispatch to Mesa, its drivers, and the LLVM
// that llvmpipe compiles with.
QStringList mappedMesa()
{
    const QByteArray maps = readProcFile(QStringLiteral("/proc/self/maps"));
    if (maps.isEmpty())
        return {QStringLiteral("(maps unreadable)")};
    static const QRegularExpression mesa(
        QStringLiteral(R"(\S*(libLLVM|_dri\.so|libgallium|libGLX_mesa|libEGL_mesa)\S*)"));
    QStringList found;
    for (auto match = mesa.globalMatch(QString::fromLocal8Bit(maps)); match.hasNext();)
        found << match.next().captured();
    found.removeDuplicates();
    return found;
}
} // namespace

class TestQuickBackend : public QObject
{
    Q_OBJECT
private slots:
    void rendersInSoftware_data();
    void rendersInSoftware();
    void wantsSoftwareQuick_data();
    void wantsSoftwareQuick();
    void rendererIsProbedOncePerKey_data();
    void rendererIsProbedOncePerKey();
    void childOutputOnlyFromAChildThatEndsWell_data();
    void childOutputOnlyFromAChildThatEndsWell();
    void probeNamesTheVirtualDisplaysSoftwareRenderer();
    void paneDrawsWithTheChosenBackend_data();
    void paneDrawsWithTheChosenBackend();
    void paneNeverOnScreenIsCaptured();
};

void TestQuickBackend::rendersInSoftware_data()
{
    QTest::addColumn<QByteArray>("renderer"); // null: no OpenGL context
    QTest::addColumn<bool>("software");

    QTest::newRow("no OpenGL") << QByteArray() << true;
    QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("softpipe") << QByteArray("softpipe") << true;
    QTest::newRow("swrast") << QByteArray("Mesa swrast") << true;
    QTest::newRow("classic software rasteriser") << QByteArray("Software Rasterizer") << true;
    QTest::newRow("zink over llvmpipe") << QByteArray("zink (llvmpipe (LLVM 15.0.6, 256 bits))") << true;
    QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    QTest::newRow("AMD, built with LLVM")
        << QByteArray("AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)") << false;
    QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2") << false;
    QTest::newRow("virtual machine's GPU")
        << QByteArray("virgl (Intel(R) UHD Graphics 620 (KBL GT2))") << false;
}

void TestQuickBackend::rendersInSoftware()
{
    QFETCH(QByteArray, renderer);
    QFETCH(bool, software);
    QCOMPARE(korvane::rendersInSoftware(renderer.isNull() ? std::nullopt : std::optional(renderer)),
             software);
}

void TestQuickBackend::wantsSoftwareQuick_data()
{
    QTest::addColumn<QString>("variable"); // the user's choice; empty: none
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("software");

    const QByteArray llvmpipe("llvmpipe (LLVM 15.0.6, 256 bits)");
    const QByteArray intel("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    QTest::newRow("software renderer") << ""
                                       << "" << llvmpipe << true;
    QTest::newRow("graphics processor") << ""
                                        << "" << intel << false;
    QTest::newRow("user's Qt Quick backend") << "QT_QUICK_BACKEND"
                                             << "rhi" << llvmpipe << false;
    QTest::newRow("user's Qt Quick backend, older name") << "QMLSCENE_DEVICE"
                                                         << "rhi" << llvmpipe << false;
    QTest::newRow("user's software backend") << "QT_QUICK_BACKEND"
                                             << "software" << intel << true;
    QTest::newRow("user's software backend, older name") << "QMLSCENE_DEVICE"
                                                         << "software" << intel << true;
    QTest::newRow("user's graphics API") << "QSG_RHI_BACKEND"
                                         << "opengl" << llvmpipe << false;
    QTest::newRow("user's empty choice is none") << "QSG_RHI_BACKEND"
                                                 << "" << llvmpipe << true;
}

void TestQuickBackend::wantsSoftwareQuick()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QByteArray, renderer);
    QFETCH(bool, software);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    if (!variable.isEmpty())
        environment.insert(variable, value);
    bool asked = false;
    QCOMPARE(korvane::wantsSoftwareQuick(environment,
                                         [&] {
                                             asked = true;
                                             return Renderer(renderer);
                                         }),
             software);
    // A choice of the user's is taken without asking for the renderer.
    QCOMPARE(asked, value.isEmpty());
}

void TestQuickBackend::rendererIsProbedOncePerKey_data()
{
    // A probe's answer: a renderer's name, "no OpenGL", or "failed".
    QTest::addColumn<QString>("firstAnswer");
    QTest::addColumn<QByteArray>("secondKey");
    QTest::addColumn<bool>("probedAgain");

    QTest::newRow("same machine: the kept answer")
        << "llvmpipe (LLVM 15.0.6, 256 bits)" << QByteArray("machine") << false;
    QTest::newRow("same machine without OpenGL: the kept answer")
        << "no OpenGL" << QByteArray("machine") << false;
    QTest::newRow("changed machine: probed again")
        << "llvmpipe (LLVM 15.0.6, 256 bits)" << QByteArray("machine, new driver") << true;
    QTest::newRow("failed probe: software, not kept") << "failed" << QByteArray("machine") << true;
}

// The first start on a machine probes; the next ones take its answer, until what names the machine's
// renderer changes. A probe that failed gives the safe answer, says so, and is tried again next time.
void TestQuickBackend::rendererIsProbedOncePerKey()
{
    QFETCH(QString, firstAnswer);
    QFETCH(QByteArray, secondKey);
    QFETCH(bool, probedAgain);

    QTemporaryDir home;
    const QString cacheFile = home.filePath(QStringLiteral("cache/renderer"));
    using Answer = std::optional<Renderer>;
    const Answer first = firstAnswer == QLatin1String("failed")      ? Answer()
                         : firstAnswer == QLatin1String("no OpenGL") ? Answer(Renderer())
                                                                     : Answer(Renderer(firstAnswer.toUtf8()));
    if (!first)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("drawing in software")));
    const Renderer firstKnown = knownRenderer(cacheFile, "machine", [&] { return first; });
    QCOMPARE(firstKnown, first.value_or(Renderer()));
    if (first)
        QCOMPARE(QFile::permissions(cacheFile),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    const Renderer intel("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    int probes = 0;
    const Renderer secondKnown = knownRenderer(cacheFile, secondKey, [&] {
        ++probes;
        return Answer(intel);
    });
    QCOMPARE(probes, probedAgain ? 1 : 0);
    QCOMPARE(secondKnown, probedAgain ? intel : firstKnown);
}

void TestQuickBackend::childOutputOnlyFromAChildThatEndsWell_data()
{
    QTest::addColumn<QString>("script");    // run by sh
    QTest::addColumn<QByteArray>("output"); // null: none

    QTest::newRow("ends well") << "printf 'llvmpipe (LLVM 15.0.6, 256 bits)'"
                               << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)");
    QTest::newRow("ends well, silent") << "true" << QByteArray("");
    QTest::newRow("fails") << "printf llvmpipe; exit 3" << QByteArray();
    QTest::newRow("crashes") << "printf llvmpipe; kill -SEGV $$" << QByteArray();
    QTest::newRow("hangs") << "printf llvmpipe; exec sleep 600" << QByteArray();
    QTest::newRow("hangs with its output closed") << "exec sleep 600 >&-" << QByteArray();
}

void TestQuickBackend::childOutputOnlyFromAChildThatEndsWell()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, output);

    // The shell leaves its id in a file: the same process as the command, which takes its place.
    QTemporaryDir folder;
    const QString idFile = folder.filePath(QStringLiteral("id"));
    const std::optional<QByteArray> answer =
        childOutput("/bin/sh", {"-c", ("echo $$ > '" + idFile + "'; " + script).toUtf8()},
                    std::chrono::milliseconds(2000));
    QCOMPARE(answer.has_value(), !output.isNull());
    if (answer)
        QCOMPARE(*answer, output);
    // A child that hung is killed, and none is left behind.
    QFile id(idFile);
    QVERIFY(id.open(QIODevice::ReadOnly));
    QVERIFY(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(id.readAll().trimmed())));
}

// This program's own executable, started as the probe, names the renderer of the virtual display the tests
// run on: Mesa's software rasteriser, as the display has no graphics processor.
void TestQuickBackend::probeNamesTheVirtualDisplaysSoftwareRenderer()
{
    const std::optional<Renderer> renderer = probeRenderer();
    QVERIFY(renderer);
    QVERIFY2(korvane::rendersInSoftware(*renderer), renderer->value_or("no OpenGL").constData());
}

void TestQuickBackend::paneDrawsWithTheChosenBackend_data()
{
    QTest::addColumn<QString>("variable"); // the user's choice; empty: none
    QTest::addColumn<QString>("value");

    QTest::newRow("no choice of the user's") << ""
                                             << "";
    QTest::newRow("user's OpenGL") << "QSG_RHI_BACKEND"
                                   << "opengl";
    QTest::newRow("user's software backend") << "QT_QUICK_BACKEND"
                                             << "software";
}

// Run again as a child in each environment: start-up makes the choice before the application object
// exists, the pane's frames are then drawn by the backend chosen and still captured, and on the software
// path the process never loads Mesa's OpenGL (on the OpenGL path it does: the check sees it).
void TestQuickBackend::paneDrawsWithTheChosenBackend()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);

    if (qEnvironmentVariableIsSet(ChildMarker)) {
        // The virtual display the tests run on has Mesa's software rasteriser alone.
        const bool software = value != QLatin1String("opengl");
        BrowserView view;
        view.resize(300, 200);
        view.show();
        view.setHtml(QStringLiteral("<body style='background:#f00'></body>"));
        QQuickWidget* frames = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((frames = view.findChild<QQuickWidget*>()) && frames->quickWindow() &&
                                     frames->quickWindow()->rendererInterface(),
                                 10000);
        const auto api = frames->quickWindow()->rendererInterface()->graphicsApi();
        QCOMPARE(api == QSGRendererInterface::Software, software);
        QTRY_VERIFY_WITH_TIMEOUT(view.hasDocument(), 10000);
        const RenderedView captured = view.renderView();
        QVERIFY(captured.proven);
        QCOMPARE(captured.pixels.pixel(captured.pixels.rect().center()), qRgb(255, 0, 0));
        const QStringList mesa = mappedMesa();
        QVERIFY2(mesa.isEmpty() == software, qPrintable(mesa.join(QLatin1Char(' '))));
        // Only the application object's building went without OpenGL in the X11 plugin: the programs
        // started from here choose for themselves.
        QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& choice : UserChoices)
        environment.remove(choice);
    if (!variable.isEmpty())
        environment.insert(variable, value);
    environment.insert(QString::fromLatin1(ChildMarker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("paneDrawsWithTheChosenBackend:") +
                                                          QString::fromLatin1(QTest::currentDataTag())});
    QVERIFY(child.waitForFinished(60000));
    // Its end, where its failure is told: Qt Test shortens a long message.
    const QByteArray output = child.readAll().right(700);
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

// A pane whose tab was never in front has a Qt Quick scene without a size: its capture comes from the view
// itself, on either backend, and nothing is drawn into an empty picture on the way.
void TestQuickBackend::paneNeverOnScreenIsCaptured()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^QPainter")));
    TabbedMonitorPane pane;
    pane.takeOffScreen(QStringLiteral("tab"));
    pane.view().setHtml(QStringLiteral("<body style='background:#f00'></body>"));
    QTRY_VERIFY_WITH_TIMEOUT(pane.view().hasDocument(), 10000);
    const QImage image = pane.view().renderView().pixels;
    QCOMPARE(image.size(), pane.view().size());
    QCOMPARE(image.pixel(image.rect().center()), qRgb(255, 0, 0));
}

KORVANE_TEST_MAIN(TestQuickBackend)
#include "test_quickbackend.moc"
