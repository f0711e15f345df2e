// Background watches: pages watched on hidden panes beside the main tab's, set up from it by clicks in
// 设置, kept for the next start, each captured into its own folder and recorded under its own name;
// a failure stays in its watch; their popups take turns.

#include "app/PopupTurns.h"
#include "app/TForm1.h"
#include "core/AlertRules.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "core/WatchId.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/BackgroundWatch.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchListPanel.h"
#include "monitor/WatchRunner.h"
#include "popup/TForm2.h"
#include "settings/SettingsWindow.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/EventWait.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTreeWidget>
#include <QWebEnginePage>

#include <csignal>
#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// A page whose text tells which load of it this is: "<name> load <n>".
HttpServer::Handler countedPage(const QString& name)
{
    auto loads = std::make_shared<int>(0);
    return [name, loads](const HttpRequest&) {
        HttpResponse response;
        response.body = QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head>"
                                       "<body style='margin:0;height:3000px'><p>%1 load %2</p></body></html>")
                            .arg(name)
                            .arg(++*loads)
                            .toUtf8();
        return response;
    };
}

// Shortened waits: a second of page-open time and of interval lasts this long.
constexpr int SecondMs = 100;

MonitoringCycle::Waits shortWaits()
{
    MonitoringCycle::Waits waits;
    waits.perPageOpenSecondMs = SecondMs;
    waits.afterTopLeftMs = SecondMs;
    waits.afterSavedPositionMs = SecondMs;
    waits.beforePopupMs = SecondMs;
    return waits;
}

// Opens page in 收入监视, saves the coordinates and starts, by clicks, as the user does.
bool startMainWatch(TForm1& form, const QString& page)
{
    if (!openInMonitor(form, page) || !waitInEventLoop([&] { return !form.WebBrowser1->loading(); }, 15000))
        return false;
    click(form.Button4);
    form.edt1->setText(QStringLiteral("30"));
    form.edt2->setText(QStringLiteral("10"));
    click(form.Button2);
    // The main tab's interval, shortened as the background watches' are.
    form.Timer1->setInterval(30 * SecondMs);
    return form.Timer1->isActive();
}

WatchListPanel* openWatchList(TForm1& form)
{
    form.OpenSettings();
    return form.SettingsView ? form.SettingsView->findChild<WatchListPanel*>() : nullptr;
}

// The rows of the history after the row with id after taken by watch (empty: the main tab's), oldest first.
QList<StoredRow> rowsOf(const HistoryStore& history, const QString& watch, qint64 after)
{
    QList<StoredRow> rows;
    for (const StoredRow& row : HistoryRows(history.path()).after(after)) {
        if (row.watch == watch)
            rows.append(row);
    }
    return rows;
}

// The columns of the list in 设置.
enum ListColumn { PageColumn = 1, StateColumn = 3, CapturedColumn = 4, NextColumn = 5 };

// The time a cell of the list shows, today's.
QDateTime shownTimeToday(const QString& text)
{
    return QDateTime(QDate::currentDate(), QTime::fromString(text, QStringLiteral("HH:mm:ss")));
}

BackgroundWatch keptWatch(const QString& name, const QString& address)
{
    Watch watch;
    watch.address = QUrl(address);
    watch.frame = QRect(0, 0, 300, 200);
    watch.scrollExtents = QSize(296, 3000);
    watch.intervalSeconds = 30;
    watch.pageOpenSeconds = 10;
    return {name, watch, false, watchIdOfName(name)};
}

} // namespace

class TestWatches : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void namesAreFolderSafeAndUnique_data();
    void namesAreFolderSafeAndUnique();
    void keptListRunsWhatIsAWatchAndKeepsTheRest();
    void renamedAlikeOrWithBrokenCharactersKeepTheirOwnFolders();
    void aHungPageIsCapturedMarkedAndShownLate();
    void handWrittenIntervalsKeepTheMainTabsFloors();
    void olderHistoryKeepsItsRows();
    void addedWatchRunsBesideTheMainTab();
    void restartRunsKeptWatchesWithoutAClick();
    void killedRendererComesBackForItsWatchAlone();
    void pauseResumeAndRemove();
    void aRenamedWatchStaysOneWatch();
    void settingsOpensToShowTheListAndWhereItWasLeft();
    void aRowTellsPageStateAndNextCapture_data();
    void aRowTellsPageStateAndNextCapture();
    void removalIsAskedAndUndoneUntilSettingsCloses();
    void aNameThatCannotBeKeptGivesWayToTheKeptOne();
    void popupsTakeTurns();
    void aWatchsWaitingPopupIsGivenUpWithIt_data();
    void aWatchsWaitingPopupIsGivenUpWithIt();
    void eachWatchWaitsWithItsNewestPopupOnly();

private:
    // Kept watches "A" and "B" of the pages /a and /b.
    void keepWatchesOfBothPages();
    // Windows with the kept watches started as start-up starts them, at the shortened pace.
    std::unique_ptr<ProgramWindows> startProgram();

    HttpServer m_server;
    // The history's last row before the test: the tests share the data folder.
    qint64 m_lastRow = 0;
    int m_earlierHitsOfA = 0;
};

void TestWatches::initTestCase()
{
    QVERIFY(m_server.listen());
}

void TestWatches::init()
{
    m_server.clearHandlers();
    m_server.setHandler(QStringLiteral("/a"), countedPage(QStringLiteral("A")));
    m_server.setHandler(QStringLiteral("/b"), countedPage(QStringLiteral("B")));
    for (const auto& option : {Option::BackgroundWatches, Option::StoredWatch})
        Settings::instance().reset(option);
    Settings::instance().reset(Option::ResumeWatch);
    Settings::instance().reset(Option::SettingsWindowGeometry);
    m_lastRow = HistoryRows(HistoryStore::defaultPath()).lastId();
    // The server counts every request of the run, the page its loads since this test's handler.
    m_earlierHitsOfA = m_server.hitCount(QStringLiteral("/a"));
}

void TestWatches::keepWatchesOfBothPages()
{
    Settings::instance().setValue(
        Option::BackgroundWatches,
        backgroundWatchesToText({keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a"))),
                                 keptWatch(QStringLiteral("B"), m_server.url(QStringLiteral("/b")))}));
}

std::unique_ptr<ProgramWindows> TestWatches::startProgram()
{
    auto windows = std::make_unique<ProgramWindows>();
    TForm1& form = windows->form();
    form.Cycle->setWaits(shortWaits());
    form.Monitor->setStopWaitMs(SecondMs);
    form.Turns->setTurnMs(SecondMs);
    form.Fleet->setWaits(shortWaits(), SecondMs);
    form.Fleet->startKept();
    return windows;
}

void TestWatches::namesAreFolderSafeAndUnique_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");

    QTest::newRow("the title") << "Ad network" << QStringList() << "Ad network";
    QTest::newRow("no title: the host") << "" << QStringList() << "example.com";
    QTest::newRow("separators") << "a/b\\c" << QStringList() << "a_b_c";
    QTest::newRow("climbing out") << "../../etc" << QStringList() << "_._etc";
    QTest::newRow("only dots: the host") << ".." << QStringList() << "example.com";
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\u0001") << QStringList() << "a_b_c_";
    QTest::newRow("too long") << QString(100, u'x') << QStringList() << QString(MaxWatchNameLength, u'x');
    QTest::newRow("taken") << "Ads" << QStringList{"Ads"} << "Ads-2";
    QTest::newRow("taken twice, in another case") << "ads" << QStringList{"Ads", "ads-2"} << "ads-3";
    QTest::newRow("taken at the length limit: the number fits inside")
        << QString(MaxWatchNameLength, u'n') << QStringList{QString(MaxWatchNameLength, u'n')}
        << QString(MaxWatchNameLength - 2, u'n') + "-2";
    QTest::newRow("composed and decomposed are one name")
        << QStringLiteral("Caf\u0065\u0301") << QStringList{QStringLiteral("Caf\u00e9")}
        << QStringLiteral("Caf\u00e9-2");
    QTest::newRow("lone surrogate halves")
        << QString(u'a') + QChar(0xd800) + u'b' + QChar(0xdc00) << QStringList() << "a_b_";
    QTest::newRow("a pair never cut at the limit")
        << QString(MaxWatchNameLength - 1, u'n') + QStringLiteral("\U0001F600") << QStringList()
        << QString(MaxWatchNameLength - 1, u'n');
}

void TestWatches::namesAreFolderSafeAndUnique()
{
    QFETCH(QString, wanted);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QCOMPARE(backgroundWatchName(wanted, QStringLiteral("example.com"), taken), name);
}

void TestWatches::keptListRunsWhatIsAWatchAndKeepsTheRest()
{
    const BackgroundWatch a = keptWatch(QStringLiteral("A"), QStringLiteral("http://example.com/a"));
    BackgroundWatch paused = keptWatch(QStringLiteral("B"), QStringLiteral("https://example.com/b"));
    paused.paused = true;
    QCOMPARE(backgroundWatchesFromText(backgroundWatchesToText({a, paused})),
             QList<BackgroundWatch>({a, paused}));
    // An edited file: a name that climbs out of tupian/, a name twice, a page that is no web page, an
    // entry with a JSON error. None runs; each is kept as written, with its reason.
    const QString hostile =
        backgroundWatchesToText({a, keptWatch(QStringLiteral("../x"), QStringLiteral("http://example.com/")),
                                 keptWatch(QStringLiteral("A"), QStringLiteral("http://example.com/c")),
                                 keptWatch(QStringLiteral("F"), QStringLiteral("file:///etc/passwd"))})
            .chopped(1) +
        QStringLiteral(",{\"name\":\"G\",\"paused\":NaN}]");
    QList<UnreadWatch> unread;
    QCOMPARE(backgroundWatchesFromText(hostile, &unread), QList<BackgroundWatch>({a}));
    QStringList problems;
    for (const UnreadWatch& entry : unread)
        problems.append(entry.problem);
    QCOMPARE(problems, QStringList({QStringLiteral("名称“../x”不能用作文件夹名，或超过 64 个字符"),
                                    QStringLiteral("名称“A”已经有了"),
                                    QStringLiteral("“F”的网页、截图框或时间写得不对"),
                                    QStringLiteral("不是 JSON 对象")}));
    QCOMPARE(backgroundWatchesToText({a}, unread), hostile);
    QCOMPARE(backgroundWatchesFromText(QStringLiteral("{not json")), QList<BackgroundWatch>());

    // Ids: an entry kept before watches had them has the one its name gives; one that is no id, or another
    // entry's, does not run.
    BackgroundWatch identified = keptWatch(QStringLiteral("I"), QStringLiteral("http://example.com/i"));
    identified.id = newWatchId();
    BackgroundWatch sameId = keptWatch(QStringLiteral("J"), QStringLiteral("http://example.com/j"));
    sameId.id = identified.id;
    BackgroundWatch badId = keptWatch(QStringLiteral("K"), QStringLiteral("http://example.com/k"));
    badId.id = QStringLiteral("../k");
    BackgroundWatch withoutId = a;
    withoutId.id.clear();
    unread.clear();
    QCOMPARE(
        backgroundWatchesFromText(backgroundWatchesToText({withoutId, identified, sameId, badId}), &unread),
        QList<BackgroundWatch>({a, identified}));
    QCOMPARE(unread.size(), 2);
    QCOMPARE(unread[0].problem, QStringLiteral("“J”的编号（id）“%1”已经有了").arg(identified.id));
    QCOMPARE(unread[1].problem, QStringLiteral("“K”的编号（id）只能是 1 到 64 个英文字母、数字、“-”或“_”"));

    // The list and the conditions written into the settings file by hand, one with an error each, stay
    // byte for byte when another option is saved; what reads, reads.
    const QByteArray rules =
        "rules=[{\"page\":\"p\",\"figure\":\"今日收入\",\"when\":\"below\",\"value\":NaN}, "
        "{\"page\":\"p\",\"figure\":\"今日收入\",\"when\":\"rises\"}]";
    const QByteArray list = "list=" + hostile.toUtf8();
    QFile file(QSettings().fileName());
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n[alerts]\n" + rules + "\n[watches]\n" + list + "\n");
    file.close();
    const auto cleanUp = qScopeGuard([] {
        Settings::instance().reset(Option::AlertOnlyOnChange);
        Settings::instance().reset(Option::AlertRules);
    });
    Settings::instance().setValue(Option::AlertOnlyOnChange,
                                  !Settings::instance().value(Option::AlertOnlyOnChange));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QVERIFY(lines.contains(rules));
    QVERIFY(lines.contains(list));
    QCOMPARE(backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches)),
             QList<BackgroundWatch>({a}));
    const QList<RuleEntry> entries = readRules(Settings::instance().value(Option::AlertRules));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].problem, QStringLiteral("数值写得不对：文字要加双引号，数值只写数字"));
    QVERIFY(entries[1].rule);

    // A list that is no JSON array at all is never written over.
    Settings::instance().setValue(Option::BackgroundWatches, QStringLiteral("{\"name\":\"A\"}"));
    WatchFleet fleet([](const WatchId&) -> std::unique_ptr<CaptureSink> { return nullptr; });
    QVERIFY_THROWS_EXCEPTION(Error, fleet.add(a.watch, QStringLiteral("C")));
    QCOMPARE(Settings::instance().value(Option::BackgroundWatches), QStringLiteral("{\"name\":\"A\"}"));
}

void TestWatches::olderHistoryKeepsItsRows()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    {
        HistoryRows older(path);
        QVERIFY(older.makeFirstTable(true));
        NewRow ofA{QDateTime::currentDateTime().addDays(-1), QStringLiteral("old A"),  QStringLiteral("f"),
                   QStringLiteral("http://example.com/"),    QStringLiteral("¥ 1.00"), QString()};
        ofA.watch = QStringLiteral("A");
        QVERIFY(older.add(
            {{QDateTime::currentDateTime().addDays(-1), QStringLiteral("old"), QStringLiteral("f"),
              QStringLiteral("http://me:secret@example.com/?site=7"), QStringLiteral("¥ 1.00"), QString()},
             ofA}));
    }
    HistoryStore history(path);
    CapturedPage capture{QDateTime::currentDateTime(), QStringLiteral("new"), QStringLiteral("f"),
                         QStringLiteral("http://example.com/"), QStringLiteral("¥ 1.00")};
    capture.watch = QStringLiteral("B");
    capture.watchId = newWatchId();
    DecidingHistory(history).record(capture);
    QCOMPARE(history.problem(), QString());
    const QList<StoredRow> rows = HistoryRows(path).after(0);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].stamp, QStringLiteral("old"));
    // Its page's login is gone, the query kept.
    QCOMPARE(rows[0].page, QStringLiteral("http://example.com/?site=7"));
    QCOMPARE(rows[0].watch, QString());
    QCOMPARE(rows[2].watch, QStringLiteral("B"));
    // A watch's row from before ids belongs to the watch its name is kept as.
    const QVector<CaptureRow> ofA = history.captures(QString(), watchIdOfName("A"), QDateTime()).value();
    QCOMPARE(ofA.size(), 1);
    QCOMPARE(ofA[0].watch, QStringLiteral("A"));
    QCOMPARE(history.captures(QString(), capture.watchId, QDateTime()).value().size(), 1);
}

void TestWatches::addedWatchRunsBesideTheMainTab()
{
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    TForm1& form = windows->form();
    const QString pageA = m_server.url(QStringLiteral("/a"));
    QVERIFY(startMainWatch(form, pageA));

    WatchListPanel* list = openWatchList(form);
    QVERIFY(list);
    QVERIFY(list->addButton()->isEnabled());
    click(list->addButton());
    QCOMPARE(form.Fleet->count(), 1);
    QCOMPARE(list->list()->topLevelItem(0)->text(0), QStringLiteral("A"));
    QCOMPARE(list->list()->topLevelItem(0)->text(1), QUrl(pageA).authority() + QStringLiteral("/a"));
    const QList<BackgroundWatch> kept =
        backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].watch.address, QUrl(pageA));
    QCOMPARE(kept[0].watch.frame, form.Panel1->geometry());

    // The main tab ends A and goes on with B.
    click(form.Button3);
    QVERIFY(!list->addButton()->isEnabled());
    QVERIFY(startMainWatch(form, m_server.url(QStringLiteral("/b"))));
    const int aLoads = m_server.hitCount(QStringLiteral("/a"));
    const int bLoads = m_server.hitCount(QStringLiteral("/b"));
    m_lastRow = HistoryRows(windows->history().path()).lastId();

    // Two intervals: both pages asked again, each capture in its own place, both in the history.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.hitCount(QStringLiteral("/a")) >= aLoads + 2 &&
                                 m_server.hitCount(QStringLiteral("/b")) >= bLoads + 2 &&
                                 rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).size() >= 2 &&
                                 rowsOf(windows->history(), QString(), m_lastRow).size() >= 2,
                             30000);
    const StoredRow a = rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).last();
    const int aLoadsNow = m_server.hitCount(QStringLiteral("/a")) - m_earlierHitsOfA;
    QVERIFY2(a.text.contains(QStringLiteral("A load %1").arg(aLoadsNow)) ||
                 a.text.contains(QStringLiteral("A load %1").arg(aLoadsNow - 1)),
             qPrintable(a.text));
    QCOMPARE(QFileInfo(a.file).absolutePath(), QDir(folder.path()).absoluteFilePath(QStringLiteral("tupian/A")));
    QVERIFY(QFileInfo::exists(a.file));
    const StoredRow b = rowsOf(windows->history(), QString(), m_lastRow).last();
    QVERIFY2(b.text.contains(QStringLiteral("B load")), qPrintable(b.text));
    QCOMPARE(QFileInfo(b.file).absolutePath(), QDir(folder.path()).absoluteFilePath(QStringLiteral("tupian")));
    QCOMPARE(list->list()->topLevelItem(0)->text(4),
             form.Fleet->at(0).status().capturedAt.toString(QStringLiteral("HH:mm:ss")));
    QCOMPARE(form.Fleet->at(0).status().problem, QString());
    // Its pane is never on screen: between its captures the engine draws none of its frames.
    QTRY_VERIFY(!form.Fleet->at(0).view().page()->isVisible());
    // 打开's own prompt, once for each page; nothing else.
    QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("请选截图大小然后点保存坐标！")));
}

void TestWatches::restartRunsKeptWatchesWithoutAClick()
{
    keepWatchesOfBothPages();
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    QCOMPARE(windows->form().Fleet->count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).isEmpty() &&
                                 !rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).isEmpty(),
                             20000);
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
        const StoredRow row = rowsOf(windows->history(), name, m_lastRow).last();
        QVERIFY2(row.text.contains(name + QStringLiteral(" load")), qPrintable(row.text));
        QCOMPARE(QFileInfo(row.file).absolutePath(), QDir(folder.path()).absoluteFilePath(QStringLiteral("tupian/") + name));
    }
    // The main tab was not resumed: its option is off.
    QVERIFY(!windows->form().Timer1->isActive());
    QCOMPARE(boxes.texts(), QStringList());
}

void TestWatches::killedRendererComesBackForItsWatchAlone()
{
    keepWatchesOfBothPages();
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    WatchFleet& fleet = *windows->form().Fleet;
    QWebEnginePage* a = fleet.at(0).view().page();
    QWebEnginePage* b = fleet.at(1).view().page();
    QTRY_VERIFY_WITH_TIMEOUT(a->renderProcessPid() > 0 && b->renderProcessPid() > 0 && !a->isLoading() &&
                                 !b->isLoading(),
                             15000);
    const qint64 killed = a->renderProcessPid();
    const qint64 bPid = b->renderProcessPid();
    QVERIFY(killed != bPid);
    QCOMPARE(::kill(pid_t(killed), SIGKILL), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!fleet.at(0).status().problem.isEmpty(), 10000);
    const int aRows = rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).size();
    // A comes back on a renderer of its own and captures its page again; B never noticed.
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).size() > aRows + 1, 20000);
    QVERIFY(a->renderProcessPid() > 0 && a->renderProcessPid() != killed);
    QVERIFY(rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).last().text.contains(QStringLiteral("A load")));
    QCOMPARE(fleet.at(0).status().problem, QString());
    QCOMPARE(b->renderProcessPid(), bPid);
    QVERIFY(!rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).isEmpty());
    QCOMPARE(boxes.texts(), QStringList());
}

void TestWatches::renamedAlikeOrWithBrokenCharactersKeepTheirOwnFolders()
{
    Settings::instance().setValue(
        Option::BackgroundWatches,
        backgroundWatchesToText({keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a"))),
                                 keptWatch(QStringLiteral("B"), m_server.url(QStringLiteral("/b"))),
                                 keptWatch(QStringLiteral("C"), m_server.url(QStringLiteral("/a"))),
                                 keptWatch(QStringLiteral("D"), m_server.url(QStringLiteral("/b")))}));
    WorkingDirectory folder;
    QStringList names;
    {
        std::unique_ptr<ProgramWindows> windows = startProgram();
        WatchFleet& fleet = *windows->form().Fleet;
        const QString longest(MaxWatchNameLength, u'n');
        QVERIFY(fleet.rename(0, longest));
        QVERIFY(fleet.rename(1, longest));
        // Names that differ only in a lone half of a surrogate pair.
        QVERIFY(fleet.rename(2, QString(u'x') + QChar(0xd800)));
        QVERIFY(fleet.rename(3, QString(u'x') + QChar(0xdbff)));
        for (int i = 0; i < fleet.count(); ++i)
            names.append(fleet.at(i).watch().name);
    }
    QCOMPARE(names,
             QStringList({QString(MaxWatchNameLength, u'n'), QString(MaxWatchNameLength - 2, u'n') + "-2",
                          QStringLiteral("x_"), QStringLiteral("x_-2")}));
    // The next start runs all four under the same names, each capturing into a folder of its own.
    std::unique_ptr<ProgramWindows> windows = startProgram();
    WatchFleet& fleet = *windows->form().Fleet;
    QCOMPARE(fleet.count(), 4);
    QCOMPARE(fleet.problems(), QString());
    for (int i = 0; i < fleet.count(); ++i)
        QCOMPARE(fleet.at(i).watch().name, names[i]);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(names.cbegin(), names.cend(),
                                         [&](const QString& name) {
                                             return !rowsOf(windows->history(), name, m_lastRow).isEmpty();
                                         }),
                             20000);
    QSet<QString> folders;
    for (const QString& name : names)
        folders.insert(QFileInfo(rowsOf(windows->history(), name, m_lastRow).last().file).absolutePath());
    QCOMPARE(folders.size(), 4);
}

// A page whose server takes the request and never answers, watched beside a page that answers and one that
// goes on to the hung page once loaded: those two keep their time; the hung one is captured as its pane
// shows it at each cycle's end, recorded under the address it asked for (its login left out), marked, and
// shown late while its cycle outlasts two intervals.
void TestWatches::aHungPageIsCapturedMarkedAndShownLate()
{
    HttpResponse hung;
    hung.neverRespond = true;
    m_server.setPage(QStringLiteral("/hang"), hung);
    // Slower than its page-open time, and once loaded it goes on to the hung page at once: the load that
    // ends meanwhile is followed by another that never does.
    HttpResponse bouncing;
    bouncing.delayMs = 15 * SecondMs;
    bouncing.body = "<!DOCTYPE html><html><body onload=\"location.replace('/hang')\">R</body></html>";
    m_server.setPage(QStringLiteral("/bounce"), bouncing);
    const QString asked = QStringLiteral("http://127.0.0.1:%1/hang?site=7").arg(m_server.port());
    BackgroundWatch slow =
        keptWatch(QStringLiteral("H"),
                  QStringLiteral("http://me:secret@127.0.0.1:%1/hang?site=7").arg(m_server.port()));
    // Its page-open time outlasts the interval: each cycle takes more than two intervals.
    slow.watch.pageOpenSeconds = 40;
    Settings::instance().setValue(
        Option::BackgroundWatches,
        backgroundWatchesToText({keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a"))), slow,
                                 keptWatch(QStringLiteral("R"), m_server.url(QStringLiteral("/bounce")))}));
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    WatchFleet& fleet = *windows->form().Fleet;
    // Intervals half as long as the others' seconds: the hung cycle outlasts its usual length by more
    // than two of them.
    const int intervalMs = 30 * SecondMs / 2;
    fleet.setWaits(shortWaits(), SecondMs / 2);
    QStringList told;
    connect(&fleet, &WatchFleet::changed, this, [&] {
        if (fleet.count() == 3 && !told.contains(fleet.at(1).status().problem))
            told.append(fleet.at(1).status().problem);
    });
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("H"), m_lastRow).size() >= 2, 60000);
    const qint64 elapsed = clock.elapsed();
    // A and R kept their schedule meanwhile: a capture at every interval, or every other where a cycle
    // outlasts one, and a tick to spare.
    for (const QString& keeping : {QStringLiteral("A"), QStringLiteral("R")}) {
        const qsizetype captured = rowsOf(windows->history(), keeping, m_lastRow).size();
        QVERIFY2(captured >= elapsed / (3 * intervalMs) - 1,
                 qPrintable(keeping + QStringLiteral(": %1 in %2 ms").arg(captured).arg(elapsed)));
    }
    QVERIFY2(std::any_of(told.cbegin(), told.cend(),
                         [](const QString& problem) {
                             return problem.startsWith(QStringLiteral("已经 ")) &&
                                    problem.endsWith(QStringLiteral(" 分钟没有截图"));
                         }),
             qPrintable(told.join('\n')));
    QVERIFY2(told.contains(QStringLiteral("网页没有重新载入，截图显示的是上一次载入的网页。")),
             qPrintable(told.join('\n')));
    for (const StoredRow& row : rowsOf(windows->history(), QStringLiteral("H"), m_lastRow)) {
        QCOMPARE(row.page, asked);
        QVERIFY(QFileInfo::exists(row.file));
    }
    for (const CaptureRow& row :
         windows->history()
             .captures(asked, watchIdOfName("H"), QDateTime::currentDateTime().addDays(-1))
             .value())
        QVERIFY(row.notReloaded);
    QCOMPARE(boxes.texts(), QStringList());
}

void TestWatches::handWrittenIntervalsKeepTheMainTabsFloors()
{
    BackgroundWatch written = keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a")));
    written.watch.intervalSeconds = 0;
    written.watch.pageOpenSeconds = -100;
    Settings::instance().setValue(Option::BackgroundWatches, backgroundWatchesToText({written}));
    WorkingDirectory folder;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    WatchFleet& fleet = *windows->form().Fleet;
    QCOMPARE(fleet.at(0).status().notice,
             QStringLiteral("间隔 0 秒不在 30 到 2147483 秒之间，按 30 秒监视。 打开时间 -100 秒不在 10 到 "
                            "2147483 秒之间，按 10 秒等待。"));
    WatchListPanel* list = openWatchList(windows->form());
    QVERIFY(list);
    QVERIFY(list->list()->topLevelItem(0)->toolTip(3).contains(QStringLiteral("按 30 秒监视")));
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).size() >= 3, 30000);
    const QList<StoredRow> rows = rowsOf(windows->history(), QStringLiteral("A"), m_lastRow);
    // No capture follows the one before sooner than the interval allows (times are kept to the second).
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const qint64 apartMs = QDateTime::fromString(rows[i - 1].takenAt, Qt::ISODate)
                                   .msecsTo(QDateTime::fromString(rows[i].takenAt, Qt::ISODate));
        QVERIFY2(apartMs >= 30 * SecondMs - 1000, qPrintable(QString::number(apartMs)));
    }
    // What the user wrote stays so.
    QCOMPARE(backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches))[0].watch,
             written.watch);
}

void TestWatches::pauseResumeAndRemove()
{
    keepWatchesOfBothPages();
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    boxes.setAnswer(QStringLiteral("移除"));
    std::unique_ptr<ProgramWindows> windows = startProgram();
    TForm1& form = windows->form();
    WatchListPanel* list = openWatchList(form);
    QVERIFY(list);
    QCOMPARE(list->list()->topLevelItemCount(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(form.Fleet->at(0).view().hasDocument() && !form.Fleet->at(0).view().loading(), 15000);
    list->list()->setCurrentItem(list->list()->topLevelItem(0));
    click(list->pauseButton());
    const int aLoads = m_server.hitCount(QStringLiteral("/a"));
    QCOMPARE(list->pauseButton()->text(), QStringLiteral("继续"));
    QVERIFY(backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches))[0].paused);
    // B keeps the time: while it captures twice, paused A is not asked for its page.
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).size() >= 2, 20000);
    QCOMPARE(m_server.hitCount(QStringLiteral("/a")), aLoads);
    click(list->pauseButton());
    QCOMPARE(list->pauseButton()->text(), QStringLiteral("暂停"));
    QTRY_VERIFY_WITH_TIMEOUT(!rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).isEmpty(), 20000);

    // Renamed in place, then removed: the list and the kept list lose it, and it is asked for nothing more.
    click(list->renameButton());
    QLineEdit* editor = list->list()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("B"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(form.Fleet->at(0).watch().name, QStringLiteral("B-2"));
    QCOMPARE(list->list()->topLevelItem(0)->text(0), QStringLiteral("B-2"));
    click(list->removeButton());
    QCOMPARE(list->list()->topLevelItemCount(), 1);
    QCOMPARE(form.Fleet->count(), 1);
    QCOMPARE(form.Fleet->at(0).watch().name, QStringLiteral("B"));
    const QList<BackgroundWatch> kept =
        backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].name, QStringLiteral("B"));
    // A reload that A had sent before it went may still reach the server: counted from B's next capture
    // on, when it would have.
    const int removedAt = rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).size();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).size() > removedAt, 20000);
    const int aLoadsAfterRemoval = m_server.hitCount(QStringLiteral("/a"));
    const int bRows = rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).size();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).size() >= bRows + 2, 20000);
    QCOMPARE(m_server.hitCount(QStringLiteral("/a")), aLoadsAfterRemoval);
}

// The captions 收入历史 offers for the watches of those ids (earlier tests' watches are offered too).
QStringList offeredWatches(const HistoryWindow& window, const QStringList& ids)
{
    QStringList offered;
    for (int i = 2; i < window.watchChoice()->count(); ++i) {
        if (ids.contains(window.watchChoice()->itemData(i).toString()))
            offered.append(window.watchChoice()->itemText(i));
    }
    return offered;
}

// A rename takes the watch's snapshots and history along, or says why its old snapshots stay; 收入历史, open
// meanwhile, follows the watches as they are renamed, added and removed.
void TestWatches::aRenamedWatchStaysOneWatch()
{
    // Ids of their own: earlier tests' watches of these names had the ids their names give.
    QList<BackgroundWatch> kept = {keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a"))),
                                   keptWatch(QStringLiteral("B"), m_server.url(QStringLiteral("/b")))};
    for (BackgroundWatch& watch : kept)
        watch.id = newWatchId();
    Settings::instance().setValue(Option::BackgroundWatches, backgroundWatchesToText(kept));
    WorkingDirectory folder;
    // A folder of that name is there already: B's snapshots cannot go to it.
    QVERIFY(QDir().mkpath(QStringLiteral("tupian/X")));
    std::unique_ptr<ProgramWindows> windows = startProgram();
    TForm1& form = windows->form();
    QTRY_VERIFY_WITH_TIMEOUT(!rowsOf(windows->history(), QStringLiteral("A"), m_lastRow).isEmpty() &&
                                 !rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).isEmpty(),
                             20000);
    form.OpenHistory();
    HistoryWindow& history = *form.HistoryView;
    QStringList ids = {kept[0].id, kept[1].id};
    QCOMPARE(offeredWatches(history, ids), QStringList({"A", "B"}));

    QVERIFY(form.Fleet->rename(0, QStringLiteral("C")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("tupian/A")));
    const QString said = form.Fleet->rename(1, QStringLiteral("X")).error();
    QVERIFY2(said.contains(QStringLiteral("tupian/B")) && said.contains(QStringLiteral("已经存在")),
             qPrintable(said));
    QCOMPARE(offeredWatches(history, ids), QStringList({"C", "X"}));
    // Each of A's snapshots is where its row says, in C's folder.
    for (const StoredRow& row : rowsOf(windows->history(), QStringLiteral("A"), m_lastRow)) {
        QCOMPARE(QFileInfo(row.file).absolutePath(), QDir(QStringLiteral("tupian/C")).absolutePath());
        QVERIFY(QFileInfo::exists(row.file));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rowsOf(windows->history(), QStringLiteral("C"), m_lastRow).isEmpty() &&
                                 !rowsOf(windows->history(), QStringLiteral("X"), m_lastRow).isEmpty(),
                             20000);
    QVERIFY(QFileInfo::exists(rowsOf(windows->history(), QStringLiteral("X"), m_lastRow).last().file));
    QVERIFY(QFileInfo::exists(rowsOf(windows->history(), QStringLiteral("B"), m_lastRow).last().file));

    // One watch, with its captures from before the rename and after it.
    history.watchChoice()->setCurrentIndex(history.watchChoice()->findText(QStringLiteral("C")));
    QSet<QString> names;
    for (const CaptureRow& row : history.captures())
        names.insert(row.watch);
    QCOMPARE(names, QSet<QString>({"A", "C"}));

    form.Fleet->add(form.Fleet->at(0).watch().watch, QStringLiteral("D"));
    ids.append(form.Fleet->at(2).watch().id);
    QCOMPARE(offeredWatches(history, ids), QStringList({"C", "D", "X"}));
    form.Fleet->remove(2);
    form.Fleet->remove(0);
    // A removed watch's captures stay to be seen, told apart by its last capture; one that captured nothing
    // goes.
    QStringList offered = offeredWatches(history, ids);
    offered.removeIf([](const QString& caption) { return caption.startsWith(QStringLiteral("D（已移除")); });
    QCOMPARE(offered.size(), 2);
    QVERIFY2(offered[0].startsWith(QStringLiteral("C（已移除，最后截图 ")), qPrintable(offered[0]));
    QCOMPARE(offered[1], QStringLiteral("X"));
    QVERIFY(!history.conditionsButton()->isEnabled());
}

void TestWatches::settingsOpensToShowTheListAndWhereItWasLeft()
{
    BackgroundWatch paused = keptWatch(QStringLiteral("B"), m_server.url(QStringLiteral("/b")));
    paused.paused = true;
    Settings::instance().setValue(
        Option::BackgroundWatches,
        backgroundWatchesToText(
            {keptWatch(QStringLiteral("Dashboard of the advertising network"),
                       m_server.url(QStringLiteral("/a/reports/earnings/daily/by-site/with-a-long-path"))),
             paused, keptWatch(QStringLiteral("C"), m_server.url(QStringLiteral("/c")))}));
    WorkingDirectory folder;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const auto openSettings = [](ProgramWindows& windows) -> QWidget* {
        WatchListPanel* list = openWatchList(windows.form());
        return list && QTest::qWaitForWindowExposed(windows.form().SettingsView) ? windows.form().SettingsView
                                                                                 : nullptr;
    };
    QRect left;
    {
        std::unique_ptr<ProgramWindows> windows = startProgram();
        QWidget* settings = openSettings(*windows);
        QVERIFY(settings);
        WatchListPanel* list = settings->findChild<WatchListPanel*>();
        QTreeWidget* tree = list->list();
        // Every column in view, a long page elided, every button whole and rows to spare.
        QVERIFY2(tree->header()->length() <= tree->viewport()->width(),
                 qPrintable(
                     QStringLiteral("%1 > %2").arg(tree->header()->length()).arg(tree->viewport()->width())));
        QVERIFY(tree->columnWidth(PageColumn) <
                tree->fontMetrics().horizontalAdvance(tree->topLevelItem(0)->text(PageColumn)));
        for (QPushButton* button : list->findChildren<QPushButton*>()) {
            if (button->isVisible())
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
        QVERIFY(tree->viewport()->height() >= 4 * tree->sizeHintForRow(0));
        QVERIFY(available.contains(settings->geometry()));

        left = QRect(available.topLeft() + QPoint(60, 80), settings->size() + QSize(80, 40));
        settings->setGeometry(left);
        QTRY_COMPARE(settings->geometry(), left);
        settings->close();
        QCOMPARE(Settings::instance().value(Option::SettingsWindowGeometry), left);
        // Opened again, and in the next run, where it was left.
        QVERIFY(openSettings(*windows));
        QTRY_COMPARE(settings->geometry(), left);
        settings->close();
    }
    {
        std::unique_ptr<ProgramWindows> windows = startProgram();
        QWidget* settings = openSettings(*windows);
        QVERIFY(settings);
        QTRY_COMPARE(settings->geometry(), left);
        settings->close();
    }
    // Left on a larger screen, partly beyond this one's corner: within this one.
    Settings::instance().setValue(Option::SettingsWindowGeometry,
                                  QRect(available.bottomRight() - QPoint(200, 100), available.size() * 2));
    std::unique_ptr<ProgramWindows> windows = startProgram();
    QWidget* settings = openSettings(*windows);
    QVERIFY(settings);
    QTRY_VERIFY2(available.contains(settings->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                          .arg(settings->x())
                                                                          .arg(settings->y())
                                                                          .arg(settings->width())
                                                                          .arg(settings->height())));
}

void TestWatches::aRowTellsPageStateAndNextCapture_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("paused");
    // What the row waits for: "captured", "running", "trouble" or nothing.
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pageTip");
    // Empty: the watch's problem.
    QTest::addColumn<QString>("state");

    QTest::newRow("captured, its login and query left out")
        << "http://me:secret@127.0.0.1:%1/a?site=7#today" << false << "captured"
        << "127.0.0.1:%1/a"
        << "http://127.0.0.1:%1/a?site=7#today"
        << "正常";
    QTest::newRow("paused: no next capture") << "http://127.0.0.1:%1/b" << true << ""
                                             << "127.0.0.1:%1/b"
                                             << "http://127.0.0.1:%1/b"
                                             << "已暂停";
    QTest::newRow("capturing") << "http://127.0.0.1:%1/a" << false << "running"
                               << "127.0.0.1:%1/a"
                               << "http://127.0.0.1:%1/a"
                               << "正在截图…";
    QTest::newRow("in trouble: its problem") << "http://127.0.0.1:1/down" << false << "trouble"
                                             << "127.0.0.1:1/down"
                                             << "http://127.0.0.1:1/down"
                                             << "";
}

void TestWatches::aRowTellsPageStateAndNextCapture()
{
    QFETCH(QString, address);
    QFETCH(bool, paused);
    QFETCH(QString, until);
    QFETCH(QString, page);
    QFETCH(QString, pageTip);
    QFETCH(QString, state);
    const QString port = QString::number(m_server.port());
    // The server's port where the address has one of its own.
    const auto withPort = [&port](QString text) { return text.replace(QStringLiteral("%1"), port); };
    BackgroundWatch kept = keptWatch(QStringLiteral("W"), withPort(address));
    kept.paused = paused;
    Settings::instance().setValue(Option::BackgroundWatches, backgroundWatchesToText({kept}));
    WorkingDirectory folder;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    const WatchRunner& runner = windows->form().Fleet->at(0);
    WatchListPanel* list = openWatchList(windows->form());
    QVERIFY(list);
    if (until == QLatin1String("captured"))
        QTRY_VERIFY_WITH_TIMEOUT(runner.status().capturedAt.isValid() && !runner.status().running, 15000);
    else if (until == QLatin1String("running"))
        QTRY_VERIFY_WITH_TIMEOUT(runner.status().running, 15000);
    else if (until == QLatin1String("trouble"))
        QTRY_VERIFY_WITH_TIMEOUT(!runner.status().problem.isEmpty() && !runner.status().running, 15000);
    if (state.isEmpty())
        state = runner.status().problem;

    const QTreeWidgetItem* row = list->list()->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("W"));
    QCOMPARE(row->text(PageColumn), withPort(page));
    QCOMPARE(row->toolTip(PageColumn), withPort(pageTip));
    QCOMPARE(row->text(StateColumn), state);
    QCOMPARE(row->text(CapturedColumn), runner.status().capturedAt.isValid()
                                            ? runner.status().capturedAt.toString(QStringLiteral("HH:mm:ss"))
                                            : QStringLiteral("—"));
    if (paused) {
        QCOMPARE(row->text(NextColumn), QStringLiteral("—"));
        return;
    }
    // Within an interval from now, to the second the list shows.
    const QDateTime next = shownTimeToday(row->text(NextColumn));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY2(next.isValid() && next >= now.addSecs(-1) && next <= now.addMSecs(30 * SecondMs + 1000),
             qPrintable(row->text(NextColumn)));
}

void TestWatches::removalIsAskedAndUndoneUntilSettingsCloses()
{
    BackgroundWatch paused = keptWatch(QStringLiteral("B"), m_server.url(QStringLiteral("/b")));
    paused.paused = true;
    paused.watch.intervalSeconds = 45;
    const QList<BackgroundWatch> watches{keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a"))),
                                         paused,
                                         keptWatch(QStringLiteral("C"), m_server.url(QStringLiteral("/c")))};
    m_server.setHandler(QStringLiteral("/c"), countedPage(QStringLiteral("C")));
    Settings::instance().setValue(Option::BackgroundWatches, backgroundWatchesToText(watches));
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    WatchFleet& fleet = *windows->form().Fleet;
    WatchListPanel* list = openWatchList(windows->form());
    QVERIFY(list);
    const auto kept = [] {
        return backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches));
    };

    // Asked, naming it; no keeps it.
    list->list()->setCurrentItem(list->list()->topLevelItem(1));
    click(list->removeButton());
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY2(boxes.texts()[0].contains(QStringLiteral("“B”")), qPrintable(boxes.texts()[0]));
    QCOMPARE(boxes.boxes()[0].buttons, QStringList({QStringLiteral("移除"), QStringLiteral("取消")}));
    QCOMPARE(fleet.count(), 3);
    QCOMPARE(kept(), watches);
    QVERIFY(list->undoRemoveButton()->isHidden());

    // Yes removes paused B, then running C; undone in turn, each comes back whole, in its place.
    boxes.setAnswer(QStringLiteral("移除"));
    click(list->removeButton());
    QCOMPARE(fleet.count(), 2);
    QCOMPARE(kept(), QList<BackgroundWatch>({watches[0], watches[2]}));
    QVERIFY(!list->undoRemoveButton()->isHidden());
    list->list()->setCurrentItem(list->list()->topLevelItem(1));
    click(list->removeButton());
    QCOMPARE(kept(), QList<BackgroundWatch>({watches[0]}));
    click(list->undoRemoveButton());
    QCOMPARE(kept(), QList<BackgroundWatch>({watches[0], watches[2]}));
    click(list->undoRemoveButton());
    QCOMPARE(kept(), watches);
    QCOMPARE(fleet.count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(fleet.at(i).watch(), watches[i]);
        QCOMPARE(list->list()->topLevelItem(i)->text(0), watches[i].name);
    }
    QVERIFY(list->undoRemoveButton()->isHidden());
    // C runs again, B stays paused: past the load that opens its pane, its page is asked for nothing.
    QTRY_VERIFY_WITH_TIMEOUT(fleet.at(1).view().hasDocument() && !fleet.at(1).view().loading(), 15000);
    const int bLoads = m_server.hitCount(QStringLiteral("/b"));
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), QStringLiteral("C"), m_lastRow).size() >= 1, 20000);
    QCOMPARE(m_server.hitCount(QStringLiteral("/b")), bLoads);
    QCOMPARE(list->list()->topLevelItem(1)->text(StateColumn), QStringLiteral("已暂停"));

    // Closing 设置 forgets what could be undone.
    click(list->removeButton());
    QCOMPARE(fleet.count(), 2);
    windows->form().SettingsView->close();
    QVERIFY(openWatchList(windows->form()));
    QVERIFY(list->undoRemoveButton()->isHidden());
    QCOMPARE(kept().size(), 2);
}

void TestWatches::aNameThatCannotBeKeptGivesWayToTheKeptOne()
{
    // Paused: no status of theirs shows the list anew meanwhile.
    BackgroundWatch paused = keptWatch(QStringLiteral("A"), m_server.url(QStringLiteral("/a")));
    paused.paused = true;
    Settings::instance().setValue(Option::BackgroundWatches, backgroundWatchesToText({paused}));
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    WatchListPanel* list = openWatchList(windows->form());
    QVERIFY(list);
    // The kept list, broken by hand meanwhile, cannot take the new name.
    Settings::instance().setValue(Option::BackgroundWatches, QStringLiteral("不是列表"));
    list->list()->setCurrentItem(list->list()->topLevelItem(0));
    click(list->renameButton());
    QLineEdit* editor = list->list()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("X"));
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(boxes.waitForBoxes(1));
    QVERIFY2(boxes.texts()[0].contains(QStringLiteral("watches/list")), qPrintable(boxes.texts()[0]));
    QCOMPARE(windows->form().Fleet->at(0).watch().name, QStringLiteral("A"));
    QCOMPARE(list->list()->topLevelItem(0)->text(0), QStringLiteral("A"));
}

void TestWatches::popupsTakeTurns()
{
    keepWatchesOfBothPages();
    WorkingDirectory folder;
    MessageBoxWatcher boxes;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    const int turnMs = 1500;
    windows->form().Turns->setTurnMs(turnMs);
    // Each title the popup takes, and when.
    QList<QPair<QString, qint64>> shown;
    QElapsedTimer clock;
    clock.start();
    connect(&windows->popup(), &QWidget::windowTitleChanged, this,
            [&](const QString& title) { shown.append({title, clock.elapsed()}); });
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 20000);
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(shown[i].first.startsWith(QStringLiteral("最新收入截图-")), qPrintable(shown[i].first));
        names.append(shown[i].first.section(u'-', 1, 1));
    }
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(shown[0].first.contains(QStringLiteral("-time ")));
    // The second waited for the first's full turn.
    QVERIFY2(shown[1].second - shown[0].second >= turnMs - 50,
             qPrintable(QString::number(shown[1].second - shown[0].second)));
    QVERIFY(windows->popup().isVisible());
    QCOMPARE(boxes.texts(), QStringList());
}

// A watch removed or paused while its popup waits for its turn: the popup is given up with it; the other
// watch's come on.
void TestWatches::aWatchsWaitingPopupIsGivenUpWithIt_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("removed") << true;
    QTest::newRow("paused") << false;
}

void TestWatches::aWatchsWaitingPopupIsGivenUpWithIt()
{
    QFETCH(bool, removed);
    keepWatchesOfBothPages();
    WorkingDirectory folder;
    std::unique_ptr<ProgramWindows> windows = startProgram();
    TForm1& form = windows->form();
    // A turn long enough for the other watch to capture twice meanwhile: its first popup surely waits.
    form.Turns->setTurnMs(60000);
    QStringList shown;
    connect(&windows->popup(), &QWidget::windowTitleChanged, this,
            [&](const QString& title) { shown.append(title.section(u'-', 1, 1)); });
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
    const QString first = shown.first();
    const int given = form.Fleet->at(0).watch().name == first ? 1 : 0;
    const QString waiting = form.Fleet->at(given).watch().name;
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(windows->history(), waiting, m_lastRow).size() >= 2, 20000);
    if (removed)
        form.Fleet->remove(given);
    else
        form.Fleet->setPaused(given, true);
    // The turn ends now, the popup closed meanwhile: what shows it again is the remaining watch's newest.
    windows->popup().hide();
    form.Turns->setTurnMs(SecondMs);
    QTRY_VERIFY(windows->popup().isVisible());
    QVERIFY2(!shown.contains(waiting), qPrintable(shown.join(u' ')));
    QVERIFY2(windows->popup().windowTitle().startsWith(QStringLiteral("最新收入截图-") + first + u'-'),
             qPrintable(windows->popup().windowTitle()));
}

// Three watches capturing five times each while the popup shown before them has its turn: each waits
// with its newest capture only, in the place of its first, and nothing stale is left behind them; but a
// capture that alerts (A's second) is never replaced by the routine ones after it, which wait behind it.
void TestWatches::eachWatchWaitsWithItsNewestPopupOnly()
{
    PopupTurns turns;
    turns.setTurnMs(100);
    QStringList shown;
    turns.shownNow(QString(), false);
    for (int capture = 1; capture <= 5; ++capture) {
        for (const QString& watch : QStringList({"A", "B", "C"})) {
            const bool alerts = watch == "A" && capture == 2;
            const QString name = watch + QString::number(capture) + (alerts ? "!" : "");
            turns.inTurn(watch, alerts, [&shown, name] { shown.append(name); });
        }
    }
    QTRY_COMPARE(shown.size(), 4);
    turns.inTurn(QStringLiteral("D"), false, [&shown] { shown.append(QStringLiteral("D1")); });
    QTRY_COMPARE(shown.size(), 5);
    QCOMPARE(shown, QStringList({"A2!", "B5", "C5", "A5", "D1"}));
}

KORVANE_TEST_MAIN(TestWatches)
#include "test_watches.moc"
