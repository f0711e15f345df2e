// The window system the program asks Qt for, and the desktop entry it names, on the sessions it meets.

#include "app/SessionPlatform.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace korvane;

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void platformForSession_data();
    void platformForSession();
    void startUpOnAWaylandSessionRunsOnX11();
};

void TestSession::platformForSession_data()
{
    QTest::addColumn<QString>("sessionType");    // XDG_SESSION_TYPE; null: unset
    QTest::addColumn<QString>("waylandDisplay"); // WAYLAND_DISPLAY; null: unset
    QTest::addColumn<QString>("userPlatform");   // QT_QPA_PLATFORM; null: unset
    QTest::addColumn<QByteArray>("platform");

    QTest::newRow("X11 session") << "x11" << QString() << QString() << QByteArray();
    QTest::newRow("no session type") << QString() << QString() << QString() << QByteArray();
    QTest::newRow("Wayland session") << "wayland"
                                     << "wayland-0" << QString() << QByteArray("xcb;wayland");
    QTest::newRow("Wayland session type alone")
        << "wayland" << QString() << QString() << QByteArray("xcb;wayland");
    QTest::newRow("Wayland display alone")
        << QString() << "wayland-1" << QString() << QByteArray("xcb;wayland");
    // A non-empty QT_QPA_PLATFORM makes the function return an empty array, leaving the user's
    // value alone; an empty one counts as no choice.
    QTest::newRow("user's choice stands") << "wayland"
                                          << "wayland-0"
                                          << "wayland" << QByteArray();
    QTest::newRow("user's empty choice is none") << "wayland" << QString() << "" << QByteArray("xcb;wayland");
}

void TestSession::platformForSession()
{
    QFETCH(QString, sessionType);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, userPlatform);
    QFETCH(QByteArray, platform);

    // Starts from an empty environment rather than the system one, so the machine's own session
    // variables cannot change a row; every row has an X display.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    // Null and empty differ here: a null column leaves the variable unset, while an empty string
    // is set as an empty value, which the last data row depends on.
    if (!sessionType.isNull())
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
    if (!waylandDisplay.isNull())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
    if (!userPlatform.isNull())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), userPlatform);
    QCOMPARE(korvane::platformForSession(environment), platform);
}

// Run again as a child on a Wayland session type: the choice is in place before the application object
// is built, and X11 is what Qt then runs on.
void TestSession::startUpOnAWaylandSessionRunsOnX11()
{
    // Checked in both the parent and the child run.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(KORVANE_APP_ID));
    // The child takes this branch, but so does a runner already on a Wayland session, which then
    // checks itself without spawning a child.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb;wayland"));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // An inherited QT_QPA_PLATFORM would be the user's choice, and the child would then ask for
    // nothing.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming this test function makes the child run only this test, so it cannot start a child of
    // its own.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("startUpOnAWaylandSessionRunsOnX11")});
    // Merged channels put the child's failure text in the output, which the check below reports.
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

KORVANE_TEST_MAIN(TestSession)
#include "test_session.moc"
