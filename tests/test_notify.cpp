// What each channel sends: its payload as the service expects it, played by loopback servers of our own;
// the mail through a loopback SMTP server; figures as shown, reports with their chart, watch problems; the
// page's secrets and markup kept out; redirects not followed; refusals for good that stop the retries;
// addresses checked.

#include "core/Settings.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NotifyFixture.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <ctime>

using namespace korvane;
using namespace korvane::test;

namespace {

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
    void addressesAreChecked();
    void mailArrivesWithThePicture_data();
    void mailArrivesWithThePicture();
    void aReportDueWhileAlertsWaitGoesAloneWithItsChart_data();
    void aReportDueWhileAlertsWaitGoesAloneWithItsChart();
    void figuresGoAsShownWithoutFloatNoise_data();
    void figuresGoAsShownWithoutFloatNoise();
    void aWatchProblemSaysWhatItIs_data();
    void aWatchProblemSaysWhatItIs();
    void refusalsForGoodStopTheRetries_data();
    void refusalsForGoodStopTheRetries();
    void thePageGoesWithoutItsSecrets();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void pageTextMentionsNobody_data();
    void pageTextMentionsNobody();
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

KORVANE_TEST_MAIN(TestNotify)
#include "test_notify.moc"
