// What runs without a display or a widget: the one decision a watch makes of each capture (whether its
// tracked figures changed, whether it alerts and why: conditions, the run of captures not reloaded,
// stalls, pages that did not load), over sequences of captures by two watches of the same page, each
// remembering only its own; and a capture decided, kept in a real history and sent to a loopback webhook
// through a real secret store.

#include "core/AlertRules.h"
#include "core/CaptureDecision.h"
#include "core/CaptureStamp.h"
#include "core/Settings.h"
#include "core/WatchId.h"
#include "history/HistoryStore.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/SecretStore.h"
#include "tests/support/HttpServer.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString Page = QStringLiteral("http://127.0.0.1/earnings");

// "A 09:30 今日收入 ¥40.00": watch A's capture at 09:30 showing that text. "~" before the text: the tick
// did not reload the page; "!" alone: the page did not load.
CapturedPage captureOf(const QString& step)
{
    // Field 0 is the watch name and field 1 the HH:mm time, while section(2) keeps everything
    // after the second space, so "A 09:30 今日收入 ¥41.00 今日点击 9" keeps both figures as shown text.
    const QString watch = step.section(u' ', 0, 0);
    QString shown = step.section(u' ', 2);
    CapturedPage capture;
    // Every step falls on the same day, so the times alone order the captures and give the minutes
    // the stall rows count, for example 61 from 09:00 to 10:01.
    capture.takenAt = QDateTime(QDate(2026, 12, 14), QTime::fromString(step.section(u' ', 1, 1), "HH:mm"));
    capture.stamp = formatCaptureStamp(capture.takenAt);
    capture.page = Page;
    capture.watch = watch;
    // Steps with the same watch name pass the same name here, so repeated steps of A carry one id.
    capture.watchId = watchIdOfName(watch);
    capture.file = WatchId::background(capture.watchId, watch).snapshotPath(capture.stamp);
    // A lone "!" returns early with only a failure text and no page text, so the decision sees no
    // figures at all.
    if (shown == u'!') {
        capture.loadFailure = QStringLiteral("网页没有打开");
        return capture;
    }
    // The "~" is stripped, so the text compared is the same as that of a reloaded capture showing
    // the same page.
    if (shown.startsWith(u'~')) {
        capture.reloaded = false;
        shown.remove(0, 1);
    }
    capture.text = shown;
    return capture;
}

// "alerts changed", "silent same", then the reason it alerts, if any.
QString told(const CaptureDecided& decided)
{
    // The reason gets its leading space only when it is present, so a plain result reads "silent
    // same" with no trailing space, matching the expected strings.
    return QStringLiteral("%1 %2%3").arg(decided.alerts ? "alerts" : "silent",
                                         decided.changed ? "changed" : "same",
                                         decided.reason.isEmpty() ? QString() : u' ' + decided.reason);
}

} // namespace

class TestDecision : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test function, so whatever nameProgram sets is in place before the
    // stores below are created.
    void initTestCase() { Settings::nameProgram(); }
    void eachWatchDecidesByItsOwnCaptures_data();
    void eachWatchDecidesByItsOwnCaptures();
    void aCaptureIsDecidedKeptAndSentWithoutADisplay();
};

void TestDecision::eachWatchDecidesByItsOwnCaptures_data()
{
    // In rules an empty string means no conditions, and single quotes are swapped for double
    // quotes later; decided holds one told() string per step, index for index.
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("alertOnlyOnChange");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("decided");

    // B's ¥41.00 at 09:11 is compared with B's own ¥40.00 at 09:01, not with A's, while A's 09:30
    // capture is expected to stay same despite the extra text.
    QTest::newRow("changed, each against its own watch's previous capture")
        << QString() << true << QStringList{"A 09:00 今日收入 ¥40.00", "B 09:01 今日收入 ¥40.00",
                                            "A 09:10 今日收入 ¥40.00", "B 09:11 今日收入 ¥41.00",
                                            "A 09:20 今日收入 ¥41.00", "A 09:30 今日收入 ¥41.00 今日点击 9"}
        << QStringList{"alerts changed", "alerts changed", "silent same",
                       "alerts changed", "alerts changed", "silent same"};
    QTest::newRow("every capture alerts without conditions, changed or not")
        << QString() << false << QStringList{"A 09:00 今日收入 ¥40.00", "A 09:10 今日收入 ¥40.00"}
        << QStringList{"alerts changed", "alerts same"};
    // A alerts on the drop from 60 to 45, and B alerts on its own first 45; A stays silent at 44
    // because it is still below, re-arms at 55, and alerts again at 45.
    QTest::newRow("a threshold fires once a crossing, for each watch")
        << "[{'page':'%1','figure':'今日收入','when':'below','value':50}]" << false
        << QStringList{"A 09:00 今日收入 ¥60.00", "A 09:10 今日收入 ¥45.00", "B 09:11 今日收入 ¥45.00",
                       "A 09:20 今日收入 ¥44.00", "A 09:30 今日收入 ¥55.00", "A 09:40 今日收入 ¥45.00"}
        << QStringList{"silent changed",
                       "alerts changed 今日收入 ¥45.00 低于 ¥50",
                       "alerts changed 今日收入 ¥45.00 低于 ¥50",
                       "silent changed",
                       "silent changed",
                       "alerts changed 今日收入 ¥45.00 低于 ¥50"};
    // Each watch's first capture is silent, so B's ¥50 is never compared with A's ¥40; B's fall
    // from 50 to 48 does not match a rise.
    QTest::newRow("a rise is told against the watch's own figure before")
        << "[{'page':'%1','figure':'今日收入','when':'rises'}]" << false
        << QStringList{"A 09:00 今日收入 ¥40.00", "B 09:01 今日收入 ¥50.00", "A 09:10 今日收入 ¥45.00",
                       "B 09:11 今日收入 ¥48.00"}
        << QStringList{"silent changed", "silent changed",
                       "alerts changed 今日收入 ¥45.00 上升（此前 ¥40.00）", "silent changed"};
    // Only the first "~" of a run alerts, and the second is silent; B's "~" is also its first
    // capture, so it is changed; a reloaded capture at 09:30 ends the run, so 09:40 alerts again.
    QTest::newRow("the first of a run not reloaded alerts, in each watch")
        << QString() << true
        << QStringList{"A 09:00 今日收入 ¥40.00",  "A 09:10 ~今日收入 ¥40.00", "A 09:20 ~今日收入 ¥40.00",
                       "B 09:21 ~今日收入 ¥40.00", "A 09:30 今日收入 ¥40.00",  "A 09:40 ~今日收入 ¥40.00"}
        << QStringList{"alerts changed", "alerts same", "silent same",
                       "alerts changed", "silent same", "alerts same"};
    // A goes 61 minutes unchanged by 10:01 and alerts; B's 10:02 comes only 32 minutes after its
    // own 09:30 and stays silent, but it alerts at 10:31; A's 11:00 stays silent because it
    // already fired; the move to ¥41 at 11:10 restarts the count, so 12:11 alerts.
    QTest::newRow("a stall fires once from each watch's own last move")
        << "[{'page':'%1','figure':'今日收入','when':'still','value':60}]" << false
        << QStringList{"A 09:00 今日收入 ¥40.00", "B 09:30 今日收入 ¥40.00", "A 10:01 今日收入 ¥40.00",
                       "B 10:02 今日收入 ¥40.00", "B 10:31 今日收入 ¥40.00", "A 11:00 今日收入 ¥40.00",
                       "A 11:10 今日收入 ¥41.00", "A 12:11 今日收入 ¥41.00"}
        << QStringList{"silent changed",
                       "silent changed",
                       "alerts same 今日收入 已 60 分钟没有变化",
                       "silent same",
                       "alerts same 今日收入 已 60 分钟没有变化",
                       "silent same",
                       "silent changed",
                       "alerts same 今日收入 已 60 分钟没有变化"};
    // The failed load alerts as same, and 09:20 compares with the ¥40.00 from 09:00, so the fall
    // at 09:30 is measured against ¥40.00.
    QTest::newRow("a page that did not load alerts, and the next compares with the figures before it")
        << "[{'page':'%1','figure':'今日收入','when':'falls'}]" << false
        << QStringList{"A 09:00 今日收入 ¥40.00", "A 09:10 !", "A 09:20 今日收入 ¥40.00",
                       "A 09:30 今日收入 ¥39.00"}
        << QStringList{"silent changed", "alerts same", "silent same",
                       "alerts changed 今日收入 ¥39.00 下降（此前 ¥40.00）"};
    // A capture with no tracked figure alerts; the next ¥60.00 is judged against the ¥60.00 shown
    // last, so it crosses nothing.
    QTest::newRow("a page that lost its money alerts, judged by the money it showed last")
        << "[{'page':'%1','figure':'今日收入','when':'below','value':50}]" << false
        << QStringList{"A 09:00 今日收入 ¥60.00", "A 09:10 请登录 验证码 4821", "A 09:20 今日收入 ¥60.00"}
        << QStringList{"silent changed", "alerts changed 网页上没有所跟踪的数字", "silent changed"};
}

void TestDecision::eachWatchDecidesByItsOwnCaptures()
{
    QFETCH(QString, rules);
    QFETCH(bool, alertOnlyOnChange);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, decided);
    DecisionRules ruling;
    // arg fills %1 with Page, and the quote swap makes the text JSON for readRules; rulesOfPage
    // then takes the rules for this page.
    if (!rules.isEmpty())
        ruling.conditions = rulesOfPage(readRules(rules.arg(Page).replace(u'\'', u'"')), Page);
    ruling.alertOnlyOnChange = alertOnlyOnChange;
    // operator[] default-constructs a CaptureDecision on a watch's first step and returns the same
    // one after that, so each watch remembers only its own captures.
    std::map<QString, CaptureDecision> watches;
    QStringList made;
    for (const QString& step : steps)
        made.append(told(watches[step.section(u' ', 0, 0)].decide(captureOf(step), ruling)));
    QCOMPARE(made, decided);
}

void TestDecision::aCaptureIsDecidedKeptAndSentWithoutADisplay()
{
    // QTEST_GUILESS_MAIN creates a QCoreApplication, and this check confirms that no GUI
    // application exists, so everything below runs without a display.
    QVERIFY(!qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    QTemporaryDir folder;
    HistoryStore history(folder.filePath(QStringLiteral("history.sqlite")));
    HttpServer server;
    QVERIFY(server.listen());
    QList<QJsonObject> received;
    // Each request body to /hook is parsed into an object and stored, and the handler answers
    // "{}".
    server.setHandler("/hook", [&received](const HttpRequest& request) {
        received.append(QJsonDocument::fromJson(request.body).object());
        HttpResponse answer;
        answer.body = "{}";
        return answer;
    });
    SecretStore secrets(QStringLiteral("KorvaneTest"), SecretName::All);
    // Loading finishes later, so the test polls for up to ten seconds before checking
    // availability.
    QTRY_VERIFY_WITH_TIMEOUT(secrets.loaded(), 10000);
    QVERIFY2(secrets.available(), qPrintable(secrets.problem()));
    // The webhook's first field must be a secret, so the loopback URL goes into the secret store
    // where the notifier is given access.
    const ChannelField& address = channelSpec(Channel::Webhook).fields.first();
    QVERIFY(address.secret());
    secrets.setValue(address.name, server.url(QStringLiteral("/hook")));
    Notifier notifier(folder.filePath(QStringLiteral("queue.json")), history.picturesFolder(), secrets,
                      NotifyTiming{500, 300, 2000});

    const WatchId watch = WatchId::background(newWatchId(), QStringLiteral("A"));
    DecisionRules rules;
    rules.conditions = rulesOfPage(
        readRules(
            QStringLiteral(R"([{"page":"%1","figure":"今日收入","when":"below","value":50}])").arg(Page)),
        Page);
    // Seeded from the history for a freshly made id, so the first capture has nothing before it.
    CaptureDecision decision(history.recollectionOf(watch.id()));
    for (const QString& shown : {QStringLiteral("今日收入 ¥60.00"), QStringLiteral("今日收入 ¥45.00")}) {
        CapturedPage capture = captureOf(QStringLiteral("A 09:00 ") + shown);
        // Replaces the id derived from the name, so the decision, the history rows and the query
        // below all use one id.
        capture.watchId = watch.id();
        const CaptureDecided decided = decision.decide(capture, rules);
        // Every capture is recorded whether it alerts or not, which is why two rows are expected.
        history.record(capture, decided);
        if (!decided.alerts)
            continue;
        Alert alert;
        alert.time = capture.takenAt;
        alert.page = capture.page;
        alert.watch = watch.caption();
        alert.figures = decided.trackedFigures();
        alert.reason = decided.reason;
        notifier.notify(alert);
    }

    QVERIFY2(history.problem().isEmpty(), qPrintable(history.problem()));
    // The rows come back in capture order here: ¥60.00 first with no reason, then ¥45.00 with the
    // threshold reason.
    const QList<CaptureRow> rows = history.captures(Page, watch.id(), QDateTime()).value();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].alertReason, QString());
    QCOMPARE(rows[1].alertReason, QStringLiteral("今日收入 ¥45.00 低于 ¥50"));
    QVERIFY2(history.problem().isEmpty(), qPrintable(history.problem()));
    // Delivery does not happen during notify, so the test waits up to ten seconds; only the ¥45.00
    // capture alerted, so exactly one body arrives.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    QCOMPARE(received[0].value("reason").toString(), QStringLiteral("今日收入 ¥45.00 低于 ¥50"));
    // The caption comes from the background WatchId made with the name "A".
    QCOMPARE(received[0].value("watch").toString(), QStringLiteral("A"));
}

QTEST_GUILESS_MAIN(TestDecision)
#include "test_decision.moc"
