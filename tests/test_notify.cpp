// Alerts sent to the user's phone and team: each channel's payload as its service expects it, played by
// loopback servers of our own; the mail through a loopback SMTP server; the secrets in a real secret
// store; retries from the queue file across a restart; merging within the minute; a day's outage lived
// through on a clock of the test's own; refusals, redirects, a full disk and a damaged queue file; and a
// capture of the real program that alerts while the webhook server takes 30 s to answer.

#include "app/CapturePipeline.h"
#include "app/TForm1.h"
#include "core/CaptureStamp.h"
#include "core/Clock.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/MonitorState.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchRunner.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/NotifyPanel.h"
#include "notify/SecretStore.h"
#include "popup/TForm2.h"
#include "settings/SettingsWindow.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/MovedClock.h"
#include "tests/support/NotifyFixture.h"
#include "tests/support/Pixels.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestMain.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <sys/stat.h>

#include <ctime>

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

// The earnings page while status is 200; with another status, that status alone: 204 stops every reload.
HttpServer::Handler earningsWith(const int& status)
{
    return [now = &status](const HttpRequest&) {
        HttpResponse page;
        page.status = *now;
        if (*now == 200)
            page.body = "<!DOCTYPE html><html><body style='margin:0;font-size:20px'>今日收入 ¥1,000.50</body></html>";
        return page;
    };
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

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestNotify : public NotifyFixture
{
    Q_OBJECT

private slots:
    void payloadsAsEachServiceExpects_data();
    void payloadsAsEachServiceExpects();
    void secretsStayInTheSecretStore();
    void addressesAreChecked();
    void mailArrivesWithThePicture_data();
    void mailArrivesWithThePicture();
    void failedSendsAreRetriedAndSurviveARestart();
    void alertsWithinTheMinuteAreMerged();
    void aReportDueWhileAlertsWaitGoesAloneWithItsChart_data();
    void aReportDueWhileAlertsWaitGoesAloneWithItsChart();
    void figuresGoAsShownWithoutFloatNoise_data();
    void figuresGoAsShownWithoutFloatNoise();
    void aWatchProblemSaysWhatItIs_data();
    void aWatchProblemSaysWhatItIs();
    void aSlowServerNeverDelaysATick();
    void aRetriedAlertCarriesItsOwnCapturesPicture();
    void aPageThatStoppedReloadingAlertsOnceAndSaysSo();
    void aBackgroundWatchInTroubleAlertsOnceARunAndShowsInTheHistory();
    void settingsKeepTheFieldsAndTestEachChannel();
    void everyChannelKeepsItsFieldsAndItsSecretsSecret_data();
    void everyChannelKeepsItsFieldsAndItsSecretsSecret();
    void withoutASecretStoreTheOptionSaysSo();
    void aLongOutageEndsInOneMessageThatFits_data();
    void aLongOutageEndsInOneMessageThatFits();
    void refusalsForGoodStopTheRetries_data();
    void refusalsForGoodStopTheRetries();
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
    void thePageGoesWithoutItsSecrets();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void pageTextMentionsNobody_data();
    void pageTextMentionsNobody();
    void robotsOnlyOverHttpsAndClearTextIsWarned();
    void theWebhookAddressMovesIntoTheSecretStore();
    void quietHoursHoldAlertsForOneMessageAtTheirEnd_data();
    void quietHoursHoldAlertsForOneMessageAtTheirEnd();
    void quietHoursAreReadAsWritten_data();
    void quietHoursAreReadAsWritten();
    void soundAndPopupKeepQuietHoursOnlyWhenAsked();
};

void TestNotify::payloadsAsEachServiceExpects_data()
{
    QTest::addColumn<int>("channel");
    for (const ChannelRow& row : channelRows())
        QTest::newRow(qPrintable(row.payloadRow())) << int(row.channel);
}

void TestNotify::payloadsAsEachServiceExpects()
{
    QFETCH(int, channel);
    const Channel kind = Channel(channel);
    const ChannelRow& row = channelRow(kind);
    const QString& text = row.text;
    const QString& picture = row.picture;
    const QString& signing = row.signing;
    const QString path = "/hook/" + channelSpec(kind).id;
    const QString topic = "korvane-topic";
    QList<HttpRequest> requests;
    m_server.setHandler(kind == Channel::Ntfy ? "/hook/ntfy/" + topic : path,
                        [&](const HttpRequest& request) {
                            requests.append(request);
                            return answer(row.okAnswer);
                        });
    configure(kind, m_server.url(path), kind == Channel::Ntfy ? topic : QStringLiteral("SEC-秘密"));
    auto sender = notifier();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    sender->notify(alert("20261213070000"));

    const int expected = kind == Channel::WeCom ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), expected, 10000);
    QTRY_COMPARE(sender->queuedAlerts(kind), 0);
    QVERIFY2(sender->lastAnswer(kind).contains("已送达"), qPrintable(sender->lastAnswer(kind)));
    const QByteArray jpeg = readFile(m_picture);
    for (const HttpRequest& request : requests)
        QCOMPARE(request.method, row.method);

    // The message names the page and every figure; nothing from the page is in the address.
    const HttpRequest& first = requests.first();
    QVERIFY(!first.query.contains("earnings") && !first.path.contains("earnings"));
    // The page goes as scheme, host and path: its query may carry a session.
    const QString page = "https://earnings.example/今日";
    if (kind == Channel::Webhook) {
        const QJsonObject body = jsonOf(first.body);
        QCOMPARE(body.value("page").toString(), page);
        QCOMPARE(body.value("watch").toString(), "联盟计划");
        QCOMPARE(body.value("reloaded"), QJsonValue(true));
        QCOMPARE(body.value("dropped"), QJsonValue(0));
        QCOMPARE(body.value("stamp").toString(), "20261213070000");
        QCOMPARE(body.value("changed").toBool(), true);
        QVERIFY(!body.value("time").toString().isEmpty());
        const QJsonArray figures = body.value("figures").toArray();
        QCOMPARE(figures.size(), 2);
        QCOMPARE(figures[0].toObject(),
                 (QJsonObject{
                     {"label", ""}, {"value", 1000.5}, {"unit", ""}, {"decimals", 1}, {"shown", "1,000.5"}}));
    } else {
        QString message;
        if (text.startsWith("header:")) {
            const QByteArray encoded = first.header(text.mid(7).toLatin1());
            QVERIFY(encoded.startsWith("=?UTF-8?B?") && encoded.endsWith("?="));
            message = QString::fromUtf8(QByteArray::fromBase64(encoded.mid(10, encoded.size() - 12)));
        } else {
            message = at(jsonOf(first.body), text).toString();
        }
        QVERIFY2(message.contains(page) && !message.contains("site=1") && message.contains("1,000.5") &&
                     message.contains("12") && message.contains("监视：联盟计划"),
                 qPrintable(message));
    }

    if (picture == "body") {
        QCOMPARE(requests.last().body, jpeg);
        QCOMPARE(requests.last().header("Filename"), "20261213070000.jpg");
    } else if (!picture.isEmpty()) {
        const QJsonObject body = jsonOf(requests.last().body);
        QCOMPARE(QByteArray::fromBase64(at(body, picture).toString().toLatin1()), jpeg);
        if (kind == Channel::WeCom) {
            QCOMPARE(at(body, "msgtype").toString(), "image");
            QCOMPARE(at(body, "image/md5").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()));
        }
    }

    // The signatures, computed here as the services' documentation describes them.
    const QByteArray secret = QStringLiteral("SEC-秘密").toUtf8();
    if (signing == "query") {
        const QUrlQuery query(first.query);
        const QByteArray timestamp = query.queryItemValue("timestamp").toLatin1();
        QVERIFY(timestamp.toLongLong() >= before &&
                timestamp.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
        const QByteArray expectedSign =
            QMessageAuthenticationCode::hash(timestamp + "\n" + secret, secret, QCryptographicHash::Sha256)
                .toBase64();
        QCOMPARE(query.queryItemValue("sign", QUrl::FullyDecoded).toLatin1(), expectedSign);
        QCOMPARE(at(jsonOf(first.body), "msgtype").toString(), "markdown");
    } else if (signing == "body") {
        const QJsonObject body = jsonOf(first.body);
        const QByteArray timestamp = body.value("timestamp").toString().toLatin1();
        QVERIFY(timestamp.toLongLong() >= before / 1000 - 1);
        const QByteArray expectedSign =
            QMessageAuthenticationCode::hash({}, timestamp + "\n" + secret, QCryptographicHash::Sha256)
                .toBase64();
        QCOMPARE(body.value("sign").toString().toLatin1(), expectedSign);
        QCOMPARE(body.value("msg_type").toString(), "text");
    }
}

void TestNotify::secretsStayInTheSecretStore()
{
    const QString address = m_server.url("/hook/wecom?key=KEY-1234-secret");
    configure(Channel::WeCom, address);
    configure(Channel::DingTalk, m_server.url("/hook/dingtalk?access_token=TOKEN-5678"), "SIGN-9999");
    // Read back by a store of its own: the secrets were really written to the secret service.
    SecretStore reread(Service, SecretName::All);
    QTRY_VERIFY_WITH_TIMEOUT(reread.loaded(), 10000);
    QCOMPARE(reread.value(SecretName::WeComAddress), address);
    QCOMPARE(reread.value(SecretName::DingTalkSecret), "SIGN-9999");
    // None of them is in the settings file.
    QSettings().sync();
    const QByteArray settings = readFile(QSettings().fileName());
    for (const char* secret : {"KEY-1234", "TOKEN-5678", "SIGN-9999"})
        QVERIFY2(!settings.contains(secret), secret);
}

void TestNotify::addressesAreChecked()
{
    QVERIFY(validAddress("https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=x").ok());
    QVERIFY(validAddress("http://127.0.0.1:8080/hook").ok());
    for (const char* bad : {"", "ftp://example.com/x", "file:///etc/passwd", "https://",
                            "javascript:alert(1)", "example.com/hook"})
        QVERIFY2(!validAddress(bad), bad);
    QVERIFY(validHost("smtp.example.com").ok());
    for (const char* bad : {"", "smtp.example.com/x", "a b", "smtp.example.com:25"})
        QVERIFY2(!validHost(bad), bad);
    // A port written by hand out of range leaves the mail unconfigured, rather than retried for ever.
    ChannelConfig mail;
    mail.host = "smtp.example.com";
    mail.sender = "korvane@example.com";
    mail.recipients = {"owner@example.com"};
    for (int port : {0, -25, 65536, 587 + 65536}) {
        mail.port = port;
        QVERIFY2(!mail.configured(Channel::Email), qPrintable(QString::number(port)));
    }
    for (int port : {1, 587, 65535}) {
        mail.port = port;
        QVERIFY2(mail.configured(Channel::Email), qPrintable(QString::number(port)));
    }
    // An unconfigured channel sends nothing and its test says so.
    auto sender = notifier();
    sender->sendTest(Channel::WeCom);
    QCOMPARE(sender->lastAnswer(Channel::WeCom), "尚未配置，无法测试");
}

void TestNotify::mailArrivesWithThePicture_data()
{
    QTest::addColumn<bool>("implicitTls");
    QTest::newRow("STARTTLS") << false;
    QTest::newRow("TLS") << true;
}

void TestNotify::mailArrivesWithThePicture()
{
    QFETCH(bool, implicitTls);
    QTemporaryDir mailbox;
    QProcess openssl;
    openssl.setWorkingDirectory(mailbox.path());
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                   "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    const int port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("/usr/bin/python3", {QFINDTESTDATA("tools/smtp-server.py"), QString::number(port),
                                      implicitTls ? "tls" : "starttls", mailbox.filePath("cert.pem"),
                                      mailbox.filePath("key.pem"), mailbox.path()});
    const auto stop = qScopeGuard([&server] {
        server.kill();
        server.waitForFinished();
    });
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += server.readAllStandardOutput()).contains("ready"), 20000);

    Settings& settings = Settings::instance();
    settings.setValue(Option::NotifySmtpHost, QStringLiteral("127.0.0.1"));
    settings.setValue(Option::NotifySmtpPort, port);
    settings.setValue(Option::NotifySmtpTls, implicitTls);
    settings.setValue(Option::NotifySmtpSender, QStringLiteral("korvane@example.com"));
    settings.setValue(Option::NotifySmtpRecipients, QStringLiteral("owner@example.com, team@example.com"));
    settings.setValue(Option::NotifySmtpCaFile, mailbox.filePath("cert.pem"));
    // Asia/Shanghai is "CST" to the C library, which mail readers take for US Central time.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    const auto restoreZone = qScopeGuard([zone] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    });
    auto sender = notifier();

    sender->notify(alert("20261213070000"));

    const QString received = mailbox.filePath("mail-1.json");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), 20000);
    QTRY_COMPARE(sender->queuedAlerts(Channel::Email), 0);
    const QJsonObject mail = jsonOf(readFile(received));
    QVERIFY(mail.value("tls").toBool());
    QCOMPARE(mail.value("from").toString(), "korvane@example.com");
    QCOMPARE(mail.value("to").toArray(), (QJsonArray{"owner@example.com", "team@example.com"}));
    QCOMPARE(mail.value("subject").toString(), "Korvane 收入提醒");
    const QString date = mail.value("date").toString();
    QVERIFY2(date.endsWith(" +0800"), qPrintable(date));
    const QDateTime sent = QDateTime::fromString(date, Qt::RFC2822Date);
    QVERIFY2(qAbs(sent.secsTo(QDateTime::currentDateTimeUtc())) < 300, qPrintable(date));
    const QString text = mail.value("text").toString();
    QVERIFY2(text.contains("https://earnings.example/今日") && text.contains("1,000.5"), qPrintable(text));
    const QJsonArray attachments = mail.value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0].toObject().value("type").toString(), "image/jpeg");
    QCOMPARE(QByteArray::fromBase64(attachments[0].toObject().value("data").toString().toLatin1()),
             readFile(m_picture));
    QVERIFY(sender->lastAnswer(Channel::Email).contains("邮件已发送"));
}

void TestNotify::failedSendsAreRetriedAndSurviveARestart()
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

void TestNotify::alertsWithinTheMinuteAreMerged()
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

void TestNotify::aReportDueWhileAlertsWaitGoesAloneWithItsChart_data()
{
    QTest::addColumn<int>("channel");
    for (Channel kind : {Channel::WeCom, Channel::Ntfy, Channel::Webhook})
        QTest::newRow(qPrintable(channelRow(kind).caption)) << int(kind);
}

void TestNotify::aReportDueWhileAlertsWaitGoesAloneWithItsChart()
{
    QFETCH(int, channel);
    const Channel kind = Channel(channel);
    const QString topic = "korvane-topic";
    QList<HttpRequest> requests;
    m_server.setHandler(kind == Channel::Ntfy ? "/hook/ntfy/" + topic : "/hook/kinds",
                        [&](const HttpRequest& request) {
                            requests.append(request);
                            return answer(okAnswer(kind));
                        });
    configure(kind, m_server.url(kind == Channel::Ntfy ? "/hook/ntfy" : "/hook/kinds"), topic);
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const QString chart = m_captures + "/report-2026-12-13.jpg";
    QVERIFY(image.save(chart, "JPEG"));
    Alert report;
    report.kind = Alert::Kind::Report;
    report.time = QDateTime::currentDateTime().addSecs(-60);
    report.stamp = "report-20261213";
    report.picture = chart;
    report.report = {
        {QString(), "https://earnings.example/今日", {{{"今日收入", 1299.5, "¥", 2}, 385.25, 12.0}}}};
    auto sender = notifier();

    // The first alert goes at once; those after it wait out the minute, the report among them.
    sender->notify(alert("20261213070000"));
    const int perMessage = kind == Channel::WeCom ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), perMessage, 10000);
    sender->notify(alert("20261213070010"));
    sender->notify(alert("20261213070020"));
    sender->notify(report);
    sender->notify(alert("20261213070030"));

    // The alerts before the report, the report alone, the alert after it.
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 4 * perMessage, 15000);
    QTRY_COMPARE(sender->queuedAlerts(kind), 0);
    const auto textOf = [&](int message) { return messageOf(kind, requests[message * perMessage]); };
    const auto pictureOf = [&](int message) {
        const HttpRequest& last = requests[message * perMessage + perMessage - 1];
        if (kind == Channel::Ntfy)
            return last.body;
        return QByteArray::fromBase64(
            at(jsonOf(last.body), kind == Channel::WeCom ? "image/base64" : "picture").toString().toLatin1());
    };
    for (int message : {1, 3}) {
        QVERIFY2(!textOf(message).contains("每日汇报") && !textOf(message).contains("今日收入"),
                 qPrintable(textOf(message)));
        QCOMPARE(pictureOf(message), readFile(m_picture));
    }
    QVERIFY2(textOf(1).contains("20261213070010") || textOf(1).contains("2 次"), qPrintable(textOf(1)));
    if (kind != Channel::Webhook)
        QVERIFY2(textOf(2).contains("每日汇报") && textOf(2).contains("今日收入 ¥1,299.50"),
                 qPrintable(textOf(2)));
    QCOMPARE(pictureOf(2), readFile(chart));
    if (kind == Channel::Ntfy) {
        QCOMPARE(requests[2].header("Title"), encodedHeader("Korvane 每日汇报"));
        QCOMPARE(requests[2].header("Filename"), "report-20261213.jpg");
    }
    if (kind == Channel::Webhook) {
        const QJsonObject merged = jsonOf(requests[1].body);
        QCOMPARE(merged.value("kind").toString(), "alert");
        QCOMPARE(merged.value("stamp").toString(), "20261213070020");
        const QJsonArray earlier = merged.value("earlier").toArray();
        QCOMPARE(earlier.size(), 1);
        QCOMPARE(earlier[0]["kind"].toString(), "alert");
        const QJsonObject alone = jsonOf(requests[2].body);
        QCOMPARE(alone.value("kind").toString(), "report");
        QVERIFY(!alone.contains("earlier"));
        QCOMPARE(alone["watches"][0]["figures"][0]["sinceFirst"].toDouble(), 385.25);
        QCOMPARE(jsonOf(requests[3].body).value("stamp").toString(), "20261213070030");
    }
}

void TestNotify::figuresGoAsShownWithoutFloatNoise_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("magnitude");
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("change");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sentDecimals");
    QTest::addColumn<double>("sentValue");
    QTest::addColumn<double>("sentChange");

    QTest::newRow("money as the page wrote it")
        << "¥" << 1299.5 << 2 << ""
        << "¥1,299.50" << 1299.5 - 47721.46 << "¥1,299.50" << 2 << 1299.5 << -46421.96;
    QTest::newRow("a sum's noise") << "%" << 0.1 + 0.2 << 1 << ""
                                   << "" << 0.1 + 0.2 - 0.1 << "0.3%" << 1 << 0.3 << 0.2;
    QTest::newRow("decimals not kept") << "" << 1000.5 << -1 << ""
                                       << "" << 12.0 << "1,000.5" << 1 << 1000.5 << 12.0;
    QTest::newRow("in 万") << "元" << 12300.000000000002 << 2 << "万"
                           << "" << 1234.5600000000002 << "1.23万元" << 2 << 12300.0 << 1235.0;
}

void TestNotify::figuresGoAsShownWithoutFloatNoise()
{
    QFETCH(QString, unit);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, magnitude);
    QFETCH(QString, source);
    QFETCH(double, change);
    QFETCH(QString, shown);
    QFETCH(int, sentDecimals);
    QFETCH(double, sentValue);
    QFETCH(double, sentChange);
    QList<QJsonObject> bodies;
    m_server.setHandler("/hook/figures", [&](const HttpRequest& request) {
        bodies.append(jsonOf(request.body));
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/figures"));
    Figure figure{"今日收入", value, unit, decimals, magnitude};
    figure.source = source;
    Alert captured = alert("20261213070000");
    captured.figures = {figure};
    Alert report;
    report.kind = Alert::Kind::Report;
    report.time = QDateTime::currentDateTime().addSecs(-60);
    report.stamp = "report-20261213";
    report.report = {{QString(), "https://earnings.example/今日", {{figure, change, std::nullopt}}}};
    auto sender = notifier();

    sender->notify(captured);
    sender->notify(report);

    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), 2, 10000);
    const QJsonObject sentFigure = bodies[0]["figures"][0].toObject();
    const QJsonObject reported = bodies[1]["watches"][0]["figures"][0].toObject();
    for (const QJsonObject& sent : {sentFigure, reported}) {
        QCOMPARE(sent.value("shown").toString(), shown);
        QCOMPARE(sent.value("decimals"), QJsonValue(sentDecimals));
        // Exactly: the float noise is what a fuzzy comparison lets through.
        QVERIFY2(sent.value("value").toDouble() == sentValue,
                 qPrintable(QString::number(sent.value("value").toDouble(), 'g', 17)));
    }
    QVERIFY2(reported.value("sinceFirst").toDouble() == sentChange,
             qPrintable(QString::number(reported.value("sinceFirst").toDouble(), 'g', 17)));
    QVERIFY(reported.value("sinceYesterday").isNull());
}

void TestNotify::aWatchProblemSaysWhatItIs_data()
{
    QTest::addColumn<int>("channel");
    for (Channel kind : {Channel::WeCom, Channel::Feishu, Channel::Ntfy})
        QTest::newRow(qPrintable(channelRow(kind).name())) << int(kind);
}

void TestNotify::aWatchProblemSaysWhatItIs()
{
    QFETCH(int, channel);
    const Channel kind = Channel(channel);
    const QString topic = "korvane-topic";
    QString message;
    m_server.setHandler(kind == Channel::Ntfy ? "/hook/ntfy/" + topic : "/hook/problem",
                        [&](const HttpRequest& request) {
                            message = messageOf(kind, request);
                            return answer(okAnswer(kind));
                        });
    configure(kind, m_server.url(kind == Channel::Ntfy ? "/hook/ntfy" : "/hook/problem"), topic);
    Alert problem = alert("20261213070000");
    problem.watch = "联盟计划";
    problem.problem = "联盟计划：网页无法打开";
    problem.figures.clear();
    problem.picture.clear();
    auto sender = notifier();

    sender->notify(problem);

    QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), 10000);
    // The problem comes first, and nothing is said of figures no capture read.
    const QStringList lines = message.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() > 1 && lines[1].trimmed() == "出错：联盟计划：网页无法打开", qPrintable(message));
    QVERIFY2(!message.contains("数字"), qPrintable(message));
}

void TestNotify::aSlowServerNeverDelaysATick()
{
    HttpServer earnings;
    QVERIFY(earnings.listen());
    HttpResponse page;
    page.body =
        "<!DOCTYPE html><html><body style='margin:0'><div style='position:absolute;left:20px;top:20px;"
        "font-size:20px'>今日收入 ¥1,000.50</div></body></html>";
    earnings.setPage("/earnings", page);
    QByteArray sent;
    m_server.setHandler("/hook/slow", [&](const HttpRequest& request) {
        sent = request.body;
        HttpResponse response = answer("{}");
        response.delayMs = 30000;
        return response;
    });
    configure(Channel::Webhook, m_server.url("/hook/slow"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    // The alerts carry the history's own picture of each capture.
    auto sender =
        notifier(NotifyTiming{}, QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures"));
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url("/earnings")));
    click(form.Button4);
    // Only the box that 打开 shows to ask for framing.
    boxes.clear();

    QElapsedTimer tick;
    for (int i = 0; i < 2; ++i) {
        tick.start();
        runHandler([&form] { form.Cycle->Timer1Timer(); });
        // The tick took its own waits only, far from the server's 30 s.
        QVERIFY2(tick.elapsed() < 8000, qPrintable(QString::number(tick.elapsed())));
        if (i == 0)
            QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), 10000);
        windows.popup().hide();
    }
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
    QCOMPARE(m_server.hitCount("/hook/slow"), 1);
    // The capture went out as the history recorded it, with its own snapshot.
    const QJsonObject body = jsonOf(sent);
    QCOMPARE(body.value("page").toString(), earnings.url("/earnings"));
    QCOMPARE(body.value("watch").toString(), "收入监视");
    QCOMPARE(body.value("figures").toArray().first().toObject().value("value").toDouble(), 1000.5);
    QCOMPARE(QByteArray::fromBase64(body.value("picture").toString().toLatin1()),
             readFile("tupian/" + body.value("stamp").toString() + ".jpg"));
    // The first alert stays queued until the server answers; the second waits for the minute to pass.
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), 2);
}

void TestNotify::aRetriedAlertCarriesItsOwnCapturesPicture()
{
    // Each load of the page has the other background; its figures stay the same.
    HttpServer earnings;
    QVERIFY(earnings.listen());
    const QList<QRgb> backgrounds = {qRgb(0, 0, 192), qRgb(192, 0, 0)};
    int loads = 0;
    earnings.setHandler("/earnings", [&](const HttpRequest&) {
        HttpResponse page;
        page.body = QStringLiteral("<!DOCTYPE html><html><body style='margin:0;background:%1'><div "
                                   "style='position:absolute;left:20px;top:20px;font-size:20px;background:#fff'>"
                                   "今日收入 ¥1,000.50</div></body></html>")
                        .arg(QColor(backgrounds.at(loads++ % 2)).name())
                        .toUtf8();
        return page;
    });
    QList<QJsonObject> delivered;
    bool refuseNext = true;
    m_server.setHandler("/hook/retried", [&](const HttpRequest& request) {
        if (std::exchange(refuseNext, false))
            return answer("busy", 503);
        delivered.append(jsonOf(request.body));
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/retried"));
    // The second capture stays silent: its figures did not change.
    Settings::instance().setValue(Option::AlertOnlyOnChange, true);
    const auto everyCaptureAlerts = qScopeGuard([] { Settings::instance().reset(Option::AlertOnlyOnChange); });
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    const QString captures = QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures");
    // The retry comes once both ticks have run.
    NotifyTiming timing = Quick;
    timing.firstRetryMs = 4000;
    auto sender = notifier(timing, captures);
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url("/earnings")));
    click(form.Button4);
    boxes.clear();
    QList<qint64> recorded;
    connect(&windows.history(), &HistoryStore::captureRecorded, this, [&](qint64 id) { recorded.append(id); });

    // Two captures in one minute write one snapshot file: the second replaces the first's picture there
    // while the first's alert waits to be sent again.
    waitForAFreshMinute();
    runHandler([&form] { form.Cycle->Timer1Timer(); });
    const QString stamp = form.State.CaptureStamp;
    const QRgb firstBackground = backgrounds.at((loads - 1) % 2);
    QTRY_VERIFY_WITH_TIMEOUT(!refuseNext, 5000);
    runHandler([&form] { form.Cycle->Timer1Timer(); });
    QCOMPARE(form.State.CaptureStamp, stamp);
    QCOMPARE(recorded.size(), 2);
    QVERIFY(delivered.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 15000);
    QCOMPARE(delivered.first().value("stamp").toString(), stamp);
    const QByteArray sent = QByteArray::fromBase64(delivered.first().value("picture").toString().toLatin1());
    QCOMPARE(sent, readFile(QStringLiteral("%1/%2.jpg").arg(captures).arg(recorded.first())));
    const std::optional<JpegFacts> picture = inspectJpeg(sent);
    QVERIFY(picture);
    QVERIFY(near(picture->pixels.pixel(picture->width / 2, picture->height - 40), firstBackground));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestNotify::aPageThatStoppedReloadingAlertsOnceAndSaysSo()
{
    HttpServer earnings;
    QVERIFY(earnings.listen());
    int status = 200;
    earnings.setHandler("/earnings", earningsWith(status));
    QList<QJsonObject> bodies;
    m_server.setHandler("/hook/reloads", [&](const HttpRequest& request) {
        bodies.append(jsonOf(request.body));
        return answer("{}");
    });
    configure(Channel::Webhook, m_server.url("/hook/reloads"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    auto sender = notifier(Quick, QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures"));
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url("/earnings")));
    click(form.Button4);
    boxes.clear();

    // The server stops every reload from now on: two ticks, one alert, which says so.
    status = 204;
    for (int i = 0; i < 2; ++i)
        runHandler([&form] { form.Cycle->Timer1Timer(); });
    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), 1, 10000);
    QTest::qWait(int(Quick.mergeWindowMs) + 500);
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies[0].value("reloaded"), QJsonValue(false));
    QVERIFY(!bodies[0].value("picture").toString().isEmpty());
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestNotify::aBackgroundWatchInTroubleAlertsOnceARunAndShowsInTheHistory()
{
    HttpServer earnings;
    QVERIFY(earnings.listen());
    int status = 200;
    earnings.setHandler("/earnings", earningsWith(status));
    QList<QByteArray> bodies;
    m_server.setHandler("/hook/watch", [&](const HttpRequest& request) {
        bodies.append(request.body);
        return answer("{}");
    });
    const auto toldProblems = [&bodies] {
        int told = 0;
        for (const QByteArray& body : bodies)
            told += int(QString::fromUtf8(body).count(QStringLiteral("\"problem\":\"A：网页没有重新载入")));
        return told;
    };
    configure(Channel::Webhook, m_server.url("/hook/watch"));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    Watch watch;
    watch.address = QUrl(earnings.url("/earnings"));
    watch.frame = QRect(0, 0, 300, 200);
    watch.intervalSeconds = 5;
    watch.pageOpenSeconds = 2;
    Settings::instance().setValue(
        Option::BackgroundWatches,
        backgroundWatchesToText({{QStringLiteral("A"), watch, false, QStringLiteral("a")}}));
    auto sender = notifier(Quick, QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures"));
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    form.Fleet->setWaits({100, 100, 100, 100}, 100);
    form.Fleet->startKept();
    WatchRunner& runner = form.Fleet->at(0);
    QTRY_VERIFY_WITH_TIMEOUT(runner.status().capturedAt.isValid(), 15000);
    form.OpenHistory();

    // Each run of troubled cycles alerts once, says why, and shows in 收入历史 until a cycle goes well.
    for (int run = 1; run <= 2; ++run) {
        status = 204;
        const int asked = earnings.hitCount("/earnings");
        QTRY_VERIFY_WITH_TIMEOUT(earnings.hitCount("/earnings") >= asked + 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(toldProblems(), run, 10000);
        QVERIFY(form.HistoryView->problem()->isVisible());
        QVERIFY2(form.HistoryView->problem()->text().contains(QStringLiteral("A：网页没有重新载入")),
                 qPrintable(form.HistoryView->problem()->text()));
        status = 200;
        QTRY_VERIFY_WITH_TIMEOUT(runner.status().problem.isEmpty(), 20000);
        QVERIFY(!form.HistoryView->problem()->text().contains(QStringLiteral("A：")));
    }
    QTest::qWait(int(Quick.mergeWindowMs) + 500);
    QCOMPARE(toldProblems(), 2);
    // Every alert, of a capture or of the trouble, names the watch in a field of its own.
    for (const QByteArray& body : std::as_const(bodies)) {
        QCOMPARE(jsonOf(body).value("watch").toString(), "A");
        for (const QJsonValue& earlier : jsonOf(body).value("earlier").toArray())
            QCOMPARE(earlier.toObject().value("watch").toString(), "A");
    }
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

void TestNotify::settingsKeepTheFieldsAndTestEachChannel()
{
    QList<HttpRequest> requests;
    m_server.setHandler("/hook/wecom", [&](const HttpRequest& request) {
        requests.append(request);
        return answer(requests.size() <= 2 ? R"({"errcode":0,"errmsg":"ok"})"
                                           : R"({"errcode":93000,"errmsg":"invalid webhook url"})");
    });
    auto sender = notifier();
    auto* panel = new NotifyPanel(*sender, *m_secrets);
    SettingsWindow window(QString(), panel);
    window.showWindow();
    // Typing and clicking need the window active: a busy window manager may give it focus late.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(panel->storeState()->text().contains("系统密钥存储"));

    // A bad address is not kept and the channel says why.
    QLineEdit* address = panel->field(SecretName::WeComAddress);
    address->setFocus();
    address->setText("ftp://example.com/hook");
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(panel->answer(Channel::WeCom)->text(), "未保存：地址须以 http:// 或 https:// 开头");
    QCOMPARE(m_secrets->value(SecretName::WeComAddress), QString());

    // 测试 keeps the address being typed and sends the sample, picture included.
    const QString good = m_server.url("/hook/wecom?key=K-42");
    address->setText(good);
    QTest::mouseClick(panel->testButton(Channel::WeCom), Qt::LeftButton);
    QCOMPARE(m_secrets->value(SecretName::WeComAddress), good);
    QTRY_COMPARE_WITH_TIMEOUT(panel->answer(Channel::WeCom)->text(), "测试：已送达（HTTP 200）", 10000);
    QTRY_COMPARE(requests.size(), 2);
    QVERIFY(at(jsonOf(requests[0].body), "markdown/content").toString().contains("测试提醒"));
    QVERIFY(!at(jsonOf(requests[1].body), "image/base64").toString().isEmpty());

    // The robot's refusal is shown as it answered.
    QTest::mouseClick(panel->testButton(Channel::WeCom), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel->answer(Channel::WeCom)->text().contains("93000"), 10000);

    // The JSON webhook's address, which may carry a key too, goes to the secret store.
    QLineEdit* webhook = panel->field(SecretName::WebhookAddress);
    webhook->setFocus();
    webhook->setText(m_server.url("/hook/plain"));
    QTest::keyClick(webhook, Qt::Key_Return);
    QCOMPARE(m_secrets->value(SecretName::WebhookAddress), m_server.url("/hook/plain"));
    QCOMPARE(Settings::instance().value(Option::NotifyWebhook), QString());
    // Its sample is shaped as a real alert, and says it is a test.
    QByteArray sample;
    m_server.setHandler("/hook/plain", [&](const HttpRequest& request) {
        sample = request.body;
        return answer("{}");
    });
    QTest::mouseClick(panel->testButton(Channel::Webhook), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sample.isEmpty(), 10000);
    const QJsonObject test = jsonOf(sample);
    const QJsonObject real = jsonOf(webhookPayload({alert("20261213070000")}, 0));
    QCOMPARE(test.keys(), real.keys());
    QCOMPARE(test.value("test"), QJsonValue(true));
    QCOMPARE(real.value("test"), QJsonValue(false));
    QCOMPARE(test.value("kind").toString(), "alert");
    QCOMPARE(test.value("watch").toString(), "收入监视");
    QCOMPARE(test.value("stamp").toString(),
             formatCaptureStamp(QDateTime::fromString(test.value("time").toString(), Qt::ISODate)));
    QCOMPARE(test["figures"][0]["label"].toString(), "今日收入");
    QCOMPARE(test["figures"][0]["shown"].toString(), "¥1,234.50");
    QVERIFY(!test.value("picture").toString().isEmpty());
    QTest::mouseClick(panel->testButton(Channel::Ntfy), Qt::LeftButton);
    QCOMPARE(panel->answer(Channel::Ntfy)->text(), "尚未配置，无法测试");

    // The eye shows the address as typed while 设置 is open; closed, it is masked again.
    QCOMPARE(webhook->echoMode(), QLineEdit::PasswordEchoOnEdit);
    panel->revealAction(SecretName::WebhookAddress)->trigger();
    QCOMPARE(webhook->echoMode(), QLineEdit::Normal);
    window.close();
    QCOMPARE(webhook->echoMode(), QLineEdit::PasswordEchoOnEdit);
}

void TestNotify::everyChannelKeepsItsFieldsAndItsSecretsSecret_data()
{
    QTest::addColumn<int>("channel");
    for (const ChannelSpec& channelTraits : channelSpecs())
        QTest::newRow(qPrintable(channelTraits.id)) << int(channelTraits.channel);
}

void TestNotify::everyChannelKeepsItsFieldsAndItsSecretsSecret()
{
    QFETCH(int, channel);
    const ChannelSpec& channelTraits = channelSpec(Channel(channel));
    auto sender = notifier();
    auto* panel = new NotifyPanel(*sender, *m_secrets);
    SettingsWindow window(QString(), panel);
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Each field typed in with a text it keeps: an address, a server's name, a port, or any text.
    QHash<QString, QString> typed;
    for (const ChannelField& field : channelTraits.fields) {
        if (field.kind != ChannelField::Kind::Secret && field.kind != ChannelField::Kind::Option)
            continue;
        QLineEdit* edit = panel->field(field.name);
        QVERIFY2(edit, qPrintable(field.name));
        for (const QString& text : {"https://hook.example/" + field.name, QStringLiteral("smtp.example.com"),
                                    QStringLiteral("465"), QStringLiteral("23:00-08:00")})
            if (field.check(text) && !typed.contains(field.name))
                typed.insert(field.name, text);
        edit->setFocus();
        edit->setText(typed.value(field.name));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->echoMode(), field.secret() ? QLineEdit::PasswordEchoOnEdit : QLineEdit::Normal);
        QCOMPARE(panel->revealAction(field.name) != nullptr, field.secret());
    }
    QVERIFY(!typed.isEmpty());
    window.close();

    // Secrets are in the store and nowhere in the settings file; the rest is in the settings file.
    QSettings file;
    for (const ChannelField& field : channelTraits.fields) {
        if (!typed.contains(field.name))
            continue;
        QVERIFY2(field.secret() == SecretName::All.contains(field.name), qPrintable(field.name));
        if (field.secret()) {
            QCOMPARE(m_secrets->value(field.name), typed.value(field.name));
            for (const QString& key : file.allKeys())
                QVERIFY2(file.value(key).toString() != typed.value(field.name), qPrintable(key));
        } else {
            QCOMPARE(file.value(field.name).toString(), typed.value(field.name));
        }
    }

    // Read back anew, the channel is configured and 设置 shows what was typed.
    SecretStore reread(Service, SecretName::All);
    QTRY_VERIFY_WITH_TIMEOUT(reread.loaded(), 10000);
    QVERIFY(channelConfig(channelTraits.channel, reread).configured(channelTraits.channel));
    NotifyPanel again(*sender, reread);
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QCOMPARE(again.field(it.key())->text(), it.value());
}

void TestNotify::withoutASecretStoreTheOptionSaysSo()
{
    // Runs again in a child process whose session bus answers nothing.
    if (qEnvironmentVariableIsSet("KORVANE_NO_SECRET_STORE")) {
        Settings::instance().setValue(Option::NotifySecretsKept, true);
        SecretStore secrets(Service, SecretName::All);
        QTRY_VERIFY_WITH_TIMEOUT(secrets.loaded(), 30000);
        QVERIFY(!secrets.available());
        secrets.setValue(SecretName::DingTalkSecret, "SIGN-1");
        QCOMPARE(secrets.value(SecretName::DingTalkSecret), QString());
        // A webhook address that an earlier version kept in the settings file stays there and works.
        const QString kept = "http://127.0.0.1:9/hook?key=K";
        Settings::instance().setValue(Option::NotifyWebhook, kept);
        Notifier sender(m_folder.filePath("child-queue.json"), m_captures, secrets, Quick);
        NotifyPanel panel(sender, secrets);
        QTest::qWait(100);
        QCOMPARE(Settings::instance().value(Option::NotifyWebhook), kept);
        QVERIFY(channelConfig(Channel::Webhook, secrets).configured(Channel::Webhook));
        QVERIFY2(panel.storeState()->text().startsWith("没有可用的系统密钥存储，密钥不会保存"),
                 qPrintable(panel.storeState()->text()));
        // Where nothing was ever kept the store is not even asked; a first secret finds it missing.
        Settings::instance().reset(Option::NotifySecretsKept);
        SecretStore unread(Service, SecretName::All);
        QTRY_VERIFY(unread.loaded());
        unread.setValue(SecretName::MailPassword, "PASS-2");
        QTRY_VERIFY_WITH_TIMEOUT(!unread.available(), 30000);
        QCOMPARE(unread.value(SecretName::MailPassword), QString());
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVANE_NO_SECRET_STORE", "1");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_folder.filePath("no-bus"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"withoutASecretStoreTheOptionSaysSo"});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(!output.contains("SIGN-1") && !output.contains("PASS-2"), output.constData());
}

void TestNotify::aLongOutageEndsInOneMessageThatFits_data()
{
    QTest::addColumn<int>("channel");
    for (const ChannelRow& row : channelRows())
        QTest::newRow(qPrintable(channelSpec(row.channel).id)) << int(row.channel);
}

void TestNotify::aLongOutageEndsInOneMessageThatFits()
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
    QVERIFY2(QFileInfo(queuePath()).size() < 256 * 1024, qPrintable(QString::number(QFileInfo(queuePath()).size())));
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
        QCOMPARE(body.value("time").toString(), QDateTime::fromString(newest, "yyyy-MM-dd HH:mm:ss").toString(Qt::ISODate));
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
            QVERIFY2(message.header("Message").size() <= 2048 && head < 4096, qPrintable(QString::number(head)));
            break;
        }
        default:
            QVERIFY2(bytes <= 4096, qPrintable(QString::number(bytes)));
        }
        QVERIFY2(text.contains("（200 次）") && text.contains("此前另有 " + dropped + " 次提醒"), qPrintable(text));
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

void TestNotify::refusalsForGoodStopTheRetries_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("forGood");
    for (const ChannelRow& row : channelRows())
        QTest::newRow(qPrintable(row.caption + ": " + row.refusal))
            << int(row.channel) << row.refusedStatus << row.refusedBody << true;
    QTest::newRow(qPrintable(channelRow(Channel::WeCom).caption + ": too many, tried again"))
        << int(Channel::WeCom) << 200 << QByteArray(R"({"errcode":45009,"errmsg":"api freq out of limit"})")
        << false;
    QTest::newRow(qPrintable(channelRow(Channel::Webhook).caption + ": 408, tried again"))
        << int(Channel::Webhook) << 408 << QByteArray() << false;
}

void TestNotify::refusalsForGoodStopTheRetries()
{
    QFETCH(int, channel);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, forGood);
    const Channel kind = Channel(channel);
    const QString path = "/hook/" + channelSpec(kind).id;
    bool accept = false;
    QList<HttpRequest> requests;
    m_server.setHandler(kind == Channel::Ntfy ? path + "/topic" : path, [&](const HttpRequest& request) {
        requests.append(request);
        return accept ? answer(okAnswer(kind)) : answer(body, status);
    });
    configure(kind, m_server.url(path), kind == Channel::Ntfy ? QStringLiteral("topic") : QString());
    auto sender = notifier();
    QSignalSpy problems(sender.get(), &Notifier::problemChanged);

    sender->notify(alert("20261213070000"));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 10000);
    if (!forGood) {
        QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 2, 10000);
        QCOMPARE(sender->problem(), QString());
        return;
    }
    QTRY_VERIFY2(sender->lastAnswer(kind).contains("不再重试"), qPrintable(sender->lastAnswer(kind)));
    QCOMPARE(sender->queuedAlerts(kind), 0);
    QCOMPARE(sender->droppedAlerts(kind), 1);
    QVERIFY2(sender->problem().startsWith(channelSpec(kind).caption + "：被拒收"),
             qPrintable(sender->problem()));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().first().toString(), sender->problem());
    // Well past the first pauses: no second try.
    QTest::qWait(int(Quick.firstRetryMs * 4));
    QCOMPARE(requests.size(), 1);

    // The service takes alerts again: the next message says one was given up on, and the problem goes.
    accept = true;
    sender->notify(alert("20261213070500"));
    QTRY_COMPARE_WITH_TIMEOUT(sender->queuedAlerts(kind), 0, 10000);
    QTRY_COMPARE(sender->problem(), QString());
    QCOMPARE(problems.last().first().toString(), QString());
    const QString next = messageOf(kind, requests[1]);
    QVERIFY2(kind == Channel::Webhook ? jsonOf(requests[1].body).value("dropped").toInt() == 1
                                      : next.contains("此前另有 1 次提醒"),
             qPrintable(next));
}

void TestNotify::aBusyServerIsLeftAloneAsLongAsItAsks_data()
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

void TestNotify::aBusyServerIsLeftAloneAsLongAsItAsks()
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

void TestNotify::retryAfterIsBoundedToADay_data()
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

void TestNotify::retryAfterIsBoundedToADay()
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

void TestNotify::aSendThatNeverEndsIsCutAtItsDeadline_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("JSON webhook answering a byte every 200 ms") << int(Channel::Webhook);
    // The loopback server waits for an HTTP request: to a mail client it never says hello.
    QTest::newRow("mail server that never greets") << int(Channel::Email);
}

void TestNotify::aSendThatNeverEndsIsCutAtItsDeadline()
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

void TestNotify::theCapsHoldWhileASendIsUnderWay()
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

void TestNotify::aHugeAnswerIsNotHeld()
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

void TestNotify::aClockSetBackHoldsNothingForEver()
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

void TestNotify::aFailedPictureNeverSendsTheTextTwice_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("picture answered 500") << 500 << QByteArray("down");
    QTest::newRow("picture refused")
        << 200 << QByteArray(R"({"errcode":40009,"errmsg":"invalid image size"})");
}

void TestNotify::aFailedPictureNeverSendsTheTextTwice()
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

void TestNotify::aFullDiskLosesNoAlert()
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
    auto waiting = [&queue] { return jsonOf(readFile(queue)).value("webhook").toObject().value("alerts").toArray(); };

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

void TestNotify::aDamagedQueueIsSetAsideAndTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole =
        QJsonDocument(QJsonObject{{"webhook", QJsonObject{{"alerts", QJsonArray{alert("20261213070000").toJson()}}}}})
            .toJson();
    QTest::newRow("cut short by a full disk") << whole.left(whole.size() / 2);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a queue") << QByteArray("[1, 2, 3]");
    // Well formed, and far larger than any queue the notifier writes: not read whole.
    QTest::newRow("too large") << whole + QByteArray(65 * 1024 * 1024, ' ');
}

void TestNotify::aDamagedQueueIsSetAsideAndTold()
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

void TestNotify::queueEntriesAreCheckedAsInput_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("sent");
    const QString outside = m_folder.filePath("outside.jpg");
    QTest::newRow("a capture's picture") << m_picture << true;
    QTest::newRow("a file elsewhere") << outside << false;
    QTest::newRow("out of captures by ..") << m_captures + "/../outside.jpg" << false;
    QTest::newRow("a link out of captures") << m_captures + "/link.jpg" << false;
}

void TestNotify::queueEntriesAreCheckedAsInput()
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
    const QJsonObject stored{{"webhook", QJsonObject{{"alerts", QJsonArray{entry}},
                                                     {"failures", -7},
                                                     {"nextTry", 1e300},
                                                     {"lastSent", -5}}}};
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

void TestNotify::aForgottenSecretsFlagKeepsTheWaitingAlerts()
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

void TestNotify::alertsWaitingForTheSecretStoreAreWritten()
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

void TestNotify::thePageGoesWithoutItsSecrets()
{
    QList<QPair<Channel, HttpRequest>> requests;
    for (const ChannelRow& row : channelRows()) {
        const Channel kind = row.channel;
        const QString path = "/hook/" + channelSpec(kind).id;
        m_server.setHandler(kind == Channel::Ntfy ? path + "/topic" : path, [&requests, kind](const HttpRequest& request) {
            requests.append({kind, request});
            return answer(okAnswer(kind));
        });
        configure(kind, m_server.url(path), kind == Channel::Ntfy ? QStringLiteral("topic") : QString());
    }
    auto sender = notifier();
    Alert secretive = alert("20261213070000");
    secretive.page = "https://owner:pa55w0rd@earnings.example/今日;jsessionid=S3SS10N?token=T0KEN#top";

    sender->notify(secretive);
    QVector<QByteArray> seen{readFile(queuePath())};
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 6, 10000);
    for (const auto& [kind, request] : std::as_const(requests)) {
        seen.append(messageOf(kind, request).toUtf8());
        seen.append(request.query.toUtf8());
        for (const auto& header : request.headers)
            seen.append(header.second);
    }
    for (const QByteArray& bytes : std::as_const(seen))
        for (const char* secret : {"owner", "pa55w0rd", "S3SS10N", "T0KEN", "#top"})
            QVERIFY2(!bytes.contains(secret), bytes.left(300).constData());
    for (const auto& [kind, request] : std::as_const(requests))
        if (kind != Channel::WeCom || at(jsonOf(request.body), "msgtype") == "markdown")
            QVERIFY2(messageOf(kind, request).contains("https://earnings.example/今日"),
                     qPrintable(messageOf(kind, request)));
}

void TestNotify::redirectsAreNotFollowed_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("status");
    for (const auto& [kind, status] : {std::pair{Channel::Webhook, 302}, std::pair{Channel::WeCom, 307}})
        QTest::newRow(qPrintable(channelRow(kind).caption + ", " + QString::number(status)))
            << int(kind) << status;
}

void TestNotify::redirectsAreNotFollowed()
{
    QFETCH(int, channel);
    QFETCH(int, status);
    const Channel kind = Channel(channel);
    HttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setPage("/taken", answer("{}"));
    const QString path = "/hook/" + channelSpec(kind).id;
    m_server.setHandler(path, [&](const HttpRequest&) {
        HttpResponse response = answer("", status);
        response.headers = {{"Location", elsewhere.url("/taken").toLatin1()}};
        return response;
    });
    configure(kind, m_server.url(path));
    auto sender = notifier();

    sender->notify(alert("20261213070000"));
    QTRY_VERIFY_WITH_TIMEOUT(sender->lastAnswer(kind).contains("不跟随转向"), 10000);
    QVERIFY2(sender->lastAnswer(kind).contains(QString::number(status)), qPrintable(sender->lastAnswer(kind)));
    // Tried again later, never followed.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.hitCount(path) >= 2, 10000);
    QCOMPARE(elsewhere.requestedPaths(), QStringList());
    QCOMPARE(sender->queuedAlerts(kind), 1);
}

void TestNotify::pageTextMentionsNobody_data()
{
    QTest::addColumn<int>("channel");
    // ntfy's message is a header of plain text: it has no markup to take.
    for (const ChannelRow& row : channelRows())
        if (row.channel != Channel::Ntfy)
            QTest::newRow(qPrintable(row.name())) << int(row.channel);
}

void TestNotify::pageTextMentionsNobody()
{
    QFETCH(int, channel);
    const Channel kind = Channel(channel);
    const QString path = "/hook/" + channelSpec(kind).id;
    QList<HttpRequest> requests;
    m_server.setHandler(path, [&](const HttpRequest& request) {
        requests.append(request);
        return answer(okAnswer(kind));
    });
    configure(kind, m_server.url(path));
    auto sender = notifier();
    Alert hostile = alert("20261213070000");
    hostile.figures = {{"<at user_id=\"all\">所有人</at> 收入", 1, "元"},
                       {"<@zhangsan> @all [点我](https://evil.example)\n# 标题 **粗**", 2, QString()}};
    hostile.reloaded = false;

    sender->notify(hostile);
    QTRY_VERIFY_WITH_TIMEOUT(!requests.isEmpty(), 10000);
    if (kind == Channel::Webhook) {
        QCOMPARE(jsonOf(requests.first().body).value("reloaded"), QJsonValue(false));
        return;
    }
    const QString text = messageOf(kind, requests.first());
    QVERIFY2(text.contains("网页没有重新载入") && text.contains("所有人") && text.contains("标题"), qPrintable(text));
    for (const char* markup : {"<at", "<@", "@all", "](", "\n#", "**粗"})
        QVERIFY2(!text.contains(QString::fromUtf8(markup)), markup);
}

void TestNotify::robotsOnlyOverHttpsAndClearTextIsWarned()
{
    auto sender = notifier();
    auto* panel = new NotifyPanel(*sender, *m_secrets);
    SettingsWindow window(QString(), panel);
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto enter = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    };

    // A robot's address carries its key: never in clear over a network.
    const QString clear = "http://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=K-1";
    enter(panel->field(SecretName::WeComAddress), clear);
    QCOMPARE(panel->answer(Channel::WeCom)->text(), "未保存：机器人地址带有密钥，须以 https:// 开头");
    QCOMPARE(m_secrets->value(SecretName::WeComAddress), QString());
    // One kept by hand does not count.
    m_secrets->setValue(SecretName::FeishuAddress, "http://open.feishu.cn/open-apis/bot/v2/hook/x");
    QVERIFY(!channelConfig(Channel::Feishu, *m_secrets).configured(Channel::Feishu));

    // ntfy and the JSON webhook may use http, warned about.
    QVERIFY(panel->warning(Channel::Ntfy)->isHidden());
    enter(panel->field(Option::NotifyNtfyServer.key), "http://ntfy.example.com");
    QCOMPARE(Settings::instance().value(Option::NotifyNtfyServer), "http://ntfy.example.com");
    QVERIFY(!panel->warning(Channel::Ntfy)->isHidden());
    QVERIFY(panel->warning(Channel::Ntfy)->text().contains("明文"));
    enter(panel->field(SecretName::WebhookAddress), "http://hooks.example.com/korvane");
    QCOMPARE(m_secrets->value(SecretName::WebhookAddress), "http://hooks.example.com/korvane");
    QVERIFY(!panel->warning(Channel::Webhook)->isHidden());
    enter(panel->field(Option::NotifyNtfyServer.key), "https://ntfy.sh");
    QVERIFY(panel->warning(Channel::Ntfy)->isHidden());
}

void TestNotify::theWebhookAddressMovesIntoTheSecretStore()
{
    QList<HttpRequest> requests;
    m_server.setHandler("/hook/old", [&](const HttpRequest& request) {
        requests.append(request);
        return answer("{}");
    });
    const QString address = m_server.url("/hook/old?key=OLD-KEY");
    Settings::instance().setValue(Option::NotifyWebhook, address);

    auto sender = notifier();
    QTRY_COMPARE_WITH_TIMEOUT(m_secrets->value(SecretName::WebhookAddress), address, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Settings::instance().value(Option::NotifyWebhook), QString(), 10000);
    QSettings().sync();
    QVERIFY(!readFile(QSettings().fileName()).contains("OLD-KEY"));
    sender->notify(alert("20261213070000"));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 10000);
    QCOMPARE(requests.first().query, "key=OLD-KEY");
}

// Quiet hours: through them a channel sends nothing but page problems, and what it held goes as one
// message at their end, across a restart too; hours written by hand are read as outside input. The sound
// and the popup keep hours of their own, only when given some.

void TestNotify::quietHoursHoldAlertsForOneMessageAtTheirEnd_data()
{
    QTest::addColumn<int>("channel");
    // How the one message says how many it stands for.
    QTest::addColumn<QString>("count");
    QTest::newRow("webhook") << int(Channel::Webhook) << QStringLiteral("\"held\":6");
    QTest::newRow("wecom") << int(Channel::WeCom) << QStringLiteral("夜间 6 次提醒");
}

void TestNotify::quietHoursHoldAlertsForOneMessageAtTheirEnd()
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

void TestNotify::quietHoursAreReadAsWritten_data()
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

void TestNotify::quietHoursAreReadAsWritten()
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

void TestNotify::soundAndPopupKeepQuietHoursOnlyWhenAsked()
{
    HttpServer earnings;
    QVERIFY(earnings.listen());
    int status = 200;
    earnings.setHandler("/earnings", earningsWith(status));
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    auto sender =
        notifier(Quick, QFileInfo(HistoryStore::defaultPath()).absolutePath() + QStringLiteral("/captures"));
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    useShortCycle(form);
    QVERIFY(openInMonitor(form, earnings.url("/earnings")));
    click(form.Button4);
    boxes.clear();
    // Whether a tick's capture showed the popup, and sounded.
    const auto tick = [&] {
        windows.popup().hide();
        const int beeps = form.Pipeline->sound().beeps();
        runHandler([&form] { form.Cycle->Timer1Timer(); });
        return std::pair{windows.popup().isVisible(), form.Pipeline->sound().beeps() - beeps};
    };
    MovedClock clock;
    const QDate day = QDate::currentDate();
    clock.setTo(QDateTime(day, QTime(23, 30)));

    // A channel's quiet hours leave them alone.
    quietHoursField(Channel::Webhook).storeOption("23:00-08:00");
    QCOMPARE(tick(), std::pair(true, 1));

    // Asked in 设置 to keep hours of their own, they keep quiet then, but for a page that did not load.
    auto* panel = new NotifyPanel(*sender, *m_secrets);
    SettingsWindow window(QString(), panel);
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto enter = [hours = panel->soundAndPopupQuietHours()](const QString& text) {
        hours->setFocus();
        hours->setText(text);
        QTest::keyClick(hours, Qt::Key_Return);
    };
    enter("23:00");
    QVERIFY2(panel->soundAndPopupAnswer()->text().startsWith("未保存：免打扰时段“23:00”写得不对"),
             qPrintable(panel->soundAndPopupAnswer()->text()));
    QCOMPARE(Settings::instance().value(Option::SoundAndPopupQuietHours), QString());
    enter("23:00-08:00");
    QCOMPARE(Settings::instance().value(Option::SoundAndPopupQuietHours), "23:00-08:00");
    QVERIFY(panel->soundAndPopupAnswer()->text().isEmpty());
    window.close();
    QCOMPARE(tick(), std::pair(false, 0));
    status = 500;
    QCOMPARE(tick(), std::pair(true, 1));
    status = 200;

    // After them, as ever.
    clock.setTo(QDateTime(day.addDays(1), QTime(8, 0)));
    QCOMPARE(tick(), std::pair(true, 1));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
}

KORVANE_TEST_MAIN(TestNotify)
#include "test_notify.moc"
