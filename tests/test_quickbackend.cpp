// The Qt Quick backend the program asks for, from the OpenGL renderer and the user's own choice, and the
// backend the browser pane then really draws with.

#include "app/QuickBackend.h"
#include "monitor/BrowserView.h"
#include "tests/support/MonitorPane.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>

using namespace korvane;
using namespace korvane::test;

namespace {
const QStringList UserChoices = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};

// Set in the environment of the copies of this test that check the pane on another environment.
const char ChildMarker[] = "KORVANE_QUICK_BACKEND_CHILD";
} // namespace

class TestQuickBackend : public QObject
{
    Q_OBJECT
private slots:
    void rendersInSoftware_data();
    void rendersInSoftware();
    void wantsSoftwareQuick_data();
    void wantsSoftwareQuick();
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
                                             return std::optional(renderer);
                                         }),
             software);
    // A choice of the user's is taken without making an OpenGL context for the question.
    QCOMPARE(asked, value.isEmpty());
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

// Run again as a child in each environment: start-up makes the choice before the application's first
// browser pane exists, and the pane's frames are then drawn by the backend chosen.
void TestQuickBackend::paneDrawsWithTheChosenBackend()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);

    if (qEnvironmentVariableIsSet(ChildMarker)) {
        const bool software = value == QLatin1String("software") ||
                              (value.isEmpty() && korvane::rendersInSoftware(openGLRenderer()));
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
    const QByteArray output = child.readAll();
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
