#include "app/EngineFlags.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "core/Settings.h"
#include "history/HistoryWindow.h"
#include "popup/TForm2.h"
#include "settings/SettingsWindow.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ProcessTree.h"
#include "tests/support/TestMain.h"
#include "widgets/MessageBoxes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>

#include <memory>

#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// The text a pane shows once its page has finished loading; empty when it does not answer.
QString paneText(BrowserView& pane)
{
    if (!waitInEventLoop([&] { return !pane.page()->isLoading(); }, 10000))
        return {};
    auto text = std::make_shared<std::optional<QString>>();
    pane.page()->toPlainText([text](const QString& shown) { *text = shown; });
    (void)waitInEventLoop([&] { return text->has_value(); }, 5000);
    return text->value_or(QString());
}

// An address on loopback where nothing listens any more.
QString refusedAddress()
{
    HttpServer gone;
    return gone.listen() ? gone.url("/") : QString();
}

// Waits until the pane shows `part`, and returns what it shows last.
QString waitForText(BrowserView& pane, const QString& part)
{
    QString text;
    (void)waitInEventLoop([&] { return (text = paneText(pane)).contains(part); }, 15000);
    return text;
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsInOrderAndEndsWithExitCodeZero();
    void theEngineStartsOneZygote();
    void engineFlagsKeepTheUsersOwn_data();
    void engineFlagsKeepTheUsersOwn();
    void closeDuringAWaitLetsTheHandlerFinish();
    void handlerErrorIsShownAndTimersGoOn();
    void errorBoxButtonSpeaksTheDesktopLanguage_data();
    void errorBoxButtonSpeaksTheDesktopLanguage();
    void productPagesShowTheBuiltInPageWhenTheSiteFails_data();
    void productPagesShowTheBuiltInPageWhenTheSiteFails();
    void productPagesNeverSeeTheWatchedPagesLogin();
    void secondStartShowsTheRunningWindowAndEnds();
    void settingsAndHistoryOpenFromTheCommandLine_data();
    void settingsAndHistoryOpenFromTheCommandLine();
    void lockOfACrashedCopyIsTakenOver();
    void lockOfAnotherMachineIsShownAndMayBeTakenOver_data();
    void lockOfAnotherMachineIsShownAndMayBeTakenOver();
    void whatALocalProgramSendsToTheInstanceIsBounded();
    void ownFilesAreTheUsersAloneWhateverTheUmask();

private:
    // Runs the program; `whenShown` runs once the main window is on screen.
    int runUntil(const std::function<void()>& whenShown, StartRequest request = StartRequest::Show);

    HttpServer m_site;
    QElapsedTimer m_clock;
    QList<QPair<QString, qint64>> m_arrivals;
    // The Cookie header of each product page request.
    QList<QByteArray> m_productCookies;
};

void TestStartup::initTestCase()
{
    QVERIFY(m_site.listen());
    setSiteHost(m_site.hostAndPort());
    for (const QString& path : {QStringLiteral("/korvane/news.asp"), QStringLiteral("/korvane/")}) {
        m_site.setHandler(path, [this, path](const HttpRequest& request) {
            m_arrivals.append({path, m_clock.elapsed()});
            m_productCookies.append(request.header("Cookie"));
            HttpResponse response;
            response.body = "<html><body>" + path.toUtf8() + "</body></html>";
            return response;
        });
    }
    HttpResponse login;
    login.body = "<html><body>signed in</body></html>";
    login.headers = {{"Set-Cookie", "session=secret; Max-Age=3600; Path=/"}};
    m_site.setPage("/login", login);
}

int TestStartup::runUntil(const std::function<void()>& whenShown, StartRequest request)
{
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
        if (Form1 && Form1->isVisible()) {
            probe.stop();
            whenShown();
        }
    });
    probe.start(5);
    return runProgram(request);
}

void TestStartup::startsInOrderAndEndsWithExitCodeZero()
{
    m_arrivals.clear();
    m_clock.start();
    qint64 shownAt = -1;
    int frontTab = -1;
    bool popupHidden = false;
    const int exitCode = runUntil([&] {
        shownAt = m_clock.elapsed();
        frontTab = Form1->sPageControl1->currentIndex();
        popupHidden = Form2 && !Form2->isVisible();
        // Both pages asked for before the end; the count is checked below.
        (void)waitInEventLoop([&] { return m_arrivals.size() >= 2; }, 5000);
        Form1->close();
    });

    QCOMPARE(exitCode, 0);
    QVERIFY(!Form1 && !Form2);
    QVERIFY2(shownAt >= 1000, qPrintable(QString::number(shownAt)));
    QCOMPARE(frontTab, 0);
    QVERIFY(popupHidden);
    QCOMPARE(m_arrivals.size(), 2);
    QCOMPARE(m_arrivals.at(0).first, QStringLiteral("/korvane/news.asp"));
    QCOMPARE(m_arrivals.at(1).first, QStringLiteral("/korvane/"));
    QVERIFY2(m_arrivals.at(1).second >= 1000, qPrintable(QString::number(m_arrivals.at(1).second)));
    // Shown once the welcome page's one wait is over, not later: counted from that page's request, so that
    // the start-up before it, which a busy machine stretches, is left out.
    const qint64 shownAfterWelcome = shownAt - m_arrivals.at(0).second;
    QVERIFY2(shownAfterWelcome < 2000, qPrintable(QString::number(shownAfterWelcome)));
}

void TestStartup::theEngineStartsOneZygote()
{
    // The pages' zygote, which forks their renderers; no second one for helpers without the sandbox.
    QStringList zygotes;
    const int exitCode = runUntil([&] {
        for (int pid : processTree()) {
            const QByteArray command = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (statFields(pid).value(1).toInt() == QCoreApplication::applicationPid() &&
                command.contains("--type=zygote"))
                zygotes << QString::fromLocal8Bit(command).replace(QChar('\0'), QChar(' '));
        }
        Form1->close();
    });
    QCOMPARE(exitCode, 0);
    QVERIFY2(zygotes.size() == 1, qPrintable(zygotes.join('\n')));
}

void TestStartup::engineFlagsKeepTheUsersOwn_data()
{
    QTest::addColumn<bool>("variableSet");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("flags");
    const QByteArray own = "--no-unsandboxed-zygote";
    QTest::newRow("none given") << false << QByteArray() << QByteArrayList{"--hidden"} << own;
    QTest::newRow("after --webEngineArgs")
        << false << QByteArray()
        << QByteArrayList{"-x", "--WebEngineArgs", "--remote-debugging-port=9222", "--lang=de DE"}
        << "--remote-debugging-port=9222 \"--lang=de DE\" " + own;
    QTest::newRow("in the variable") << true << QByteArray(" --disable-gpu  --lang=\"de  DE\" ")
                                     << QByteArrayList() << "--disable-gpu  --lang=\"de  DE\" " + own;
    QTest::newRow("the variable wins, as in the engine")
        << true << QByteArray("--a") << QByteArrayList{"--webEngineArgs", "--b"} << "--a " + own;
    QTest::newRow("already there") << true << "--x " + own + " --y" << QByteArrayList()
                                   << "--x " + own + " --y";
    QTest::newRow("set but empty") << true << QByteArray() << QByteArrayList{"--webEngineArgs", "--b"} << own;
}

void TestStartup::engineFlagsKeepTheUsersOwn()
{
    QFETCH(bool, variableSet);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, flags);
    QCOMPARE(engineFlags(variableSet ? std::optional<QByteArray>(variable) : std::nullopt, arguments), flags);
}

void TestStartup::closeDuringAWaitLetsTheHandlerFinish()
{
    QStringList steps;
    bool shownAfterClose = false;
    qint64 waited = 0;
    const int exitCode = runUntil([&] {
        runHandler([&] {
            steps << "before";
            QTimer::singleShot(100, [&] {
                Form1->close();
                shownAfterClose = Form1->isVisible();
            });
            QElapsedTimer wait;
            wait.start();
            PumpDelay(800);
            waited = wait.elapsed();
            steps << (Form1->isVisible() ? "after, window shown" : "after, window gone");
        });
        steps << "handler returned";
    });

    QCOMPARE(exitCode, 0);
    QVERIFY(shownAfterClose);
    QVERIFY2(waited >= 800, qPrintable(QString::number(waited)));
    QCOMPARE(steps, QStringList({"before", "after, window shown", "handler returned"}));
}

void TestStartup::handlerErrorIsShownAndTimersGoOn()
{
    MessageBoxWatcher boxes;
    QTimer failing;
    int ticks = 0;
    connect(&failing, &QTimer::timeout, guarded([&] {
        ++ticks;
        throw Error(QStringLiteral("'abc' is not a valid integer value"));
    }));
    failing.start(50);
    QVERIFY(boxes.waitForBoxes(2));
    failing.stop();
    QVERIFY(ticks >= 2);
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(boxes.texts().first(), QStringLiteral("'abc' is not a valid integer value"));
}

void TestStartup::errorBoxButtonSpeaksTheDesktopLanguage_data()
{
    QTest::addColumn<QString>("language"); // LANG of the desktop
    QTest::addColumn<QString>("button");
    QTest::newRow("Chinese desktop") << "zh_CN.UTF-8" << QStringLiteral("确定");
    QTest::newRow("C locale") << "C" << QStringLiteral("OK");
}

// Qt reads the language once, at start-up: each language runs in a child of this test, which shows a real
// error box through the handler guard and prints what its button reads.
void TestStartup::errorBoxButtonSpeaksTheDesktopLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    const char* childMark = "KORVANE_TEST_ERROR_BOX_CHILD";
    if (qEnvironmentVariableIsSet(childMark)) {
        MessageBoxWatcher boxes;
        QTimer::singleShot(0, guarded([] { throw Error(QStringLiteral("无法保存截图")); }));
        QVERIFY(boxes.waitForBoxes(1));
        qInfo("buttons: %s", qPrintable(boxes.boxes().first().buttons.join('|')));
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(name);
    environment.insert(QStringLiteral("LANG"), language);
    environment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("errorBoxButtonSpeaksTheDesktopLanguage:") + QTest::currentDataTag()});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("buttons: ") + button + '\n'), qPrintable(output));
}

void TestStartup::productPagesShowTheBuiltInPageWhenTheSiteFails_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("site answers") << "";
    QTest::newRow("connection refused") << QUrl(refusedAddress()).authority();
    QTest::newRow("host name not resolved") << "korvane.invalid";
}

void TestStartup::productPagesShowTheBuiltInPageWhenTheSiteFails()
{
    QFETCH(QString, host);
    const bool siteAnswers = host.isEmpty();
    if (!siteAnswers)
        setSiteHost(host);
    const auto restoreHost = qScopeGuard([this] { setSiteHost(m_site.hostAndPort()); });

    const QString builtIn = QStringLiteral("保存坐标");
    QString welcome;
    QString information;
    QString monitor;
    const int exitCode = runUntil([&] {
        welcome = waitForText(*Form1->WebBrowser3, siteAnswers ? "/korvane/news.asp" : builtIn);
        information = waitForText(*Form1->WebBrowser2, siteAnswers ? "/korvane/" : builtIn);
        Form1->WebBrowser1->navigate(QUrl(refusedAddress()));
        monitor = waitForText(*Form1->WebBrowser1, "ERR_CONNECTION_REFUSED");
        Form1->close();
    });
    QCOMPARE(exitCode, 0);

    if (siteAnswers) {
        QCOMPARE(welcome, "/korvane/news.asp");
        QCOMPARE(information, "/korvane/");
    } else {
        // In the program's language: what it does, how to start, where the snapshots go.
        for (const QString& text : {welcome, information}) {
            for (const char* part : {"Korvane", "收入监视", "打开", "保存坐标", "开始", "tupian", "图片"})
                QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
        }
    }
    // The monitor pane keeps the engine's error page: a snapshot of a failing page must show the failure.
    QVERIFY2(monitor.contains("ERR_CONNECTION_REFUSED"), qPrintable(monitor));
    QVERIFY(!monitor.contains(builtIn));
}

void TestStartup::productPagesNeverSeeTheWatchedPagesLogin()
{
    bool productPageAsked = false;
    const int exitCode = runUntil([&] {
        // The watched page's site signs the user in on the same host as the product pages.
        Form1->WebBrowser1->navigate(QUrl(m_site.url("/login")));
        (void)waitForText(*Form1->WebBrowser1, "signed in");
        m_productCookies.clear();
        Form1->WebBrowser2->navigate(QUrl(infoPageAddress()));
        productPageAsked = waitInEventLoop([&] { return !m_productCookies.isEmpty(); }, 10000);
        Form1->close();
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(productPageAsked);
    QCOMPARE(m_productCookies.first(), QByteArray());
}

void TestStartup::secondStartShowsTheRunningWindowAndEnds()
{
    QProcess second;
    bool shownAgain = false;
    const int exitCode = runUntil([&] {
        // In the tray, as the user left it.
        Form1->hide();
        second.start(QStringLiteral(KORVANE_PROGRAM), QStringList());
        (void)waitInEventLoop([&] { return second.state() == QProcess::NotRunning; }, 15000);
        shownAgain = waitInEventLoop([] { return Form1->isVisible(); }, 5000);
        Form1->close();
    });
    QCOMPARE(exitCode, 0);
    QCOMPARE(second.state(), QProcess::NotRunning);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(shownAgain);
}

void TestStartup::settingsAndHistoryOpenFromTheCommandLine_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("running");
    QTest::newRow("--settings, no copy running") << "--settings" << false;
    QTest::newRow("--settings, to the running copy") << "--settings" << true;
    QTest::newRow("--history, no copy running") << "--history" << false;
    QTest::newRow("--history, to the running copy") << "--history" << true;
}

// 设置 and 收入历史 can be reached before any capture: from the desktop entry's actions, which start the
// program with these options, whether it runs already or not.
void TestStartup::settingsAndHistoryOpenFromTheCommandLine()
{
    QFETCH(QString, option);
    QFETCH(bool, running);
    const auto opened = [&option] {
        QWidget* window = option == QStringLiteral("--settings") ? static_cast<QWidget*>(Form1->SettingsView)
                                                                 : static_cast<QWidget*>(Form1->HistoryView);
        return window && window->isVisible();
    };
    const StartRequest request = startRequestOf({QStringLiteral("korvane"), option});
    bool shown = false;
    int secondExit = -1;
    const int exitCode = runUntil(
        [&] {
            if (running) {
                QProcess second;
                second.start(QStringLiteral(KORVANE_PROGRAM), {option});
                (void)waitInEventLoop([&] { return second.state() == QProcess::NotRunning; }, 15000);
                secondExit = second.exitCode();
            }
            shown = waitInEventLoop(opened, 10000);
            Form1->close();
        },
        running ? StartRequest::Show : request);
    QCOMPARE(exitCode, 0);
    QVERIFY(shown);
    if (running)
        QCOMPARE(secondExit, 0);
}

void TestStartup::lockOfACrashedCopyIsTakenOver()
{
    QProcess first;
    first.start(QStringLiteral(KORVANE_PROGRAM), QStringList());
    const QString lock = QFileInfo(QSettings().fileName()).absolutePath() + QStringLiteral("/korvane.lock");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 15000);
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(QFileInfo::exists(lock));

    bool shown = false;
    const int exitCode = runUntil([&] {
        shown = true;
        Form1->close();
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(shown);
}

void TestStartup::lockOfAnotherMachineIsShownAndMayBeTakenOver_data()
{
    QTest::addColumn<bool>("takeOver");
    QTest::newRow("taken over: the program starts") << true;
    QTest::newRow("left: the start ends with a failure") << false;
}

void TestStartup::lockOfAnotherMachineIsShownAndMayBeTakenOver()
{
    QFETCH(bool, takeOver);
    const QString lock = QFileInfo(QSettings().fileName()).absolutePath() + QStringLiteral("/korvane.lock");
    QVERIFY(QDir().mkpath(QFileInfo(lock).absolutePath()));
    // As a copy on another machine sharing this home leaves it: its process is none of this machine's.
    const QByteArray written = "4242\nkorvane\nanother-machine.example\n";
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(written);
    file.close();
    const auto cleanUp = qScopeGuard([&] { QFile::remove(lock); });

    QStringList asked;
    const int hook = addMessageBoxHook([&](QMessageBox& box) {
        asked.append(box.text());
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == (takeOver ? QStringLiteral("接管") : QStringLiteral("退出")))
                button->click();
        }
        return true;
    });
    const auto noHook = qScopeGuard([hook] { removeMessageBoxHook(hook); });
    bool shown = false;
    const int exitCode = runUntil([&] {
        shown = true;
        Form1->close();
    });
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(lock) && asked[0].contains(QStringLiteral("another-machine.example")),
             qPrintable(asked[0]));
    QCOMPARE(shown, takeOver);
    QCOMPARE(exitCode, takeOver ? 0 : 1);
    if (!takeOver) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
    }
}

void TestStartup::whatALocalProgramSendsToTheInstanceIsBounded()
{
    QProcess running;
    running.start(QStringLiteral(KORVANE_PROGRAM), QStringList());
    const auto ended = qScopeGuard([&] {
        running.kill();
        running.waitForFinished();
    });
    const QString name = instanceSocketName(QFileInfo(QSettings().fileName()).absolutePath());
    QLocalSocket peer;
    QVERIFY(waitInEventLoop(
        [&] {
            peer.abort();
            peer.connectToServer(name);
            return peer.waitForConnected(100);
        },
        20000));
    const qint64 before = processMemory(int(running.processId())).residentKiB;
    // 300 MB in megabyte pieces, for as long as the program keeps the connection open.
    const QByteArray piece(1024 * 1024, 'x');
    int taken = 0;
    for (; taken < 300 && peer.state() == QLocalSocket::ConnectedState; ++taken) {
        peer.write(piece);
        while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(2000)) {
        }
        if (peer.bytesToWrite() > 0)
            break;
    }
    // The program cut the connection off after a request's worth, whatever the socket's buffers held.
    QVERIFY2(taken < 8, qPrintable(QString::number(taken)));
    QVERIFY(peer.state() != QLocalSocket::ConnectedState);
    // Its memory grew by no more than its own start-up, which runs meanwhile, takes.
    const qint64 after = processMemory(int(running.processId())).residentKiB;
    QVERIFY2(after - before < 128 * 1024,
             qPrintable(QStringLiteral("%1 KiB, then %2 KiB").arg(before).arg(after)));
    // It still answers a request.
    QLocalSocket asking;
    asking.connectToServer(name);
    QVERIFY(asking.waitForConnected(2000));
    asking.write("show\n");
    QVERIFY(asking.waitForBytesWritten(2000));
    QVERIFY(asking.waitForDisconnected(5000));
}

void TestStartup::ownFilesAreTheUsersAloneWhateverTheUmask()
{
    const mode_t previousMask = ::umask(022);
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // What an older version left open to everybody.
    QVERIFY(QDir().mkpath(data + QStringLiteral("/captures")));
    QFile::remove(data + QStringLiteral("/history.sqlite"));
    QFile left(data + QStringLiteral("/captures/1.jpg"));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    QVERIFY(QFile::setPermissions(data, QFile::Permissions(0x7755)));
    QSettings().setValue(QStringLiteral("history/alertOnlyOnChange"), false);
    QSettings().sync();

    QHash<QString, QFile::Permissions> modes;
    const int exitCode = runUntil([&] {
        Settings::instance().setValue(Option::ResumeWatch, true);
        Settings::instance().reset(Option::ResumeWatch);
        for (const QString& path :
             {data, data + QStringLiteral("/captures"), data + QStringLiteral("/captures/1.jpg"),
              data + QStringLiteral("/history.sqlite"), data + QStringLiteral("/history.sqlite-wal"),
              QSettings().fileName(), QFileInfo(QSettings().fileName()).absolutePath()})
            modes.insert(path, QFileInfo(path).exists() ? QFile::permissions(path) : QFile::Permissions());
        Form1->close();
    });
    QCOMPARE(exitCode, 0);
    const QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const QFile::Permissions ownerFolder = ownerFile | QFile::ExeOwner | QFile::ExeUser;
    for (auto mode = modes.cbegin(); mode != modes.cend(); ++mode) {
        const bool folder = QFileInfo(mode.key()).isDir();
        QVERIFY2(mode.value() == (folder ? ownerFolder : ownerFile),
                 qPrintable(mode.key() + QStringLiteral(": %1").arg(int(mode.value()), 0, 16)));
    }
}

KORVANE_TEST_MAIN(TestStartup)
#include "test_startup.moc"
