// Alerts on conditions, with the real program: real cycles on a loopback page whose figure follows a
// script, a loopback webhook that records which captures alerted and why, a team chat that tells the same,
// the sound, the popup and the history following the same captures; conditions set in 收入历史 or written
// by hand in the settings file; the stall alarm and the daily report on a clock moved by the test, the stall
// alarm across restarts too, counted from the figure's last move the history kept; an older
// history gaining the reasons' column; figures a page writes its own way (¥1234.56, 12.3万元) reaching the
// history and the conditions with their values; a page whose server is down, whose error page has none of
// its figures, changes nothing and fires no condition, and whose alert names the problem; the popup of an
// alerting capture saying why over its picture, and keeping the screen for its whole turn; 提醒条件 opened
// from a background watch: the watch and page it edits, its conditions fired and quiet, the fields each
// kind asks for, an entry that is no condition explained.

#include "app/CapturePipeline.h"
#include "app/DailyReporter.h"
#include "app/PopupTurns.h"
#include "app/TForm1.h"
#include "core/AlertRules.h"
#include "core/CaptureStamp.h"
#include "core/FigureFormat.h"
#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "core/Settings.h"
#include "core/WatchId.h"
#include "history/AlertRulesDialog.h"
#include "history/CaptureColumns.h"
#include "history/CaptureListModel.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/BackgroundWatch.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchRunner.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/SecretStore.h"
#include "popup/ReasonLine.h"
#include "popup/TForm2.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/MovedClock.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString Service = QStringLiteral("KorvaneAlertsTest");

QString earningsPage(const QString& earnings)
{
    return QStringLiteral("<!DOCTYPE html><html style='overflow:hidden'><body style='margin:0'>"
                          "<div style='position:absolute;left:20px;top:20px;font-size:20px'>今日收入 %1</div>"
                          "</body></html>")
        .arg(earnings);
}

// Each alert a webhook body holds, oldest first: those merged under "earlier", then its own.
QList<QJsonObject> alertsOf(const QByteArray& body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QList<QJsonObject> alerts;
    for (const QJsonValue& earlier : object.value("earlier").toArray())
        alerts.append(earlier.toObject());
    alerts.append(object);
    return alerts;
}

// Where the program's history keeps its pictures, for a notifier made before the windows.
QString capturesFolder()
{
    return QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures");
}

HttpResponse jsonAnswer(const QByteArray& body)
{
    HttpResponse answer;
    answer.contentType = "application/json";
    answer.body = body;
    return answer;
}

// A JSON webhook that keeps each alert it is sent, in order.
HttpServer::Handler keepingAlerts(QList<QJsonObject>& kept)
{
    return [&kept](const HttpRequest& request) {
        kept.append(alertsOf(request.body));
        return jsonAnswer("{}");
    };
}

QImage shownPicture(const TForm2& popup)
{
    return popup.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// The reason the popup shows over its picture, as its tooltip has it whole; empty while it shows none.
QString shownReason(const TForm2& popup)
{
    const ReasonLine& line = *popup.reasonLine();
    if (!line.isVisible())
        return QString();
    // The window may be kept shorter than the picture: the line lies over the bottom of what is in sight.
    const QRect inSight = popup.Image1->geometry() & popup.rect();
    const QRect band(line.mapTo(&popup, QPoint(0, 0)), line.size());
    if (!inSight.contains(band) || band.bottom() != inSight.bottom() || band.width() != inSight.width())
        return QStringLiteral("(not over the bottom of the picture in sight)");
    // Cut short only where it does not fit.
    const bool fits = line.fontMetrics().horizontalAdvance(line.toolTip()) <= line.contentsRect().width();
    if (line.text() != line.toolTip() && (fits || !line.text().endsWith(QChar(0x2026))))
        return QStringLiteral("(shown as: %1)").arg(line.text());
    return line.toolTip();
}

// One capture of a page whose text shows 今日收入 at earnings, taken by watch (the main tab's when empty).
CapturedPage earningsCapture(const QDateTime& at, const QString& page, const QString& earnings,
                             const QString& watch = QString())
{
    CapturedPage capture{at, QStringLiteral("s"), QStringLiteral("f"), page,
                         QStringLiteral("今日收入 ") + earnings};
    capture.watch = watch;
    if (!watch.isEmpty())
        capture.watchId = watchIdOfName(watch);
    return capture;
}

// Keeps background watch A of page under id, as 加入当前监视 would, for the next start.
void keepBackgroundWatchA(const QString& page, const QString& id)
{
    Watch watch;
    watch.address = QUrl(page);
    watch.frame = QRect(0, 0, 300, 200);
    watch.intervalSeconds = 30;
    watch.pageOpenSeconds = 10;
    Settings::instance().setValue(Option::BackgroundWatches,
                                  backgroundWatchesToText({{"A", watch, false, id}}));
}

// The address of background watch A, with a login, and its page as the history and the conditions keep it.
const QString WatchAddress = QStringLiteral("http://me:secret@127.0.0.1:8181/a?day=1");
const QString WatchPage = QStringLiteral("http://127.0.0.1:8181/a?day=1");
const QString MainPage = QStringLiteral("http://127.0.0.1:8181/main");

// 收入历史 over a history where background watch A showed 今日收入 fall below 50 two hours ago, which
// alerted, and stay there, while the main tab watched another page; 提醒条件 opened from A.
class WatchConditions
{
public:
    WatchConditions()
        : firedAt(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()).addSecs(-2 * 3600)),
          m_store(m_folder.filePath(QStringLiteral("history.sqlite"))), m_window(m_store)
    {
        DecidingHistory recorder(m_store);
        recorder.record(earningsCapture(firedAt.addSecs(-3600), WatchPage, QStringLiteral("¥60.00"), "A"));
        recorder.record(earningsCapture(firedAt, WatchPage, QStringLiteral("¥45.00"), "A"),
                        QStringLiteral("今日收入 ¥45.00 低于 ¥50"));
        recorder.record(earningsCapture(firedAt.addSecs(3600), WatchPage, QStringLiteral("¥45.00"), "A"));
        recorder.record(earningsCapture(firedAt.addSecs(3600), MainPage, QStringLiteral("¥10.00")));
        m_window.setWatches({{watchIdOfName("A"), QStringLiteral("A"), WatchAddress}});
    }

    AlertRulesDialog* open()
    {
        m_window.showPage(MainPage);
        m_window.setRange(HistoryRange::All);
        m_window.watchChoice()->setCurrentIndex(m_window.watchChoice()->findData(watchIdOfName("A")));
        // As the user comes from it: 收入历史 in front.
        if (!QTest::qWaitForWindowActive(&m_window))
            return nullptr;
        click(m_window.conditionsButton());
        return m_window.conditions();
    }

    // The capture whose reason the history kept.
    const QDateTime firedAt;

private:
    QTemporaryDir m_folder;
    HistoryStore m_store;
    HistoryWindow m_window;
};

} // namespace

class TestAlerts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void aScriptedFigureAlertsOnItsConditionsAlone_data();
    void aScriptedFigureAlertsOnItsConditionsAlone();
    void aBackgroundWatchAlertsOnItsOwnPagesConditions();
    void theDailyReportGoesOnceADayWithItsChart();
    void aReportSaysWhenTheHistoryCannotBeRead();
    void anOlderHistoryGainsTheReasons();
    void figuresWrittenThePagesOwnWayReachTheHistoryAndTheConditions();
    void aPageWhoseServerIsDownHasNoFigures();
    void anAlertKeepsTheScreenForItsWholeTurn();
    void theConditionsNameTheirWatchAndShowWhatFired();
    void theFormAsksForTheValueItsKindTakes_data();
    void theFormAsksForTheValueItsKindTakes();
    void aStallFiresOnceFromTheFiguresLastMoveAcrossRestarts();
    void aDayBehindYesterdaysPaceAlertsOnceWithBothValues();

private:
    // The conditions of the script, set as the user does in 收入历史.
    void setInTheWindow(TForm1& form);
    // The same, written by hand into the settings file while the program runs.
    void writeByHand(const QString& page);

    std::unique_ptr<SecretStore> m_secrets;
    QTemporaryDir m_folder;
    HttpServer m_pages;
    HttpServer m_hooks;
    QString m_shown;
};

void TestAlerts::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_pages.listen());
    QVERIFY(m_hooks.listen());
    m_pages.setHandler("/earnings", [this](const HttpRequest&) {
        HttpResponse page;
        page.body = earningsPage(m_shown).toUtf8();
        return page;
    });
    m_secrets = std::make_unique<SecretStore>(Service, SecretName::All);
    QTRY_VERIFY_WITH_TIMEOUT(m_secrets->loaded(), 10000);
    QVERIFY2(m_secrets->available(), qPrintable(m_secrets->problem()));
}

void TestAlerts::cleanup()
{
    m_hooks.clearHandlers();
    for (const QString& name : SecretName::All)
        m_secrets->setValue(name, QString());
    QSettings().remove("alerts");
}

void TestAlerts::setInTheWindow(TForm1& form)
{
    form.OpenHistory();
    HistoryWindow* history = form.HistoryView;
    QVERIFY(history && history->conditionsButton()->isEnabled());
    click(history->conditionsButton());
    AlertRulesDialog* conditions = history->conditions();
    QVERIFY(conditions && conditions->isVisible());
    const auto add = [conditions](RuleKind kind, double value) {
        conditions->figureChoice()->setCurrentIndex(conditions->figureChoice()->findData("今日收入"));
        conditions->kindChoice()->setCurrentIndex(conditions->kindChoice()->findData(int(kind)));
        conditions->value()->setValue(value);
        click(conditions->addButton());
    };
    add(RuleKind::Falls, 0);
    add(RuleKind::Below, 50);
    add(RuleKind::Still, 60);
    QCOMPARE(conditions->rules()->count(), 3);
    QCOMPARE(conditions->rules()->item(1)->text(), "今日收入 低于 ¥50");
    QCOMPARE(conditions->rules()->item(2)->text(), "今日收入 超过 60 分钟没有变化");
    conditions->close();
}

void TestAlerts::writeByHand(const QString& page)
{
    const QString file = QSettings().fileName();
    QFile settings(file);
    QVERIFY(settings.open(QIODevice::Append));
    // As a user writes it: JSON as it reads, in a group of its own at the file's end.
    settings.write(QStringLiteral("\n[alerts]\nrules=[{\"page\": \"%1\", \"figure\": \"今日收入\", \"when\": \"falls\"}, "
                                  "{\"page\": \"%1\", \"figure\": \"今日收入\", \"when\": \"below\", \"value\": 50}, "
                                  "{\"page\": \"%1\", \"figure\": \"今日收入\", \"when\": \"still\", \"value\": 60}]\n")
                       .arg(page)
                       .toUtf8());
    settings.close();
    const auto rulesRead = [&page] { return rulesOfPage(readRules(Settings::instance().value(Option::AlertRules)), page); };
    const QList<AlertRule> written = rulesRead();
    QCOMPARE(written.size(), 3);
    // Another option changed rewrites the file: the conditions stay as written.
    Settings::instance().setValue(Option::DailyReportTime, QStringLiteral("22:00"));
    QCOMPARE(rulesRead(), written);
}

void TestAlerts::aScriptedFigureAlertsOnItsConditionsAlone_data()
{
    QTest::addColumn<bool>("byHand");
    // The page's address carries a login: the history keeps the page without it, and 收入历史 finds it.
    QTest::addColumn<bool>("login");
    QTest::newRow("set in 收入历史") << false << false;
    QTest::newRow("set in 收入历史, the address with a login") << false << true;
    QTest::newRow("written in the settings file") << true << false;
}

void TestAlerts::aScriptedFigureAlertsOnItsConditionsAlone()
{
    QFETCH(bool, byHand);
    QFETCH(bool, login);
    QList<QJsonObject> sent;
    m_hooks.setHandler("/hook", keepingAlerts(sent));
    m_secrets->setValue(SecretName::WebhookAddress, m_hooks.url("/hook"));
    QStringList chat;
    m_hooks.setHandler("/feishu", [&chat](const HttpRequest& request) {
        chat.append(QJsonDocument::fromJson(request.body)["content"]["text"].toString());
        return jsonAnswer("{\"code\":0}");
    });
    m_secrets->setValue(SecretName::FeishuAddress, m_hooks.url("/feishu"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    const QString captures = capturesFolder();
    Notifier notifier(m_folder.filePath(QStringLiteral("queue-%1.json").arg(byHand)), captures, *m_secrets,
                      NotifyTiming{1000, 300, 2000});
    MessageBoxWatcher boxes;
    ProgramWindows windows(&notifier, m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    // The history keeps whole seconds: a capture within this second is from this run too.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    MovedClock clock;
    const QString kept = m_pages.url(QStringLiteral("/earnings?byHand=%1&login=%2").arg(byHand).arg(login));
    const QString page =
        login ? QString(kept).replace(QStringLiteral("http://"), QStringLiteral("http://me:secret@")) : kept;
    m_shown = QStringLiteral("¥60.00");
    QVERIFY(openInMonitor(form, page));
    click(form.Button4);
    boxes.clear();

    // Before any condition, every capture alerts, without a reason.
    struct Tick
    {
        bool alerted = false;
        int beeps = 0;
        QString title;
        QString reasonShown;
    };
    QList<Tick> ticks;
    const auto tick = [&](const QString& shown) {
        m_shown = shown;
        windows.popup().hide();
        const int beeps = form.Pipeline->sound().beeps();
        runHandler([&form] { form.Cycle->Timer1Timer(); });
        ticks.append({windows.popup().isVisible(), form.Pipeline->sound().beeps() - beeps,
                      windows.popup().windowTitle(), shownReason(windows.popup())});
    };
    tick(QStringLiteral("¥60.00"));
    if (byHand)
        writeByHand(page);
    else
        setInTheWindow(form);

    // Up, down, down past the threshold, back up over it, down past it again, still; then an hour on.
    for (const char* shown : {"¥70.00", "¥55.00", "¥45.00", "¥52.00", "¥40.00", "¥40.00"})
        tick(QString::fromUtf8(shown));
    clock.moveBy(61 * 60);
    tick(QStringLiteral("¥40.00"));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));

    const QStringList reasons{
        "",
        "",
        "今日收入 ¥55.00 下降（此前 ¥70.00）",
        "今日收入 ¥45.00 下降（此前 ¥55.00）；今日收入 ¥45.00 低于 ¥50",
        "",
        "今日收入 ¥40.00 下降（此前 ¥52.00）；今日收入 ¥40.00 低于 ¥50",
        "",
        "今日收入 已 60 分钟没有变化",
    };
    QStringList alerted;
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        const bool alerts = i == 0 || !reasons[i].isEmpty();
        QCOMPARE(ticks[i].alerted, alerts);
        QCOMPARE(ticks[i].beeps, alerts ? 1 : 0);
        if (alerts)
            alerted.append(reasons[i]);
        if (!reasons[i].isEmpty())
            QVERIFY2(ticks[i].title.endsWith(QStringLiteral("：") + reasons[i]), qPrintable(ticks[i].title));
        // Over the picture too, whole in its tooltip: the title bar is cut short by the window manager.
        QCOMPARE(ticks[i].reasonShown, reasons[i]);
    }
    // The webhook had exactly the alerting captures, each with its reason and its own figure.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), alerted.size(), 10000);
    QStringList sentReasons;
    for (const QJsonObject& alert : sent) {
        QCOMPARE(alert.value("kind").toString(), "alert");
        sentReasons.append(alert.value("reason").toString());
    }
    QCOMPARE(sentReasons, alerted);
    // The team chat says why too.
    QTRY_VERIFY_WITH_TIMEOUT(chat.join('\n').contains(QStringLiteral("提醒：") + alerted.last()), 10000);
    for (const QString& reason : alerted.mid(1))
        QVERIFY2(chat.join('\n').contains(QStringLiteral("提醒：") + reason), qPrintable(chat.join("\n---\n")));
    QCOMPARE(sent.last().value("figures").toArray().first().toObject().value("value").toDouble(), 40.0);
    QVERIFY(!sent.last().value("picture").toString().isEmpty());

    // The history keeps each capture's reason, and its list shows them.
    const LoadedCaptures keptRows = windows.history().captures(kept, QString(), start);
    QStringList keptReasons;
    for (const CaptureRow& row : keptRows.value())
        keptReasons.append(row.alertReason);
    QCOMPARE(keptReasons, reasons);
    form.OpenHistory();
    const QAbstractItemModel* list = form.HistoryView->list()->model();
    QCOMPARE(list->index(0, CaptureListModel::ReasonColumn).data().toString(), reasons.last());
    QCOMPARE(list->headerData(CaptureListModel::ReasonColumn, Qt::Horizontal).toString(), "提醒原因");
    // The rows read alike, changed or not; those a condition fired for stand out.
    for (int row = 0; row < list->rowCount(); ++row) {
        const bool fired = !list->index(row, CaptureListModel::ReasonColumn).data().toString().isEmpty();
        QCOMPARE(list->index(row, CaptureListModel::TimeColumn).data(Qt::ForegroundRole).isValid(), fired);
        QVERIFY(!list->index(row, CaptureListModel::ChangedColumn).data().toString().contains(u'●'));
    }
}

void TestAlerts::aBackgroundWatchAlertsOnItsOwnPagesConditions()
{
    // Each load shows the next figure of the script; the last one stays.
    const QStringList script{"¥60.00", "¥60.00", "¥45.00", "¥45.00", "¥55.00", "¥40.00"};
    HttpServer pages;
    QVERIFY(pages.listen());
    int loads = 0;
    pages.setHandler("/a", [&](const HttpRequest&) {
        HttpResponse page;
        page.body = earningsPage(script[std::min<qsizetype>(loads++, script.size() - 1)]).toUtf8();
        return page;
    });
    // On a busy machine a reload may outlast the short page-open wait: the watch then tells once of its
    // trouble, which is not this test's matter. It keeps the alerts of the captures.
    QList<QJsonObject> sent;
    m_hooks.setHandler("/watch", [&sent](const HttpRequest& request) {
        for (const QJsonObject& alert : alertsOf(request.body)) {
            if (alert.value("problem").toString().isEmpty())
                sent.append(alert);
        }
        return jsonAnswer("{}");
    });
    m_secrets->setValue(SecretName::WebhookAddress, m_hooks.url("/watch"));
    const QString page = pages.url("/a");
    Settings::instance().setValue(Option::AlertRules, withRuleAdded(QString(), {page, "今日收入", RuleKind::Below, 50, {}}));
    keepBackgroundWatchA(page, watchIdOfName("A"));
    const auto noWatches = qScopeGuard([] { Settings::instance().reset(Option::BackgroundWatches); });
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    const QString captures = capturesFolder();
    Notifier notifier(m_folder.filePath("queue-watch.json"), captures, *m_secrets, NotifyTiming{500, 300, 2000});
    MessageBoxWatcher boxes;
    ProgramWindows windows(&notifier, m_secrets.get());
    TForm1& form = windows.form();
    form.Fleet->setWaits({20, 100, 100, 100}, 50);
    const QDateTime start = QDateTime::currentDateTime();
    form.Fleet->startKept();
    QTRY_VERIFY_WITH_TIMEOUT(loads >= script.size() + 2, 30000);
    form.Fleet->setPaused(0, true);

    const QStringList reasons{"今日收入 ¥45.00 低于 ¥50", "今日收入 ¥40.00 低于 ¥50"};
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i].value("reason").toString(), reasons[i]);
        QCOMPARE(sent[i].value("watch").toString(), "A");
    }
    QStringList kept;
    for (const CaptureRow& row : windows.history().captures(QString(), watchIdOfName("A"), start).value()) {
        if (!row.alertReason.isEmpty())
            kept.append(row.alertReason);
    }
    QCOMPARE(kept, reasons);
    // 收入历史 shows the watch's own conditions.
    form.OpenHistory();
    HistoryWindow* history = form.HistoryView;
    history->watchChoice()->setCurrentIndex(history->watchChoice()->findData(watchIdOfName("A")));
    click(history->conditionsButton());
    QCOMPARE(history->conditions()->rules()->count(), 1);
    // With its last firing.
    const QString shown = history->conditions()->rules()->item(0)->text();
    QVERIFY2(shown.startsWith(QStringLiteral("今日收入 低于 ¥50\n上次提醒：")) &&
                 shown.endsWith(reasons.last()),
             qPrintable(shown));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestAlerts::aReportSaysWhenTheHistoryCannotBeRead()
{
    QList<QJsonObject> sent;
    m_hooks.setHandler("/report", keepingAlerts(sent));
    m_secrets->setValue(SecretName::WebhookAddress, m_hooks.url("/report"));
    const QString path = m_folder.filePath("unreadable.sqlite");
    HistoryStore history(path);
    {
        // Another program took the captures away.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("taker"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE captures RENAME TO elsewhere")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("taker"));
    Notifier notifier(m_folder.filePath("queue-unreadable.json"), history.picturesFolder(), *m_secrets,
                      NotifyTiming{500, 300, 2000});
    Settings::instance().setValue(Option::DailyReport, true);
    Settings::instance().setValue(Option::DailyReportSent, QStringLiteral("2026-12-19"));
    const auto restore = qScopeGuard([] { Settings::instance().reset(Option::DailyReport); });
    MovedClock clock;
    clock.setTo(QDateTime(QDate(2026, 12, 20), QTime(23, 51)));
    DailyReporter reporter(history, notifier, [] {
        return QList<DailyReporter::WatchPage>{
            {WatchId::mainTab(), QStringLiteral("http://127.0.0.1/earnings")}};
    });
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    QVERIFY2(sent[0].value("problem").toString().startsWith(QStringLiteral("收入历史读不出，这份汇报不全：")),
             qPrintable(sent[0].value("problem").toString()));
}

void TestAlerts::theDailyReportGoesOnceADayWithItsChart()
{
    QList<QJsonObject> sent;
    m_hooks.setHandler("/report", keepingAlerts(sent));
    m_secrets->setValue(SecretName::WebhookAddress, m_hooks.url("/report"));
    const QString path = m_folder.filePath("report.sqlite");
    const QString main = QStringLiteral("http://127.0.0.1/earnings");
    const QString background = QStringLiteral("http://127.0.0.1/b");
    const QDate day(2026, 12, 14);
    const auto row = [](const QDate& date, int hour, const QString& page, double value, const QString& watch = {}) {
        return NewRow{QDateTime(date, QTime(hour, 0)), "s", "f", page, "t",
                      storedFigures({{QStringLiteral("今日收入"), value, QStringLiteral("¥"), 2}}), true,
                      std::nullopt, QString(), watch};
    };
    HistoryStore history(path);
    {
        HistoryRows rows(path);
        QVERIFY(rows.add({row(day.addDays(-1), 9, main, 10), row(day.addDays(-1), 12, main, 30),
                          row(day.addDays(-1), 13, main, 33), row(day, 9, main, 20), row(day, 12, main, 45),
                          row(day, 23, main, 45.5), row(day, 10, background, 5, "B"), row(day, 11, background, 7, "B")}));
        // After the report's time, and the next day's.
        QVERIFY(rows.add({{QDateTime(day, QTime(23, 55)), "s", "f", main, "t",
                           storedFigures({{QStringLiteral("今日收入"), 99, QStringLiteral("¥"), 2}}), true},
                          row(day.addDays(1), 10, main, 60)}));
    }
    Notifier notifier(m_folder.filePath("queue-report.json"), history.picturesFolder(), *m_secrets,
                      NotifyTiming{500, 300, 2000});
    Settings::instance().setValue(Option::DailyReport, true);
    MovedClock clock;
    clock.setTo(QDateTime(day, QTime(23, 49)));
    const DailyReporter::WatchList watches = [&] {
        return QList<DailyReporter::WatchPage>{{WatchId::mainTab(), main},
                                               {WatchId::background(watchIdOfName("B"), "B"), background}};
    };
    {
        DailyReporter reporter(history, notifier, watches);
        QTest::qWait(200);
        QVERIFY(sent.isEmpty());
        clock.setTo(QDateTime(day, QTime(23, 51)));
        reporter.check();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
        // Once a day.
        clock.moveBy(300);
        reporter.check();
    }
    const QJsonObject report = sent.first();
    QCOMPARE(report.value("kind").toString(), "report");
    const QJsonArray told = report.value("watches").toArray();
    QCOMPARE(told.size(), 2);
    const QJsonObject earnings = told[0]["figures"][0].toObject();
    QCOMPARE(earnings.value("value").toDouble(), 45.5);
    QCOMPARE(earnings.value("sinceFirst").toDouble(), 25.5);
    QCOMPARE(earnings.value("sinceYesterday").toDouble(), 45.5 - 33);
    QCOMPARE(told[1]["watch"].toString(), "B");
    QCOMPARE(told[1]["figures"][0]["sinceFirst"].toDouble(), 2.0);
    QVERIFY(told[1]["figures"][0]["sinceYesterday"].isNull());
    // The day's charts, one a watch, drawn and not blank.
    const QImage chart = QImage::fromData(QByteArray::fromBase64(report.value("picture").toString().toLatin1()), "JPEG");
    QVERIFY(!chart.isNull());
    QCOMPARE(chart.height(), 2 * 220);
    int inked = 0;
    for (int y = 0; y < chart.height(); y += 2)
        for (int x = 0; x < chart.width(); x += 2)
            inked += qGray(chart.pixel(x, y)) < 160 ? 1 : 0;
    QVERIFY2(inked > 500, qPrintable(QString::number(inked)));

    // Not running on the 15th: the next start, on the 16th, sends the 15th's report, once.
    clock.setTo(QDateTime(day.addDays(2), QTime(8, 0)));
    {
        DailyReporter restarted(history, notifier, watches);
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    }
    QCOMPARE(sent[1].value("stamp").toString(), "report-20261215");
    QCOMPARE(sent[1]["watches"][0]["figures"][0]["value"].toDouble(), 60.0);
    QCOMPARE(sent[1]["watches"][0]["figures"][0]["sinceYesterday"].toDouble(), 40.0);
    QTest::qWait(1000);
    QCOMPARE(sent.size(), 2);

    // A day kept as reported that has not come yet (the clock was set ahead, then back) holds nothing
    // back for long: it counts as today, and the next day's report goes.
    Settings::instance().setValue(Option::DailyReportSent, QStringLiteral("2027-03-01"));
    clock.setTo(QDateTime(day.addDays(3), QTime(8, 0)));
    {
        DailyReporter clockSetBack(history, notifier, watches);
        QTRY_COMPARE(Settings::instance().value(Option::DailyReportSent), QStringLiteral("2026-12-17"));
        clock.setTo(QDateTime(day.addDays(4), QTime(23, 51)));
        clockSetBack.check();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, 10000);
    }
    QCOMPARE(sent[2].value("stamp").toString(), "report-20261218");
}

void TestAlerts::anOlderHistoryGainsTheReasons()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    const QString page = QStringLiteral("http://example.com/");
    {
        HistoryRows older(path);
        QVERIFY(older.makeFirstTable());
        QVERIFY(older.add({{QDateTime::currentDateTime().addSecs(-60), QStringLiteral("old"), QStringLiteral("f"),
                            page, QStringLiteral("今日收入 ¥1.00"), QString()}}));
    }
    HistoryStore history(path);
    DecidingHistory(history).record({QDateTime::currentDateTime(), QStringLiteral("new"), QStringLiteral("f"),
                                     page, QStringLiteral("今日收入 ¥0.50")},
                                    QStringLiteral("今日收入 ¥0.50 低于 ¥1"));
    QCOMPARE(history.problem(), QString());
    const LoadedCaptures rows = history.captures(page, QDateTime());
    QCOMPARE(rows.value().size(), 2);
    QCOMPARE(rows.value()[0].alertReason, QString());
    QCOMPARE(rows.value()[1].alertReason, QStringLiteral("今日收入 ¥0.50 低于 ¥1"));
}

void TestAlerts::figuresWrittenThePagesOwnWayReachTheHistoryAndTheConditions()
{
    // An amount of four digits without separators, one in 万, and thousands a narrow no-break space apart.
    m_pages.setHandler("/own-way", [](const HttpRequest&) {
        HttpResponse page;
        page.body = QStringLiteral(
                        "<!DOCTYPE html><html style='overflow:hidden'><body style='margin:0;font-size:20px'>"
                        "<div style='position:absolute;left:20px;top:20px'>今日收入 ¥1234.56</div>"
                        "<div style='position:absolute;left:20px;top:60px'>本月收入 12.3万元</div>"
                        "<div style='position:absolute;left:20px;top:100px'>今日访客 12&#8239;345</div>"
                        "</body></html>")
                        .toUtf8();
        return page;
    });
    const QString page = m_pages.url(QStringLiteral("/own-way"));
    QString rules = withRuleAdded(QString(), {page, "今日收入", RuleKind::Above, 1000, {}});
    rules = withRuleAdded(rules, {page, "本月收入", RuleKind::Above, 100000, {}});
    Settings::instance().setValue(Option::AlertRules, rules);
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    const QString captures = capturesFolder();
    Notifier notifier(m_folder.filePath(QStringLiteral("queue-own-way.json")), captures, *m_secrets,
                      NotifyTiming{1000, 300, 2000});
    MessageBoxWatcher boxes;
    ProgramWindows windows(&notifier, m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    QVERIFY(openInMonitor(form, page));
    click(form.Button4);
    boxes.clear();
    windows.popup().hide();
    runHandler([&form] { form.Cycle->Timer1Timer(); });

    const LoadedCaptures kept = windows.history().captures(page, QString(), start);
    QVERIFY(!kept.value().isEmpty());
    const CaptureRow& row = kept.value().last();
    QStringList read;
    for (const Figure& figure : row.figures)
        read << labelledFigure(figure) + QStringLiteral(" = ") + plainFigure(figure.value);
    QCOMPARE(read, (QStringList{"今日收入 ¥1,234.56 = 1234.56", "本月收入 12.3万元 = 123000",
                                "今日访客 12,345 = 12345"}));
    const QString reason = QStringLiteral("今日收入 ¥1,234.56 高于 ¥1,000；本月收入 12.3万元 高于 100,000元");
    QCOMPARE(row.alertReason, reason);
    QVERIFY(windows.popup().isVisible());
    QVERIFY2(windows.popup().windowTitle().endsWith(QStringLiteral("：") + reason),
             qPrintable(windows.popup().windowTitle()));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestAlerts::aPageWhoseServerIsDownHasNoFigures()
{
    const auto serve = [](HttpServer& server) {
        server.setHandler("/down", [](const HttpRequest&) {
            HttpResponse page;
            page.body = earningsPage(QStringLiteral("¥60.00")).toUtf8();
            return page;
        });
    };
    auto pages = std::make_unique<HttpServer>();
    QVERIFY(pages->listen());
    const quint16 port = pages->port();
    serve(*pages);
    const QString page = pages->url("/down");
    QList<QJsonObject> sent;
    m_hooks.setHandler("/down", keepingAlerts(sent));
    m_secrets->setValue(SecretName::WebhookAddress, m_hooks.url("/down"));
    // Each would fire on a figure of 今日收入 that the error page stood in for.
    QString rules = withRuleAdded(QString(), {page, "今日收入", RuleKind::Rises, 0, {}});
    rules = withRuleAdded(rules, {page, "今日收入", RuleKind::ChangesBy, 1, {}});
    Settings::instance().setValue(Option::AlertRules, rules);
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    const QString captures = capturesFolder();
    Notifier notifier(m_folder.filePath(QStringLiteral("queue-down.json")), captures, *m_secrets,
                      NotifyTiming{500, 300, 2000});
    MessageBoxWatcher boxes;
    ProgramWindows windows(&notifier, m_secrets.get());
    TForm1& form = windows.form();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    useShortCycle(form);
    QVERIFY(openInMonitor(form, page));
    click(form.Button4);
    boxes.clear();
    QStringList reasonsShown;
    const auto tick = [&] {
        windows.popup().hide();
        runHandler([&form] { form.Cycle->Timer1Timer(); });
        reasonsShown.append(shownReason(windows.popup()));
    };
    tick();
    pages.reset();
    tick();
    tick();
    pages = std::make_unique<HttpServer>();
    QVERIFY(pages->listen(port));
    serve(*pages);
    tick();

    // The figure never moved: the captures of the error page neither stood in for it nor changed anything,
    // and no condition fired.
    const QList<CaptureRow> kept = windows.history().captures(page, QString(), start).value();
    QCOMPARE(kept.size(), 4);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const CaptureRow& row = kept[i];
        QCOMPARE(row.changed, i == 0);
        QCOMPARE(row.alertReason, QString());
        // The error page's popup says why over its picture.
        QCOMPARE(reasonsShown[i], row.loadFailure);
        if (i == 1 || i == 2) {
            QVERIFY2(row.loadFailure.startsWith(QStringLiteral("网页打不开")), qPrintable(row.loadFailure));
            QVERIFY(!row.read);
        } else {
            QCOMPARE(row.loadFailure, QString());
            QVERIFY(!row.figures.isEmpty());
            QCOMPARE(labelledFigure(row.figures.first()), QStringLiteral("今日收入 ¥60.00"));
        }
    }
    // Each capture of the error page alerts, naming the problem, without a figure.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    for (const QJsonObject& alert : sent) {
        QCOMPARE(alert.value("problem").toString(), kept[1].loadFailure);
        QCOMPARE(alert.value("reason").toString(), QString());
        QVERIFY(alert.value("figures").toArray().isEmpty());
    }
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

// A background watch's alert keeps the screen for its whole turn: the main tab's routine capture a moment
// later waits behind it instead of covering it, then is shown as ever, with no reason over its picture.
void TestAlerts::anAlertKeepsTheScreenForItsWholeTurn()
{
    m_pages.setHandler("/watched", [](const HttpRequest&) {
        HttpResponse page;
        page.body = earningsPage(QStringLiteral("¥45.00")).toUtf8();
        return page;
    });
    const QString watched = m_pages.url("/watched");
    Settings::instance().setValue(Option::AlertRules,
                                  withRuleAdded(QString(), {watched, "今日收入", RuleKind::Below, 50, {}}));
    // An id of its own: the history remembers that an earlier test's watch A alerted for this condition.
    keepBackgroundWatchA(watched, newWatchId());
    const auto noWatches = qScopeGuard([] { Settings::instance().reset(Option::BackgroundWatches); });
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    MessageBoxWatcher boxes;
    ProgramWindows windows;
    TForm1& form = windows.form();
    TForm2& popup = windows.popup();
    const int turnMs = 3000;
    form.Turns->setTurnMs(turnMs);
    useShortCycle(form);
    m_shown = QStringLiteral("¥60.00");
    QVERIFY(openInMonitor(form, m_pages.url("/earnings?routine")));
    click(form.Button4);
    boxes.clear();
    // Each title the popup takes, and when.
    QList<QPair<QString, qint64>> titles;
    QElapsedTimer clock;
    clock.start();
    connect(&popup, &QWidget::windowTitleChanged, this, [&](const QString& title) {
        titles.append({title, clock.elapsed()});
    });

    form.Fleet->setWaits({20, 100, 100, 100}, 50);
    form.Fleet->startKept();
    QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty(), 20000);
    form.Fleet->setPaused(0, true);
    const QString reason = QStringLiteral("今日收入 ¥45.00 低于 ¥50");
    QVERIFY2(titles[0].first.startsWith(QStringLiteral("最新收入截图-A-time ")) &&
                 titles[0].first.endsWith(QStringLiteral("：") + reason),
             qPrintable(titles[0].first));
    const QString stamp =
        titles[0].first.section(QStringLiteral("-time "), 1).section(QStringLiteral("："), 0, 0);
    const QImage alerting = loadPictureFile(QStringLiteral("tupian/A/") + stamp + QStringLiteral(".jpg"))
                                .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shownPicture(popup), alerting);
    QCOMPARE(shownReason(popup), reason);

    runHandler([&form] { form.Cycle->Timer1Timer(); });
    const QString routineStamp = form.State.CaptureStamp;
    // The main tab's capture came while the alert had its turn: the alert stays as it was.
    QVERIFY2(clock.elapsed() < titles[0].second + turnMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(titles.size(), 1);
    QVERIFY(popup.isVisible());
    QCOMPARE(shownPicture(popup), alerting);
    QCOMPARE(shownReason(popup), reason);

    QTRY_COMPARE_WITH_TIMEOUT(titles.size(), 2, turnMs + 5000);
    QCOMPARE(titles[1].first, QStringLiteral("最新收入截图-time ") + routineStamp);
    QVERIFY2(titles[1].second - titles[0].second >= turnMs - 50,
             qPrintable(QString::number(titles[1].second - titles[0].second)));
    QVERIFY(popup.isVisible());
    QCOMPARE(
        shownPicture(popup),
        loadPictureFile(WatchId::mainTab().snapshotPath(routineStamp)).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(shownReason(popup), QString());
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestAlerts::theConditionsNameTheirWatchAndShowWhatFired()
{
    // The main tab's page has a condition of its own; one entry, written by hand, is no condition.
    Settings::instance().setValue(
        Option::AlertRules,
        QStringLiteral("[{\"page\":\"%1\",\"figure\":\"今日收入\",\"when\":\"rises\"},"
                       "{\"page\":\"%2\",\"figure\":\"今日收入\",\"when\":\"below\",\"value\":50},"
                       "{\"page\":\"%2\",\"figure\":\"今日收入\",\"when\":\"above\",\"value\":100},"
                       "{\"page\":\"%2&from=2026-12-01&to=2026-12-31&group=day&sort=desc&shop=main\","
                       "\"figure\":\"今日收入\",\"when\":\"drops\"},"
                       "{\"page\":\"%3\",\"figure\":\"今日收入\",\"when\":\"still\",\"value\":60}]")
            .arg(MainPage, WatchPage, WatchAddress));
    WatchConditions history;
    AlertRulesDialog* conditions = history.open();
    QVERIFY(conditions);
    QTRY_VERIFY(conditions->isActiveWindow());

    // Which watch and which page, without the login.
    QCOMPARE(conditions->target()->text(), QStringLiteral("监视：A　网页：127.0.0.1:8181/a"));
    // Nothing is under the cursor to be removed by mistake; the form waits for a new condition.
    QCOMPARE(conditions->rules()->currentRow(), -1);
    QVERIFY(conditions->rules()->selectedItems().isEmpty());
    QVERIFY(!conditions->removeButton()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(conditions->figureChoice()));

    // The watch's page's conditions, also one written for its address with the login; the one that fired
    // says when and why, the others read plain.
    QListWidget* rules = conditions->rules();
    QCOMPARE(rules->count(), 4);
    const QListWidgetItem* fired = rules->item(0);
    QCOMPARE(fired->text(), QStringLiteral("今日收入 低于 ¥50\n上次提醒：%1　今日收入 ¥45.00 低于 ¥50")
                                .arg(shownTime(history.firedAt.toMSecsSinceEpoch())));
    QVERIFY(fired->font().bold());
    for (int quiet : {1, 3}) {
        QVERIFY(!rules->item(quiet)->font().bold());
        QCOMPARE(rules->item(quiet)->foreground().style(), Qt::NoBrush);
    }
    QCOMPARE(rules->item(1)->text(), "今日收入 高于 ¥100");
    QCOMPARE(rules->item(3)->text(), "今日收入 超过 60 分钟没有变化");

    // The entry that is no condition says, in Chinese and whole, what is wrong and what may be written.
    const QListWidgetItem* unread = rules->item(2);
    const QString explained = unread->text().section(u'\n', 0, 0);
    QCOMPARE(
        explained,
        QStringLiteral(
            "第 4 条没有生效：条件种类没有写或写得不对，只能是：高于、低于、上升、下降、变化超过、"
            "超过 N 分钟没有变化、比昨天同一时间、比近7天同一时间平均、创新高、创新低、已超过昨天全天。"));
    QVERIFY(!explained.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))));
    QVERIFY(unread->text().endsWith(QStringLiteral("\"when\":\"drops\"}")));
    // Wrapped rather than cut off.
    const QRect shown = rules->visualItemRect(unread);
    QVERIFY(shown.width() <= rules->viewport()->width());
    QVERIFY(shown.height() >= 3 * rules->fontMetrics().height());
}

void TestAlerts::theFormAsksForTheValueItsKindTakes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("takesValue");
    // The unit beside the value: the figure's own for an amount.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("readsEarlierDays");

    QTest::newRow("高于") << int(RuleKind::Above) << true << "¥" << false;
    QTest::newRow("低于") << int(RuleKind::Below) << true << "¥" << false;
    QTest::newRow("上升") << int(RuleKind::Rises) << false << "" << false;
    QTest::newRow("下降") << int(RuleKind::Falls) << false << "" << false;
    QTest::newRow("变化超过") << int(RuleKind::ChangesBy) << true << "%" << false;
    QTest::newRow("超过 N 分钟没有变化") << int(RuleKind::Still) << true << "分钟" << false;
    QTest::newRow("比昨天同一时间") << int(RuleKind::VsYesterday) << true << "%" << true;
    QTest::newRow("比近7天同一时间平均") << int(RuleKind::VsWeek) << true << "%" << true;
    QTest::newRow("创新高") << int(RuleKind::NewHigh) << true << "天" << true;
    QTest::newRow("创新低") << int(RuleKind::NewLow) << true << "天" << true;
    QTest::newRow("已超过昨天全天") << int(RuleKind::PassesYesterday) << false << "" << true;
}

void TestAlerts::theFormAsksForTheValueItsKindTakes()
{
    QFETCH(int, kind);
    QFETCH(bool, takesValue);
    QFETCH(QString, unit);
    QFETCH(bool, readsEarlierDays);
    WatchConditions history;
    // The day of the history's first capture: there is no earlier one.
    MovedClock clock;
    clock.setTo(QDateTime(history.firedAt.addSecs(-3600).date(), QTime(23, 59)));
    AlertRulesDialog* conditions = history.open();
    QVERIFY(conditions);
    QCOMPARE(conditions->figureChoice()->currentData().toString(), "今日收入");
    const auto choose = [conditions](int chosen) {
        conditions->kindChoice()->setCurrentIndex(conditions->kindChoice()->findData(chosen));
    };
    choose(kind);
    QCOMPARE(conditions->value()->isVisible(), takesValue);
    QCOMPARE(conditions->valueUnit()->isVisible(), takesValue);
    if (takesValue)
        QCOMPARE(conditions->valueUnit()->text(), unit);
    if (RuleKind(kind) == RuleKind::Still)
        QCOMPARE(conditions->value()->text(), "60");
    QCOMPARE(conditions->earlierDayNote()->isVisible(), readsEarlierDays);
    QCOMPARE(conditions->earlierDayNote()->text(),
             QStringLiteral("这个监视还没有今天以前的记录：有了前一天的截图后，这个条件才会提醒。"));
    // The next day, there is one.
    clock.moveBy(24 * 3600);
    choose(int(RuleKind::Above));
    choose(kind);
    QVERIFY(!conditions->earlierDayNote()->isVisible());
}

void TestAlerts::aStallFiresOnceFromTheFiguresLastMoveAcrossRestarts()
{
    const QString page = QStringLiteral("http://127.0.0.1:8181/stall");
    Settings::instance().setValue(Option::AlertRules,
                                  withRuleAdded(QString(), {page, "今日收入", RuleKind::Still, 60, {}}));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    TForm2 popup(nullptr);
    PopupTurns turns;
    const QDateTime start =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()).addSecs(-6 * 3600);
    // Minutes after start and the figure shown; a restart between the runs: a new history and a new
    // pipeline over the same file.
    const QList<QList<QPair<int, const char*>>> runs{
        {{0, "¥40.00"}, {30, "¥40.00"}},
        // An hour from the last move, not from the restart.
        {{61, "¥40.00"}, {62, "¥40.00"}},
        // Fired for this stall already.
        {{70, "¥40.00"}, {131, "¥40.00"}, {200, "¥40.00"}, {210, "¥41.00"}},
        {{271, "¥41.00"}},
    };
    QStringList reasons;
    for (const auto& run : runs) {
        HistoryStore history(path);
        CapturePipeline pipeline(popup, &history, nullptr, turns,
                                 WatchId::background(watchIdOfName("S"), "S"));
        for (const auto& [minutes, shown] : run) {
            pipeline.captured(earningsCapture(start.addSecs(minutes * 60), page, QString::fromUtf8(shown),
                                              QStringLiteral("S")));
        }
        for (const CaptureRow& row :
             history.captures(page, watchIdOfName("S"), start).value().mid(reasons.size()))
            reasons.append(row.alertReason);
    }
    const QString stall = QStringLiteral("今日收入 已 60 分钟没有变化");
    QCOMPARE(reasons, (QStringList{"", "", stall, "", "", "", "", "", stall}));
}

// Yesterday's captures, made by the program on its clock moved back a day, then today's, behind them: one
// alert, with both values, as the webhook receives it.
void TestAlerts::aDayBehindYesterdaysPaceAlertsOnceWithBothValues()
{
    QList<QJsonObject> sent;
    m_hooks.setHandler("/pace", keepingAlerts(sent));
    m_secrets->setValue(SecretName::WebhookAddress, m_hooks.url("/pace"));
    // A page of this run's own: the history an earlier run left holds earlier days of its page too.
    const QString page =
        m_pages.url(QStringLiteral("/earnings?pace=%1").arg(QDateTime::currentMSecsSinceEpoch()));
    Settings::instance().setValue(
        Option::AlertRules, withRuleAdded(QString(), {page, "今日收入", RuleKind::VsYesterday, -30, {}}));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    Notifier notifier(m_folder.filePath(QStringLiteral("queue-pace.json")), capturesFolder(), *m_secrets,
                      NotifyTiming{500, 300, 2000});
    MessageBoxWatcher boxes;
    ProgramWindows windows(&notifier, m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    MovedClock clock;
    const QDate yesterday = QDate::currentDate().addDays(-1);
    clock.setTo(QDateTime(yesterday, QTime(8, 0)));
    m_shown = QStringLiteral("¥200.00");
    QVERIFY(openInMonitor(form, page));
    click(form.Button4);
    boxes.clear();
    const auto tickAt = [&](const QDateTime& at, const QString& shown) {
        clock.setTo(at);
        m_shown = shown;
        runHandler([&form] { form.Cycle->Timer1Timer(); });
    };
    // Yesterday it stood at ¥1,210.00 from 10:00 to 10:10 (the clock runs on through a tick: today's fall
    // within that stretch). Today at 10:06 it is still behind, and says nothing new.
    tickAt(QDateTime(yesterday, QTime(8, 0)), QStringLiteral("¥200.00"));
    tickAt(QDateTime(yesterday, QTime(10, 0)), QStringLiteral("¥1,210.00"));
    tickAt(QDateTime(yesterday, QTime(10, 10)), QStringLiteral("¥1,210.00"));
    tickAt(QDateTime(yesterday.addDays(1), QTime(10, 2)), QStringLiteral("¥812.40"));
    tickAt(QDateTime(yesterday.addDays(1), QTime(10, 6)), QStringLiteral("¥820.00"));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));

    const QString reason = QStringLiteral("今日收入 ¥812.40，比昨天同一时间（¥1,210.00）低 33%");
    QStringList keptReasons;
    for (const CaptureRow& row : windows.history().captures(page, QString(), yesterday.startOfDay()).value())
        keptReasons.append(row.alertReason);
    QCOMPARE(keptReasons, (QStringList{"", "", "", reason, ""}));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    QCOMPARE(sent.first().value("reason").toString(), reason);
    QCOMPARE(sent.first().value("figures").toArray().first().toObject().value("value").toDouble(), 812.4);
}

KORVANE_TEST_MAIN(TestAlerts)
#include "test_alerts.moc"
