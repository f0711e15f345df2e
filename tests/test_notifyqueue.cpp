// The notifier's queue: retries from the queue file across a restart; merging within the minute; a day's
// outage lived through on a clock of the test's own; a busy server and its Retry-After; sends cut at their
// deadline; the caps; a huge answer; a clock set back; a failed picture; a full disk and a damaged queue
// file; queue entries read as input; alerts kept while the secret store is forgotten or still being read;
// quiet hours that hold alerts for one message at their end, across a restart too, read as written.

#include "app/TForm1.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "history/HistoryWindow.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/NotifyPanel.h"
#include "notify/SecretStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MovedClock.h"
#include "tests/support/NotifyFixture.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// The moment Retry-After's dates are read at: 2026-12-11 07:00 UTC.
constexpr qint64 RetryAfterNowMs = 1796972400000;

// The mode bits of a file or folder.
int modeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

NotifyTiming shortTiming(qint64 longestRetryMs = 2000)
{
    return NotifyTiming{1500, 300, longestRetryMs};
}

// A figure of this process's /proc/self/status, in KiB: VmRSS, or VmHWM, its peak since resetPeakMemory().
qint64 memoryKiB(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool resetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class TestNotifyQueue : public NotifyFixture
{
    Q_OBJECT

private slots:
    void failedSendsAreRetriedAndSurviveARestart();
    void alertsWithinTheMinuteAreMerged();
    void aLongOutageEndsInOneMessageThatFits_data();
    void aLongOutageEndsInOneMessageThatFits();
    void aBusyServerIsLeftAloneAsLongAsItAsks_data();
    void aBusyServerIsLeftAloneAsLongAsItAsks();
    void retryAfterIsBoundedToADay_data();
    void retryAfterIsBoundedToADay();
    void aSendThatNeverEndsIsCutAtItsDeadline_data();
    void aSendThatNeverEndsIsCutAtItsDeadline();
    void theCapsHoldWhileASendIsUnderWay();
    void aHugeAnswerIsNotHeld();
    void aClockSetBackHoldsNothingForEver();
    void aFailedPictureNeverSendsTheTextTwice_data();
    void aFailedPictureNeverSendsTheTextTwice();
    void aFullDiskLosesNoAlert();
    void aDamagedQueueIsSetAsideAndTold_data();
    void aDamagedQueueIsSetAsideAndTold();
    void queueEntriesAreCheckedAsInput_data();
    void queueEntriesAreCheckedAsInput();
    void aForgottenSecretsFlagKeepsTheWaitingAlerts();
    void alertsWaitingForTheSecretStoreAreWritten();
    void quietHoursHoldAlertsForOneMessageAtTheirEnd_data();
    void quietHoursHoldAlertsForOneMessageAtTheirEnd();
    void quietHoursAreReadAsWritten_data();
    void quietHoursAreReadAsWritten();
};

void TestNotifyQueue::failedSendsAreRetriedAndSurviveARestart()
{
    QList<qint64> tries;
    QElapsedTimer clock;
    clock.start();
    int refusals = 3;
    QByteArray delivered;
    m_server.setHandler("/hook/retry", [&](const HttpRequest& request) {
        tries.append(clock.elapsed());
        if (refusals-- > 0)
            return answer("busy", 503);
        delivered = request.body;
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/retry"));
    auto first = notifier();
    first->notify(alert("20261213070000"));
    QTRY_COMPARE_WITH_TIMEOUT(tries.size(), 1, 10000);
    QTRY_VERIFY(first->lastAnswer(Channel::Webhook).contains("503"));
    QCOMPARE(first->queuedAlerts(Channel::Webhook), 1);
    QTRY_COMPARE_WITH_TIMEOUT(tries.size(), 2, 10000);
    // The program ends while the alert still waits; the next start sends it from the queue file.
    first.reset();

    auto second = notifier();
    QCOMPARE(second->queuedAlerts(Channel::Webhook), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 20000);
    QCOMPARE(jsonOf(delivered).value("stamp").toString(), "20261213070000");
    QTRY_COMPARE(second->queuedAlerts(Channel::Webhook), 0);
    QCOMPARE(tries.size(), 4);
    // The pauses grow from 300 ms: 600 ms or 1200 ms before the last try, depending on whether the
    // first notifier had taken the second refusal in before it ended.
    QVERIFY2(tries[1] - tries[0] >= 250, qPrintable(QString::number(tries[1] - tries[0])));
    QVERIFY2(tries[3] - tries[2] >= 550, qPrintable(QString::number(tries[3] - tries[2])));
    // Nothing is sent twice once delivered.
    QTest::qWait(500);
    QCOMPARE(tries.size(), 4);
}

void TestNotifyQueue::alertsWithinTheMinuteAreMerged()
{
    QList<QJsonObject> bodies;
    QList<qint64> times;
    QElapsedTimer clock;
    clock.start();
    m_server.setHandler("/hook/merge", [&](const HttpRequest& request) {
        bodies.append(jsonOf(request.body));
        times.append(clock.elapsed());
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/merge"));
    auto sender = notifier();

    sender->notify(alert("20261213070000"));
    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), 1, 10000);
    sender->notify(alert("20261213070010"));
    sender->notify(alert("20261213070020"));

    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), 2, 10000);
    QTest::qWait(Quick.mergeWindowMs + 500);
    QCOMPARE(bodies.size(), 2);
    QVERIFY2(times[1] - times[0] >= Quick.mergeWindowMs - 100,
             qPrintable(QString::number(times[1] - times[0])));
    QCOMPARE(bodies[0].value("stamp").toString(), "20261213070000");
    QCOMPARE(bodies[1].value("stamp").toString(), "20261213070020");
    const QJsonArray earlier = bodies[1].value("earlier").toArray();
    QCOMPARE(earlier.size(), 1);
    QCOMPARE(earlier[0].toObject().value("stamp").toString(), "20261213070010");
}

void TestNotifyQueue::aLongOutageEndsInOneMessageThatFits_data()
{
    QTest::addColumn<int>("channel");
    for (const ChannelRow& row : channelRows())
        QTest::newRow(qPrintable(channelSpec(row.channel).id)) << int(row.channel);
}

void TestNotifyQueue::aLongOutageEndsInOneMessageThatFits()
{
    QFETCH(int, channel);
    const Channel kind = Channel(channel);
    const QString path = "/hook/" + channelSpec(kind).id;
    bool up = false;
    int refused = 0;
    QList<HttpRequest> delivered;
    m_server.setHandler(kind == Channel::Ntfy ? path + "/topic" : path, [&](const HttpRequest& request) {
        if (!up) {
            ++refused;
            return answer("busy", 503);
        }
        delivered.append(request);
        return answer(okAnswer(kind));
    });
    configure(kind, m_server.url(path), kind == Channel::Ntfy ? QStringLiteral("topic") : QString());
    MovedClock clock;
    auto sender = notifier(shortTiming());

    // An alert every five minutes for 26 hours while the service answers 503.
    const int total = 26 * 12;
    QString newest;
    for (int i = 0; i < total; ++i) {
        const qint64 now = Clock::nowMsecs();
        sender->notify(alertAt(now));
        newest = QDateTime::fromMSecsSinceEpoch(now).toString("yyyy-MM-dd HH:mm:ss");
        QCoreApplication::processEvents();
        clock.moveBy(5 * 60);
    }
    QVERIFY(refused > 0);
    QTRY_COMPARE_WITH_TIMEOUT(sender->queuedAlerts(kind), QueueKeepsAlerts, 10000);
    QCOMPARE(sender->droppedAlerts(kind), total - QueueKeepsAlerts);
    QVERIFY2(QFileInfo(queuePath()).size() < 256 * 1024,
             qPrintable(QString::number(QFileInfo(queuePath()).size())));
    // Between two tries: a send still under way would take the service's return for its own, with the
    // alerts it set out with.
    QSignalSpy answers(sender.get(), &Notifier::answered);
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);

    // An hour later the service is back: one message holds what waited.
    up = true;
    clock.moveBy(60 * 60);
    QTRY_COMPARE_WITH_TIMEOUT(sender->queuedAlerts(kind), 0, 10000);
    QTRY_COMPARE(delivered.size(), kind == Channel::WeCom ? 2 : 1);
    QCOMPARE(sender->droppedAlerts(kind), 0);
    const HttpRequest& message = delivered.first();
    const QString dropped = QString::number(total - QueueKeepsAlerts);
    if (kind == Channel::Webhook) {
        const QJsonObject body = jsonOf(message.body);
        QCOMPARE(body.value("dropped").toInt(), total - QueueKeepsAlerts);
        QCOMPARE(body.value("earlier").toArray().size(), QueueKeepsAlerts - 1);
        QCOMPARE(body.value("time").toString(),
                 QDateTime::fromString(newest, "yyyy-MM-dd HH:mm:ss").toString(Qt::ISODate));
    } else {
        const QString text = messageOf(kind, message);
        const int bytes = int(text.toUtf8().size());
        // The services' limits: WeCom's markdown 4,096 bytes, and the same for DingTalk; Feishu's whole
        // request 20 KB; ntfy's header well under 8 KB.
        switch (kind) {
        case Channel::Feishu:
            QVERIFY2(message.body.size() <= 20 * 1024, qPrintable(QString::number(message.body.size())));
            break;
        case Channel::Ntfy: {
            QCOMPARE(message.body, readFile(m_picture));
            qsizetype head = 0;
            for (const auto& [name, value] : message.headers)
                head += name.size() + value.size() + 4;
            QVERIFY2(message.header("Message").size() <= 2048 && head < 4096,
                     qPrintable(QString::number(head)));
            break;
        }
        default:
            QVERIFY2(bytes <= 4096, qPrintable(QString::number(bytes)));
        }
        QVERIFY2(text.contains("（200 次）") && text.contains("此前另有 " + dropped + " 次提醒"),
                 qPrintable(text));
        // The newest whole, the older summed up: every one of the 200 exactly once.
        const QRegularExpressionMatch summed = QRegularExpression("另有 (\\d+) 次提醒（").match(text);
        QVERIFY2(summed.hasMatch(), qPrintable(text));
        const int whole = int(text.count("时间："));
        QVERIFY(whole >= 1);
        QCOMPARE(whole + summed.captured(1).toInt(), QueueKeepsAlerts);
        QVERIFY2(text.contains("时间：" + newest), qPrintable(text));
    }
    // Nothing goes twice.
    clock.moveBy(2 * 60 * 60);
    QTest::qWait(300);
    QCOMPARE(delivered.size(), kind == Channel::WeCom ? 2 : 1);
}

void TestNotifyQueue::aBusyServerIsLeftAloneAsLongAsItAsks_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<qint64>("pauseMs");
    const qint64 minute = 60 * 1000;
    QTest::newRow("120 s") << QByteArray("120") << 2 * minute;
    QTest::newRow("an HTTP date 5 minutes ahead")
        << QLocale::c()
               .toString(QDateTime::currentDateTimeUtc().addSecs(300), "ddd, dd MMM yyyy HH:mm:ss 'GMT'")
               .toLatin1()
        << 5 * minute;
    // Our own first pause at least: "now" again and again would be a flood.
    QTest::newRow("0 s: our first pause") << QByteArray("0") << minute;
    // Its milliseconds wrap past 2^64 into 0.38 s.
    QTest::newRow("2^64/1000 s: a day") << QByteArray("18446744073709552") << 24 * 60 * minute;
}

void TestNotifyQueue::aBusyServerIsLeftAloneAsLongAsItAsks()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, pauseMs);
    int hits = 0;
    m_server.setHandler("/hook/busy", [&](const HttpRequest&) {
        if (++hits > 1)
            return answer("{}");
        HttpResponse response = answer("slow down", 429);
        response.headers = {{"Retry-After", retryAfter}};
        return response;
    });
    configure(Channel::Webhook, m_server.url("/hook/busy"));
    MovedClock clock;
    // The notifier looks at its clock every 200 ms; its own first pause is a minute.
    auto sender = notifier(NotifyTiming{1500, 60 * 1000, 200});

    sender->notify(alertAt(Clock::nowMsecs()));
    QTRY_VERIFY_WITH_TIMEOUT(sender->lastAnswer(Channel::Webhook).contains("429"), 10000);
    clock.moveBy(pauseMs / 1000 - 30);
    QTest::qWait(700);
    QCOMPARE(hits, 1);
    clock.moveBy(31);
    // An alert of now: the first may have grown too old to keep over a day's pause.
    sender->notify(alertAt(Clock::nowMsecs()));
    QTRY_COMPARE(hits, 2);
    QTRY_COMPARE(sender->queuedAlerts(Channel::Webhook), 0);
}

void TestNotifyQueue::retryAfterIsBoundedToADay_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("ms");
    const auto date = [](qint64 seconds) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(RetryAfterNowMs, Qt::UTC);
        return QLocale::c().toString(now.addSecs(seconds), "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1();
    };
    QTest::newRow("seconds") << QByteArray(" 90 ") << qint64(90 * 1000);
    QTest::newRow("0") << QByteArray("0") << qint64(0);
    QTest::newRow("-1 says nothing") << QByteArray("-1") << qint64(-1);
    QTest::newRow("an HTTP date") << date(90) << qint64(90 * 1000);
    QTest::newRow("an HTTP date gone by") << date(-90) << qint64(0);
    QTest::newRow("an HTTP date a year ahead") << date(365 * 24 * 3600) << LongestRetryAfterMs;
    QTest::newRow("2^64/1000") << QByteArray("18446744073709552") << LongestRetryAfterMs;
    QTest::newRow("past 64 bits") << QByteArray("99999999999999999999999") << LongestRetryAfterMs;
    QTest::newRow("a day and a second") << QByteArray("86401") << LongestRetryAfterMs;
    QTest::newRow("garbage") << QByteArray("soon") << qint64(-1);
    QTest::newRow("a number with garbage") << QByteArray("12abc") << qint64(-1);
    QTest::newRow("a fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TestNotifyQueue::retryAfterIsBoundedToADay()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, ms);
    QCOMPARE(retryAfterMs(header, RetryAfterNowMs), ms);
    // The server asked it of a 429, and the pause is what the notifier keeps.
    HttpAnswer busy;
    busy.status = 429;
    busy.retryAfter = header;
    QCOMPARE(judgeAnswer(Channel::Webhook, busy, RetryAfterNowMs).retryAfterMs, ms);
}

void TestNotifyQueue::aSendThatNeverEndsIsCutAtItsDeadline_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("JSON webhook answering a byte every 200 ms") << int(Channel::Webhook);
    // The loopback server waits for an HTTP request: to a mail client it never says hello.
    QTest::newRow("mail server that never greets") << int(Channel::Email);
}

void TestNotifyQueue::aSendThatNeverEndsIsCutAtItsDeadline()
{
    QFETCH(int, channel);
    const Channel kind = Channel(channel);
    bool trickle = true;
    m_server.setHandler("/hook/trickle", [&trickle](const HttpRequest&) {
        HttpResponse response = answer(trickle ? QByteArray(100 * 1000, ' ') : QByteArray("{}"));
        response.trickleMs = trickle ? 200 : 0;
        return response;
    });
    if (kind == Channel::Webhook) {
        configure(kind, m_server.url("/hook/trickle"));
    } else {
        Settings& settings = Settings::instance();
        settings.setValue(Option::NotifySmtpHost, QStringLiteral("127.0.0.1"));
        settings.setValue(Option::NotifySmtpPort, int(m_server.port()));
        settings.setValue(Option::NotifySmtpSender, QStringLiteral("korvane@example.com"));
        settings.setValue(Option::NotifySmtpRecipients, QStringLiteral("owner@example.com"));
    }
    // A minute's deadline and an hour's silence, in seconds.
    NotifyTiming timing = Quick;
    timing.sendDeadlineMs = 1500;
    timing.troubleAfterMs = 4000;
    auto sender = notifier(timing);
    NotifyPanel panel(*sender, *m_secrets);
    QVERIFY(panel.problem()->isHidden());
    QSignalSpy answers(sender.get(), &Notifier::answered);
    QElapsedTimer sending;
    sending.start();

    sender->notify(alert("20261213070000"));
    // Cut at its deadline, however many bytes still come, and tried again.
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
    QVERIFY2(sending.elapsed() >= timing.sendDeadlineMs - 100 &&
                 sending.elapsed() < timing.sendDeadlineMs + 3000,
             qPrintable(QString::number(sending.elapsed())));
    QVERIFY2(sender->lastAnswer(kind).contains("1 秒仍未完成，已中止"), qPrintable(sender->lastAnswer(kind)));
    QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= 2, 10000);
    QCOMPARE(sender->queuedAlerts(kind), 1);

    // Nothing delivered for the hour while the alert waits: 设置 says so.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.problem()->isHidden(), 10000);
    const QString trouble = panel.problem()->text();
    QVERIFY2(trouble.startsWith(channelSpec(kind).caption + "：自 ") &&
                 trouble.contains("起没有送达任何提醒，1 条待发"),
             qPrintable(trouble));
    if (kind != Channel::Webhook)
        return;
    // 收入历史's banner too.
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    ProgramWindows windows(sender.get(), m_secrets.get());
    windows.form().OpenHistory();
    QLabel* banner = windows.form().HistoryView->problem();
    QVERIFY2(banner->text().contains(channelSpec(kind).caption + "：自 "), qPrintable(banner->text()));
    // The server answers again: the trouble goes from both.
    trickle = false;
    QTRY_COMPARE_WITH_TIMEOUT(sender->queuedAlerts(kind), 0, 10000);
    QTRY_VERIFY(panel.problem()->isHidden());
    QVERIFY2(!banner->text().contains(channelSpec(kind).caption), qPrintable(banner->text()));
}

void TestNotifyQueue::theCapsHoldWhileASendIsUnderWay()
{
    QList<QJsonObject> delivered;
    m_server.setHandler("/hook/caps", [&delivered](const HttpRequest& request) {
        delivered.append(jsonOf(request.body));
        HttpResponse response = answer("{}");
        // The first send stays under way while the alerts below come.
        response.delayMs = delivered.size() == 1 ? 2000 : 0;
        return response;
    });
    configure(Channel::Webhook, m_server.url("/hook/caps"));
    auto sender = notifier();
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 60 * 60 * 1000;
    const auto stampOf = [hourAgo](int i) {
        return QDateTime::fromMSecsSinceEpoch(hourAgo + i * 1000).toString("yyyyMMddHHmmss");
    };
    sender->notify(alertAt(hourAgo));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hitCount("/hook/caps"), 1, 10000);

    // A day old: given up at once.
    sender->notify(alertAt(hourAgo - QueueKeepsMs));
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), 1);
    QCOMPARE(sender->droppedAlerts(Channel::Webhook), 1);
    // Beyond the newest 200: the oldest go, the one being sent among them.
    for (int i = 1; i <= QueueKeepsAlerts + 50; ++i)
        sender->notify(alertAt(hourAgo + i * 1000));
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), QueueKeepsAlerts);
    QCOMPARE(sender->droppedAlerts(Channel::Webhook), 1 + 51);
    QCOMPARE(jsonOf(readFile(queuePath())).value("webhook").toObject().value("alerts").toArray().size(),
             QueueKeepsAlerts);

    // The send under way ends delivered: what it carried counts as sent, and none of the waiting ones is
    // taken for it.
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 10000);
    QTRY_COMPARE(sender->queuedAlerts(Channel::Webhook), 0);
    QCOMPARE(delivered[0].value("stamp").toString(), stampOf(0));
    const QJsonObject next = delivered[1];
    QCOMPARE(next.value("dropped").toInt(), 51);
    QCOMPARE(next.value("stamp").toString(), stampOf(QueueKeepsAlerts + 50));
    const QJsonArray earlier = next.value("earlier").toArray();
    QCOMPARE(earlier.size(), QueueKeepsAlerts - 1);
    QCOMPARE(earlier.first().toObject().value("stamp").toString(), stampOf(51));
}

void TestNotifyQueue::aHugeAnswerIsNotHeld()
{
    m_server.setHandler("/hook/huge", [](const HttpRequest&) {
        HttpResponse response = answer(QByteArray());
        response.streamedBytes = qint64(256) * 1024 * 1024;
        return response;
    });
    configure(Channel::Webhook, m_server.url("/hook/huge"));
    auto sender = notifier();
    if (!resetPeakMemory())
        QSKIP("This kernel does not let a process reset its peak memory.");
    const qint64 before = memoryKiB("VmRSS");

    sender->notify(alert("20261213070000"));
    QTRY_COMPARE_WITH_TIMEOUT(sender->queuedAlerts(Channel::Webhook), 0, 30000);
    QVERIFY2(sender->lastAnswer(Channel::Webhook).contains("已送达"),
             qPrintable(sender->lastAnswer(Channel::Webhook)));
    // Its 256 MiB went by, not into memory.
    const qint64 grown = memoryKiB("VmHWM") - before;
    QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown)));
}

void TestNotifyQueue::aClockSetBackHoldsNothingForEver()
{
    const qint64 day = 24 * 60 * 60 * 1000;
    bool up = true;
    int hits = 0;
    QList<QJsonObject> delivered;
    m_server.setHandler("/hook/clock", [&](const HttpRequest& request) {
        ++hits;
        if (!up)
            return answer("busy", 503);
        delivered.append(jsonOf(request.body));
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/clock"));
    MovedClock clock;
    auto sender = notifier(shortTiming());

    // Delivered on a clock a day ahead; the clock is set back: the next alert waits the merging minute
    // only, not a day.
    clock.setAhead(day);
    sender->notify(alertAt(Clock::nowMsecs()));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
    clock.setAhead(0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("last send lies \\d+ s ahead"));
    sender->notify(alertAt(Clock::nowMsecs()));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 10000);

    // Refused on a clock a day ahead; set back, the pause runs its length from now.
    up = false;
    clock.setAhead(day);
    sender->notify(alertAt(Clock::nowMsecs()));
    QTRY_VERIFY_WITH_TIMEOUT(sender->lastAnswer(Channel::Webhook).contains("503"), 10000);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("last try lies \\d+ s ahead"));
    clock.setAhead(0);
    up = true;
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 3, 10000);

    // Taken on a clock two days ahead, and read back after a restart with the clock set back: kept, and
    // given up on a day later by the clock as it is now.
    up = false;
    clock.setAhead(2 * day);
    const int before = hits;
    sender->notify(alertAt(Clock::nowMsecs()));
    QTRY_VERIFY_WITH_TIMEOUT(hits > before, 10000);
    sender.reset();
    clock.setAhead(0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("1 waiting alerts were taken later than now"));
    sender = notifier(shortTiming());
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), 1);
    QCOMPARE(sender->problem(), QString());
    // Its hour of waiting counts from now too.
    clock.setAhead(61 * 60 * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(sender->problem().contains("起没有送达任何提醒"), 10000);
    clock.setAhead(day + 60 * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(sender->droppedAlerts(Channel::Webhook), 1, 10000);
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), 0);
}

void TestNotifyQueue::aFailedPictureNeverSendsTheTextTwice_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("picture answered 500") << 500 << QByteArray("down");
    QTest::newRow("picture refused") << 200
                                     << QByteArray(R"({"errcode":40009,"errmsg":"invalid image size"})");
}

void TestNotifyQueue::aFailedPictureNeverSendsTheTextTwice()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QStringList kinds;
    m_server.setHandler("/hook/wecom", [&](const HttpRequest& request) {
        kinds.append(at(jsonOf(request.body), "msgtype").toString());
        return kinds.last() == "image" ? answer(body, status) : answer(okAnswer(Channel::WeCom));
    });
    configure(Channel::WeCom, m_server.url("/hook/wecom"));
    auto sender = notifier();

    sender->notify(alert("20261213070000"));
    QTRY_COMPARE_WITH_TIMEOUT(sender->queuedAlerts(Channel::WeCom), 0, 10000);
    QCOMPARE(kinds, (QStringList{"markdown", "image"}));
    QVERIFY2(sender->lastAnswer(Channel::WeCom).contains("已送达") &&
                 sender->lastAnswer(Channel::WeCom).contains("图片未送达"),
             qPrintable(sender->lastAnswer(Channel::WeCom)));
    QTest::qWait(int(Quick.firstRetryMs * 4));
    QCOMPARE(kinds.size(), 2);
}

void TestNotifyQueue::aFullDiskLosesNoAlert()
{
    const QString folder = m_folder.filePath("disk");
    QVERIFY(QDir().mkpath(folder));
    SmallDisk disk(folder, 256);
    if (!disk.mounted())
        QSKIP("This process may not mount a file system: no full disk to write to.");
    const QString queue = folder + "/queue.json";
    // Everyone may read what is made, as far as the umask goes.
    const mode_t mask = ::umask(0);
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    bool up = false;
    QList<QByteArray> delivered;
    m_server.setHandler("/hook/disk", [&](const HttpRequest& request) {
        if (!up)
            return answer("busy", 503);
        delivered.append(request.body);
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/disk"));
    Notifier sender(queue, m_captures, *m_secrets, Quick);
    auto waiting = [&queue] {
        return jsonOf(readFile(queue)).value("webhook").toObject().value("alerts").toArray();
    };

    sender.notify(alert("20261213070000"));
    QCOMPARE(waiting().size(), 1);
    QCOMPARE(modeOf(queue), 0600);
    QCOMPARE(modeOf(folder), 0700);

    QVERIFY(fillDisk(folder));
    sender.notify(alert("20261213070010"));
    QVERIFY2(sender.problem().startsWith("提醒队列无法写入"), qPrintable(sender.problem()));
    // The file keeps what it held; the new alert waits in memory.
    QCOMPARE(waiting().size(), 1);
    QCOMPARE(sender.queuedAlerts(Channel::Webhook), 2);

    // Room again: the next write, after the next try, holds both and the problem goes.
    QVERIFY(QFile::remove(folder + "/filler"));
    QTRY_COMPARE_WITH_TIMEOUT(sender.problem(), QString(), 10000);
    QCOMPARE(waiting().size(), 2);
    up = true;
    QTRY_COMPARE_WITH_TIMEOUT(sender.queuedAlerts(Channel::Webhook), 0, 10000);
    QCOMPARE(delivered.size(), 1);
    const QJsonObject body = jsonOf(delivered.first());
    QCOMPARE(body.value("stamp").toString(), "20261213070010");
    QCOMPARE(body.value("earlier").toArray().first().toObject().value("stamp").toString(), "20261213070000");
}

void TestNotifyQueue::aDamagedQueueIsSetAsideAndTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole =
        QJsonDocument(
            QJsonObject{{"webhook", QJsonObject{{"alerts", QJsonArray{alert("20261213070000").toJson()}}}}})
            .toJson();
    QTest::newRow("cut short by a full disk") << whole.left(whole.size() / 2);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a queue") << QByteArray("[1, 2, 3]");
    // Well formed, and far larger than any queue the notifier writes: not read whole.
    QTest::newRow("too large") << whole + QByteArray(65 * 1024 * 1024, ' ');
}

void TestNotifyQueue::aDamagedQueueIsSetAsideAndTold()
{
    QFETCH(QByteArray, bytes);
    QFile file(queuePath());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QList<QByteArray> delivered;
    m_server.setHandler("/hook/after", [&](const HttpRequest& request) {
        delivered.append(request.body);
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/after"));

    auto sender = notifier();
    const QStringList aside = QDir(m_folder.path()).entryList({"queue-damaged-*.json"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(m_folder.filePath(aside.first())), bytes);
    QVERIFY2(sender->problem().startsWith("提醒队列文件损坏") && sender->problem().contains(aside.first()),
             qPrintable(sender->problem()));
    // The notifier goes on with a queue of its own.
    sender->notify(alert("20261213071000"));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
    // 收入历史 says it in its banner too.
    WorkingDirectory workDir;
    ProgramWindows windows(sender.get(), m_secrets.get());
    windows.form().OpenHistory();
    QVERIFY(windows.form().HistoryView->problem()->isVisibleTo(windows.form().HistoryView));
    QVERIFY2(windows.form().HistoryView->problem()->text().contains(sender->problem()),
             qPrintable(windows.form().HistoryView->problem()->text()));
}

void TestNotifyQueue::queueEntriesAreCheckedAsInput_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("sent");
    const QString outside = m_folder.filePath("outside.jpg");
    QTest::newRow("a capture's picture") << m_picture << true;
    QTest::newRow("a file elsewhere") << outside << false;
    QTest::newRow("out of captures by ..") << m_captures + "/../outside.jpg" << false;
    QTest::newRow("a link out of captures") << m_captures + "/link.jpg" << false;
}

void TestNotifyQueue::queueEntriesAreCheckedAsInput()
{
    QFETCH(QString, picture);
    QFETCH(bool, sent);
    const QString outside = m_folder.filePath("outside.jpg");
    QFile::remove(outside);
    QFile::remove(m_captures + "/link.jpg");
    QVERIFY(QFile::copy(m_picture, outside));
    QVERIFY(QFile::link(outside, m_captures + "/link.jpg"));
    QJsonObject entry = alert("20261213070000").toJson();
    entry.insert("page", "https://owner:pa55w0rd@earnings.example/今日?token=T0KEN");
    entry.insert("picture", picture);
    // A magnitude and a unit's place as the reader writes them are kept; others are left out.
    const QJsonObject inTenThousands{{"label", "本月"}, {"value", 123000},   {"unit", "元"},
                                     {"decimals", 1},   {"magnitude", "万"}, {"place", "before"}};
    const QJsonObject unknownForm{
        {"label", "总"}, {"value", 5}, {"magnitude", "亿亿"}, {"place", "sideways"}};
    entry.insert("figures", QJsonArray{QJsonObject{{"label", "今日"}, {"value", "1e999"}},
                                       QJsonObject{{"label", "本月"}, {"value", 42.5}, {"unit", "元"}},
                                       inTenThousands, unknownForm});
    const QJsonObject stored{
        {"webhook",
         QJsonObject{{"alerts", QJsonArray{entry}}, {"failures", -7}, {"nextTry", 1e300}, {"lastSent", -5}}}};
    QFile file(queuePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(stored).toJson());
    file.close();
    QByteArray delivered;
    m_server.setHandler("/hook/read", [&](const HttpRequest& request) {
        delivered = request.body;
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/read"));

    auto sender = notifier();
    QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 10000);
    const QJsonObject body = jsonOf(delivered);
    QCOMPARE(body.value("page").toString(), "https://earnings.example/今日");
    QJsonObject shownInTenThousands = inTenThousands;
    shownInTenThousands.insert("shown", "元12.3万");
    QCOMPARE(
        body.value("figures").toArray(),
        (QJsonArray{
            QJsonObject{
                {"label", "本月"}, {"value", 42.5}, {"unit", "元"}, {"decimals", 2}, {"shown", "42.50元"}},
            shownInTenThousands,
            QJsonObject{{"label", "总"}, {"value", 5}, {"unit", ""}, {"decimals", 0}, {"shown", "5"}}}));
    if (sent)
        QCOMPARE(QByteArray::fromBase64(body.value("picture").toString().toLatin1()), readFile(m_picture));
    else
        QVERIFY(body.value("picture").isNull());
}

void TestNotifyQueue::aForgottenSecretsFlagKeepsTheWaitingAlerts()
{
    bool up = false;
    int hits = 0;
    QByteArray delivered;
    m_server.setHandler("/hook/wecom", [&](const HttpRequest& request) {
        ++hits;
        if (!up)
            return answer("busy", 503);
        delivered = request.body;
        return answer(okAnswer(Channel::WeCom));
    });
    configure(Channel::WeCom, m_server.url("/hook/wecom?key=K"));
    {
        auto first = notifier();
        first->notify(alert("20261213070000"));
        QTRY_VERIFY_WITH_TIMEOUT(hits >= 1, 10000);
    }
    // The settings file loses the line that says secrets were kept: the store is not read at start.
    Settings::instance().reset(Option::NotifySecretsKept);
    SecretStore secrets(Service, SecretName::All);
    QTRY_VERIFY(secrets.loaded());
    QCOMPARE(secrets.value(SecretName::WeComAddress), QString());
    up = true;

    Notifier second(queuePath(), m_captures, secrets, Quick);
    QCOMPARE(second.queuedAlerts(Channel::WeCom), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 10000);
    QTRY_COMPARE(second.queuedAlerts(Channel::WeCom), 0);
    QVERIFY(Settings::instance().value(Option::NotifySecretsKept));
}

void TestNotifyQueue::alertsWaitingForTheSecretStoreAreWritten()
{
    QByteArray delivered;
    m_server.setHandler("/hook/later", [&](const HttpRequest& request) {
        delivered = request.body;
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/later"));
    {
        // The store is still being read (or waits to be unlocked) when the alert comes, and the program
        // ends before it answers.
        SecretStore locked(Service, SecretName::All);
        QVERIFY(!locked.loaded());
        Notifier first(queuePath(), m_captures, locked, Quick);
        first.notify(alert("20261213070000"));
        QCOMPARE(jsonOf(readFile(queuePath())).value("pending").toArray().size(), 1);
    }
    auto second = notifier();
    QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 10000);
    QCOMPARE(jsonOf(delivered).value("stamp").toString(), "20261213070000");
}

void TestNotifyQueue::quietHoursHoldAlertsForOneMessageAtTheirEnd_data()
{
    QTest::addColumn<int>("channel");
    // How the one message says how many it stands for.
    QTest::addColumn<QString>("count");
    QTest::newRow("webhook") << int(Channel::Webhook) << QStringLiteral("\"held\":6");
    QTest::newRow("wecom") << int(Channel::WeCom) << QStringLiteral("夜间 6 次提醒");
}

void TestNotifyQueue::quietHoursHoldAlertsForOneMessageAtTheirEnd()
{
    QFETCH(int, channel);
    QFETCH(QString, count);
    QStringList messages;
    m_server.setHandler("/hook/quiet", [&](const HttpRequest& request) {
        // WeCom's picture goes in a request of its own, without text.
        if (const QString message = messageOf(Channel(channel), request); !message.isEmpty())
            messages.append(message);
        return answer(okAnswer(Channel(channel)));
    });
    configure(Channel(channel), m_server.url("/hook/quiet"));
    quietHoursField(Channel(channel)).storeOption("23:00-08:00");
    MovedClock clock;
    const QDate day = QDate::currentDate();
    clock.setTo(QDateTime(day, QTime(23, 5)));
    auto sender = notifier();
    for (int i = 1; i <= 6; ++i) {
        Alert held = alertAt(Clock::nowMsecs());
        held.reason = QStringLiteral("今日收入 ¥%1.00 低于 ¥1,000").arg(i * 100);
        sender->notify(held);
        clock.moveBy(10 * 60);
    }
    QCOMPARE(sender->heldAlerts(Channel(channel)), 6);

    // A page problem still goes, alone.
    Alert problem = alertAt(Clock::nowMsecs());
    problem.problem = QStringLiteral("网页打不开（连接被拒绝）");
    sender->notify(problem);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
    QVERIFY2(messages[0].contains("网页打不开") && !messages[0].contains("低于"), qPrintable(messages[0]));

    // Held through a restart; at the end of the hours, one message for all six, with the latest.
    sender.reset();
    sender = notifier();
    QCOMPARE(sender->heldAlerts(Channel(channel)), 6);
    clock.setTo(QDateTime(day.addDays(1), QTime(8, 0, 5)));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
    QVERIFY2(messages[1].contains(count), qPrintable(messages[1]));
    QVERIFY2(messages[1].contains("今日收入 ¥600.00 低于 ¥1,000"), qPrintable(messages[1]));
    QCOMPARE(sender->heldAlerts(Channel(channel)), 0);
    QTRY_COMPARE(sender->queuedAlerts(Channel(channel)), 0);
    QCOMPARE(messages.size(), 2);
}

void TestNotifyQueue::quietHoursAreReadAsWritten_data()
{
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<bool>("held");
    // Said to be written wrong, and holding nothing back.
    QTest::addColumn<bool>("told");
    QTest::newRow("within a day") << "01:00-05:00" << QTime(3, 0) << true << false;
    QTest::newRow("at its end") << "01:00-05:00" << QTime(5, 0) << false << false;
    QTest::newRow("past midnight, before it") << "23:00-08:00" << QTime(23, 30) << true << false;
    QTest::newRow("past midnight, after it") << "23:00-08:00" << QTime(2, 0) << true << false;
    QTest::newRow("past midnight, by day") << "23:00-08:00" << QTime(12, 0) << false << false;
    QTest::newRow("spaced, one digit") << " 7:00 - 9:30 " << QTime(8, 0) << true << false;
    QTest::newRow("none") << "" << QTime(2, 0) << false << false;
    QTest::newRow("no such hour") << "25:00-08:00" << QTime(2, 0) << false << true;
    QTest::newRow("no end") << "23:00" << QTime(23, 30) << false << true;
    QTest::newRow("words") << "晚上十一点到早上八点" << QTime(23, 30) << false << true;
}

void TestNotifyQueue::quietHoursAreReadAsWritten()
{
    QFETCH(QString, hours);
    QFETCH(QTime, at);
    QFETCH(bool, held);
    QFETCH(bool, told);
    int sent = 0;
    m_server.setHandler("/hook/hours", [&](const HttpRequest&) {
        ++sent;
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/hours"));
    // As written by hand in the settings file.
    QSettings().setValue("notify/webhook/quietHours", hours);
    MovedClock clock;
    clock.setTo(QDateTime(QDate::currentDate(), at));
    auto sender = notifier();
    sender->notify(alertAt(Clock::nowMsecs()));
    if (held)
        QCOMPARE(sender->heldAlerts(Channel::Webhook), 1);
    else
        QTRY_COMPARE_WITH_TIMEOUT(sent, 1, 10000);
    const QString wrong = QStringLiteral("JSON 网络钩子：免打扰时段“%1”写得不对").arg(hours.trimmed());
    QCOMPARE(sender->problem().contains(wrong), told);
    NotifyPanel panel(*sender, *m_secrets);
    QCOMPARE(panel.problem()->text().contains(wrong), told);
}

KORVANE_TEST_MAIN(TestNotifyQueue)
#include "test_notifyqueue.moc"
