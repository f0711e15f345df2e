// Unattended monitoring: the watch kept for the next start, taken up again without a click, by this
// process and by the real program started anew; and the login entry that 设置 writes.

#include "app/TForm1.h"
#include "app/WatchKeeper.h"
#include "core/PictureFile.h"
#include "core/Settings.h"
#include "history/HistoryWindow.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/Watch.h"
#include "settings/LoginStart.h"
#include "settings/SettingsWindow.h"
#include "tests/support/EventWait.h"
#include "tests/support/FilePermissions.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/Pixels.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// Bands of colour down a tall page: the saved place lies in the green one, the top of the page is red.
const QByteArray BandsPage =
    "<!DOCTYPE html><html><body style='margin:0'>"
    "<div style='height:1000px;background:#ff0000'></div>"
    "<div style='height:1000px;background:#00a000'></div>"
    "<div style='height:1000px;background:#0000ff'></div></body></html>";
// 1200 pixels down is past the red band (0 to 999) and inside the green band (1000 to 1999). With
// a 200-pixel frame, the view covers roughly 1200 to 1396, all green.
constexpr int SavedDown = 1200;
// Where Panel1 is placed. The browser inside it is 4 pixels narrower than the panel, and snapshots
// are the frame less 4 each way: 296 by 196 here.
const QRect Frame(20, 30, 300, 200);

// An empty text means nothing is kept. The tests read this as the option being off, or its watch
// having been forgotten.
QString storedWatch()
{
    return Settings::instance().value(Option::StoredWatch);
}

// Opens page, frames and scrolls it, saves the coordinates and sets both intervals, all by clicks and
// keys, as the user does before 开始.
bool prepareWatch(TForm1& form, const QString& page)
{
    // The watcher is made before the click so that it catches the single box that opening the page
    // raises; only then does it wait, up to 15 seconds, for the page-loaded flag.
    MessageBoxWatcher boxes;
    form.Edit3->setText(page);
    click(form.Button1);
    if (!boxes.waitForBoxes(1) || !waitInEventLoop([&] { return form.State.PageLoaded == 1; }, 15000))
        return false;
    // Resizing the panel resizes the browser, and the wait holds until the browser is 4 pixels
    // narrower than the frame, here 296.
    form.Panel1->setGeometry(Frame);
    if (!waitInEventLoop([&] { return form.WebBrowser1->width() == Frame.width() - 4; }))
        return false;
    // Opening the address shown already reloads it, and a reload keeps the scroll position.
    form.WebBrowser1->scrollBy(-5000, -5000);
    // After the scroll far up lands at the top, this scroll leaves the offset at exactly 1200
    // whatever the reload kept.
    form.WebBrowser1->scrollBy(0, SavedDown);
    if (!waitInEventLoop([&] { return form.WebBrowser1->scrollOffsets().y() == SavedDown; }))
        return false;
    // Button4 saves the coordinates. The return value checks that Edit1 then shows 1200, which is
    // the only sign that the save took.
    click(form.Button4);
    // Interval 30 and page-open 10, the same numbers bandsWatch keeps and the later comparisons
    // expect.
    form.edt1->setText(QStringLiteral("30"));
    form.edt2->setText(QStringLiteral("10"));
    return form.Edit1->text() == QString::number(SavedDown);
}

// 设置, reached as the user reaches it: 收入历史, then its 设置… button.
SettingsWindow* openSettings(TForm1& form)
{
    // Returns null if the history window was not made or never became exposed; callers wrap the
    // result in QVERIFY.
    form.OpenHistory();
    if (!form.HistoryView || !QTest::qWaitForWindowExposed(form.HistoryView))
        return nullptr;
    click(form.HistoryView->settingsButton());
    return form.SettingsView;
}

// The kept watch the tests resume: the bands page framed and scrolled to the green band.
Watch bandsWatch(const QUrl& address)
{
    Watch watch;
    watch.address = address;
    watch.frame = Frame;
    watch.down = SavedDown;
    // Width 296 is the browser width inside the frame; height 3000 is the three 1000-pixel bands
    // of the page.
    watch.scrollExtents = QSize(Frame.width() - 4, 3000);
    watch.intervalSeconds = 30;
    watch.pageOpenSeconds = 10;
    return watch;
}

QStringList snapshotsIn(const QString& folder)
{
    // Only file names ending in .jpg, without their folder, so callers join the folder back on
    // before loading.
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
}

} // namespace

// Qt Test runs these slots in declaration order, and calls init before each test and before each
// row of a data-driven test.
class TestWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void keptWatchReadsBack_data();
    void keptWatchReadsBack();
    void keptWhileTheOptionIsOn_data();
    void keptWhileTheOptionIsOn();
    void resumeSetsTheMonitorUpAsStartLeavesIt_data();
    void resumeSetsTheMonitorUpAsStartLeavesIt();
    void restartedProgramResumesWithoutAClick();
    void loginEntryFollowsTheOption();
    void alertOptionIsOneInBothWindows();
    void loginEntryThatCannotBeWrittenSaysSo();
    void optionThatCannotBeSavedSaysSoAndStaysAsItWas();

private:
    // Serves /bands from initTestCase on; /silent is added by the resume test.
    HttpServer m_server;
    // The windows that the rows of keptWhileTheOptionIsOn share: a browser engine takes seconds to start.
    std::unique_ptr<WorkingDirectory> m_sharedFolder;
    // Declared after the folder, so on destruction the windows go first; init and cleanupTestCase
    // keep the same order by hand.
    std::unique_ptr<ProgramWindows> m_sharedWindows;
};

void TestWatch::initTestCase()
{
    // Every page address the tests build comes from this server, so listening must succeed before
    // anything else.
    QVERIFY(m_server.listen());
    HttpResponse bands;
    bands.body = BandsPage;
    m_server.setPage(QStringLiteral("/bands"), bands);
}

void TestWatch::init()
{
    // The other tests build windows of their own; two main windows never live at once.
    if (QTest::currentTestFunction() != QLatin1String("keptWhileTheOptionIsOn")) {
        // Windows are reset before the folder, in the order the members would be destroyed.
        m_sharedWindows.reset();
        m_sharedFolder.reset();
    }
    // Clearing these before every test and every row makes each start with the option off, no kept
    // watch and the alert option at its default. The shared windows' own state is undone by
    // keptWhileTheOptionIsOn itself.
    Settings::instance().reset(Option::ResumeWatch);
    Settings::instance().reset(Option::StoredWatch);
    Settings::instance().reset(Option::AlertOnlyOnChange);
}

void TestWatch::cleanupTestCase()
{
    m_sharedWindows.reset();
    m_sharedFolder.reset();
}

void TestWatch::keptWatchReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");

    // The right edge and a scrolled element are filled in as well, so the round trip also covers
    // the optional parts of a watch.
    Watch full = bandsWatch(QUrl(QStringLiteral("https://example.com/income?day=1")));
    full.right = 40;
    full.scrolledElements = {ScrolledElement{{{QStringLiteral("#list"), QStringLiteral(":root > div")}},
                                             QPoint(5, 600)}};
    QTest::newRow("a whole watch") << watchToText(full) << true;
    QTest::newRow("nothing kept") << QString() << false;
    QTest::newRow("not JSON") << QStringLiteral("{address") << false;
    // Each later row changes one field of this text by plain replacement. That relies on
    // watchToText's exact layout, such as "down":1200 with no spaces; a layout change leaves the
    // text whole, and the row then fails by reading.
    const QString kept = watchToText(full);
    QTest::newRow("a script address")
        << QString(kept).replace(QStringLiteral("https://example.com/income?day=1"),
                                 QStringLiteral("javascript:alert(1)"))
        << false;
    QTest::newRow("a frame without area")
        << QString(kept).replace(QStringLiteral("[20,30,300,200]"), QStringLiteral("[20,30,0,200]")) << false;
    QTest::newRow("an offset that is no whole number")
        << QString(kept).replace(QStringLiteral("\"down\":1200"), QStringLiteral("\"down\":12.5")) << false;
    // 3000000000 is above the largest 32-bit int, 2147483647, so it cannot be a valid interval.
    QTest::newRow("an interval out of range")
        << QString(kept).replace(QStringLiteral("\"intervalSeconds\":30"),
                                 QStringLiteral("\"intervalSeconds\":3000000000"))
        << false;
}

void TestWatch::keptWatchReadsBack()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    // Rows that read must also write back to the very same text, so no field is lost, changed or
    // reordered on the way.
    const std::optional<Watch> watch = watchFromText(text);
    QCOMPARE(watch.has_value(), reads);
    if (reads)
        QCOMPARE(watchToText(*watch), text);
}

void TestWatch::keptWhileTheOptionIsOn_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("kept");

    // Steps are separated by a comma and a space, and each names one click, made in order on the
    // shared windows.
    QTest::newRow("turned on, then 开始") << "option, start" << true;
    QTest::newRow("turned on while monitoring") << "start, option" << true;
    QTest::newRow("never turned on") << "start" << false;
    QTest::newRow("结束 forgets") << "option, start, stop" << false;
    QTest::newRow("重置坐标 forgets") << "option, start, reset" << false;
    QTest::newRow("turned off forgets") << "option, start, option" << false;
}

void TestWatch::keptWhileTheOptionIsOn()
{
    QFETCH(QString, steps);
    QFETCH(bool, kept);
    // Only the first row builds the windows and sets the monitor's stop wait to 100 ms; every
    // later row reuses both.
    if (!m_sharedWindows) {
        m_sharedFolder = std::make_unique<WorkingDirectory>();
        m_sharedWindows = std::make_unique<ProgramWindows>();
        m_sharedWindows->form().Monitor->setStopWaitMs(100);
    }
    TForm1& form = m_sharedWindows->form();
    SettingsWindow* settings = openSettings(form);
    QVERIFY(settings);
    // What an earlier row left: monitoring stopped (a reset leaves 开始 off), the option off, the
    // coordinates reset.
    if (!form.Button2->isEnabled())
        click(form.Button3);
    // Turns the option off if an earlier row left it on, since the setting itself was already
    // reset by init.
    if (settings->resumeWatch()->isChecked())
        click(settings->resumeWatch());
    // Button5 resets the coordinates; after that nothing may be kept, which the next check proves
    // before the row's own steps.
    click(form.Button5);
    QVERIFY(storedWatch().isEmpty());
    QVERIFY(prepareWatch(form, m_server.url(QStringLiteral("/bands"))));
    // Preparing the watch by hand must not turn the option on by itself.
    QVERIFY(!settings->resumeWatch()->isChecked());

    // For example, "option, start, stop" turns the option on, starts, then stops; only the state
    // after the last step is checked.
    for (const QString& step : steps.split(QStringLiteral(", "))) {
        if (step == QLatin1String("option"))
            click(settings->resumeWatch());
        else if (step == QLatin1String("start"))
            click(form.Button2);
        else if (step == QLatin1String("stop"))
            click(form.Button3);
        else if (step == QLatin1String("reset"))
            click(form.Button5);
    }
    // Kept exactly when the stored text is not empty.
    QCOMPARE(!storedWatch().isEmpty(), kept);
    if (kept) {
        const std::optional<Watch> watch = watchFromText(storedWatch());
        QVERIFY(watch);
        QCOMPARE(watch->address, QUrl(m_server.url(QStringLiteral("/bands"))));
        QCOMPARE(watch->frame, Frame);
        QCOMPARE(watch->down, SavedDown);
        // Compared with the document sizes the form measured, not with the fixed 3000 of
        // bandsWatch.
        QCOMPARE(watch->scrollExtents, QSize(form.State.DocScrollWidth, form.State.DocScrollHeight));
        QCOMPARE(watch->intervalSeconds, 30);
        QCOMPARE(watch->pageOpenSeconds, 10);
    }
}

void TestWatch::resumeSetsTheMonitorUpAsStartLeavesIt_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("loads");
    // How long each second of the page-open time lasts: a page that never answers is armed after the
    // whole page-open time, which a test need not wait in full.
    QTest::addColumn<int>("pageOpenSecondMs");

    QTest::newRow("the page loads") << "bands" << true << 1000;
    QTest::newRow("the page is refused") << "refused" << false << 1000;
    QTest::newRow("the page never answers") << "silent" << false << 100;
}

void TestWatch::resumeSetsTheMonitorUpAsStartLeavesIt()
{
    QFETCH(QString, page);
    QFETCH(bool, loads);
    QFETCH(int, pageOpenSecondMs);
    // Listening on a free local port and then closing it gives an address that is most likely
    // refused when opened.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    HttpResponse silent;
    // This page is registered but never answered, so its load neither succeeds nor fails while the
    // test waits.
    silent.neverRespond = true;
    m_server.setPage(QStringLiteral("/silent"), silent);
    const QString address =
        page == QLatin1String("refused") ? refused : m_server.url(QLatin1Char('/') + page);
    // Both the option and the kept watch are set before the windows are built, as a previous run
    // would leave them.
    Settings::instance().setValue(Option::ResumeWatch, true);
    Settings::instance().setValue(Option::StoredWatch, watchToText(bandsWatch(QUrl(address))));

    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    ProgramWindows windows;
    TForm1& form = windows.form();
    // Starting on the first tab lets the next check show that resuming switched to sTabSheet2.
    form.sPageControl1->setCurrentIndex(0);
    MonitoringCycle::Waits waits;
    // With 100 ms, the 10-second page-open time of the kept watch lasts one second for the silent
    // page.
    waits.perPageOpenSecondMs = pageOpenSecondMs;
    form.Cycle->setWaits(waits);
    // True when the kept watch was taken up; the checks after it compare the form with what 开始
    // leaves.
    QVERIFY(form.Watches->resumeStoredWatch());
    QCOMPARE(form.sPageControl1->currentWidget(), form.sTabSheet2);
    QCOMPARE(form.Panel1->geometry(), Frame);
    QCOMPARE(form.Edit3->text(), address);
    // Armed once the page has loaded, or after the page-open wait.
    QVERIFY(waitInEventLoop([&] { return form.Timer1->isActive(); }, 15000));
    // 30 seconds of interval in milliseconds: 30 × 1000.
    QCOMPARE(form.Timer1->interval(), 30000);
    QCOMPARE(form.Edit1->text(), QString::number(SavedDown));
    QCOMPARE(form.Edit2->text(), QStringLiteral("0"));
    QCOMPARE(form.edt1->text(), QStringLiteral("30"));
    QCOMPARE(form.edt2->text(), QStringLiteral("10"));
    QCOMPARE(form.State.DocScrollHeight, 3000);
    // Every control that 开始 disables must be disabled here too; the object name in the message
    // names any that is not.
    for (QWidget* off : {static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.Edit2),
                         static_cast<QWidget*>(form.WebBrowser1), static_cast<QWidget*>(form.Panel1),
                         static_cast<QWidget*>(form.Button4), static_cast<QWidget*>(form.Button2),
                         static_cast<QWidget*>(form.edt1), static_cast<QWidget*>(form.edt2)})
        QVERIFY2(off->testAttribute(Qt::WA_Disabled), qPrintable(off->objectName()));
    // The flag is set for the loaded page and for the refused one, but not for the page that never
    // answers.
    QCOMPARE(form.State.PageLoaded == 1, loads || page == QLatin1String("refused"));
    // Resuming without a click must raise no message box, whatever happened to the page.
    QCOMPARE(boxes.texts(), QStringList());
}

void TestWatch::restartedProgramResumesWithoutAClick()
{
    // The first run: set up by hand, the option turned on in 设置, then started.
    WorkingDirectory folder;
    {
        // The first run sits in its own scope, so its windows are gone before the second run
        // starts.
        ProgramWindows windows;
        TForm1& form = windows.form();
        QVERIFY(prepareWatch(form, m_server.url(QStringLiteral("/bands"))));
        SettingsWindow* settings = openSettings(form);
        QVERIFY(settings);
        click(settings->resumeWatch());
        click(form.Button2);
        QVERIFY(!storedWatch().isEmpty());
    }

    // The second run: the real program, with the same settings and nothing else of the first, and no
    // click at all. Its first snapshot comes one interval after the page has loaded.
    QTemporaryDir secondRun;
    // Snapshots of the second run are looked for in this folder under its working directory.
    QVERIFY(QDir(secondRun.path()).mkpath(QStringLiteral("tupian")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only data and cache are moved into the temporary folder; the configuration home is left as
    // it is, so the second run reads the settings of the first.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), secondRun.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), secondRun.path() + QStringLiteral("/cache"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(secondRun.path());
    // The program's output goes straight to the test's own output.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KORVANE_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    const QString snapshots = secondRun.path() + QStringLiteral("/tupian");
    // One interval plus the page-open wait and the cycle's own four seconds, and time to start.
    const bool captured = waitInEventLoop([&] { return !snapshotsIn(snapshots).isEmpty(); }, (30 + 10 + 4 + 20) * 1000);
    // The program is killed before the result is checked, so a failing wait does not leave it
    // running.
    program.kill();
    program.waitForFinished();
    QVERIFY(captured);

    QTest::qWait(500);
    const QImage snapshot = loadPictureFile(snapshots + u'/' + snapshotsIn(snapshots).first());
    // 300 by 200 less 4 each way: 296 by 196.
    QCOMPARE(snapshot.size(), Frame.size() - QSize(4, 4));
    // The saved place, in the green band, not the top of the page.
    QVERIFY(near(snapshot.pixel(snapshot.width() / 2, snapshot.height() / 2), qRgb(0, 160, 0)));
}

void TestWatch::loginEntryFollowsTheOption()
{
    WorkingDirectory folder;
    ProgramWindows windows;
    TForm1& form = windows.form();
    // The entry's Exec line is built from this path, which the command comparison below checks.
    form.launcherPath = QStringLiteral(KORVANE_LAUNCHER);
    // Removing any entry left from elsewhere makes the box start unchecked.
    QFile::remove(loginStartEntryPath());
    SettingsWindow* settings = openSettings(form);
    QVERIFY(settings);
    QVERIFY(!settings->startAtLogin()->isChecked());

    click(settings->startAtLogin());
    QVERIFY(QFileInfo::exists(loginStartEntryPath()));
    QVERIFY(settings->startAtLogin()->isChecked());
    QVERIFY(loginStartEntryPath().endsWith(QStringLiteral("/autostart/") + QGuiApplication::desktopFileName() +
                                           QStringLiteral(".desktop")));
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {loginStartEntryPath()});
    QVERIFY(validate.waitForFinished());
    // desktop-file-validate prints nothing and exits with 0 for a valid entry.
    QCOMPARE(QString::fromUtf8(validate.readAll()), QString());
    QCOMPARE(validate.exitCode(), 0);

    // Starting the entry runs the launcher, which starts the program in the Pictures folder.
    QFile entry(loginStartEntryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // Takes the text after the first line starting with Exec= up to its line end; the key is never
    // read from the very first line.
    const QString execLine = QString::fromUtf8(entry.readAll()).section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0);
    QStringList command = QProcess::splitCommand(execLine);
    // The command must be the launcher alone, with no arguments.
    QCOMPARE(command, QStringList{QStringLiteral(KORVANE_LAUNCHER)});
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fresh home, so that the folder the launcher makes is checked where nothing was before.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    QProcess started;
    started.setProcessEnvironment(environment);
    started.start(command.takeFirst(), command);
    QVERIFY(started.waitForStarted());
    const QString programFile = QFileInfo(QStringLiteral(KORVANE_PROGRAM)).canonicalFilePath();
    // The started process counts as running the program once its own executable, read through
    // /proc, is the program file. The launcher must therefore become the program in the same
    // process.
    const auto runsTheProgram = [&] {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(started.processId())).canonicalFilePath() ==
               programFile;
    };
    // Up to 10 seconds for the launcher to turn into the program.
    const bool ran = waitInEventLoop(runsTheProgram, 10000);
    started.kill();
    started.waitForFinished();
    QVERIFY(ran);
    // The launcher made this folder under the new home before starting the program.
    QVERIFY(QFileInfo(home.path() + QStringLiteral("/Pictures/Korvane/tupian")).isDir());

    // A second click removes the entry again and unchecks the box.
    click(settings->startAtLogin());
    QVERIFY(!QFileInfo::exists(loginStartEntryPath()));
    QVERIFY(!settings->startAtLogin()->isChecked());
}

void TestWatch::alertOptionIsOneInBothWindows()
{
    WorkingDirectory folder;
    ProgramWindows windows;
    SettingsWindow* settings = openSettings(windows.form());
    QVERIFY(settings);
    // The history window's own box for the same option, which must follow every click made in the
    // settings window.
    QCheckBox* inHistory = windows.form().HistoryView->alertOnlyOnChange();
    click(settings->alertOnlyOnChange());
    QVERIFY(inHistory->isChecked());
    QCOMPARE(Settings::instance().value(Option::AlertOnlyOnChange), true);
    click(inHistory);
    QVERIFY(!settings->alertOnlyOnChange()->isChecked());
    QCOMPARE(Settings::instance().value(Option::AlertOnlyOnChange), false);
}

void TestWatch::loginEntryThatCannotBeWrittenSaysSo()
{
    WorkingDirectory folder;
    ProgramWindows windows;
    TForm1& form = windows.form();
    // A file where the autostart folder belongs: even root cannot write the entry.
    const QString autostart = QFileInfo(loginStartEntryPath()).path();
    // The folder is removed, its parent made, and an empty file created in its place, so no folder
    // of that name can be made.
    QDir(autostart).removeRecursively();
    QVERIFY(QDir().mkpath(QFileInfo(autostart).path()));
    QFile blocker(autostart);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Removes the blocking file when the test ends, even when a QVERIFY returns early.
    const auto unblock = qScopeGuard([&] { QFile::remove(autostart); });

    MessageBoxWatcher boxes;
    SettingsWindow* settings = openSettings(form);
    QVERIFY(settings);
    click(settings->startAtLogin());
    QVERIFY(boxes.waitForBoxes(1));
    // The message names the autostart folder that could not be used.
    QVERIFY2(boxes.texts().first().contains(autostart), qPrintable(boxes.texts().first()));
    QVERIFY(!settings->startAtLogin()->isChecked());
}

void TestWatch::optionThatCannotBeSavedSaysSoAndStaysAsItWas()
{
    WorkingDirectory folder;
    ProgramWindows windows;
    SettingsWindow* settings = openSettings(windows.form());
    QVERIFY(settings);
    QVERIFY(!settings->resumeWatch()->isChecked());
    // The settings folder turned read-only under the program, which obeys it as a user does.
    const QString settingsFolder = QFileInfo(QSettings().fileName()).absolutePath();
    QVERIFY(QDir().mkpath(settingsFolder));
    // Owner may read and enter the folder but not write to it; the guard below gives write back at
    // the end.
    QVERIFY(QFile::setPermissions(settingsFolder, QFile::ReadOwner | QFile::ExeOwner));
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(settingsFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    FilePermissionsApply obeyed;

    MessageBoxWatcher boxes;
    click(settings->resumeWatch());
    QVERIFY(boxes.waitForBoxes(1));
    // The box must carry this text, and the message itself is shown if it does not.
    QVERIFY2(boxes.texts().first().contains(QStringLiteral("设置没有保存")), qPrintable(boxes.texts().first()));
    QVERIFY(!settings->resumeWatch()->isChecked());
    // The stored option keeps its old value, false, as the box does.
    QCOMPARE(Settings::instance().value(Option::ResumeWatch), false);
}

KORVANE_TEST_MAIN(TestWatch)
#include "test_watch.moc"
