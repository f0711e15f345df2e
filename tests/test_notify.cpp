// Alerts sent to the user's phone and team: each channel's payload as its service expects it, played by
// loopback servers of our own; the mail through a loopback SMTP server; the secrets in a real secret
// store; retries from the queue file across a restart; merging within the minute; and a capture of the
// real program that alerts while the webhook server takes 30 s to answer.

#include "app/TForm1.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "monitor/MonitorState.h"
#include "monitor/MonitoringCycle.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/NotifyPanel.h"
#include "notify/SecretStore.h"
#include "popup/TForm2.h"
#include "settings/SettingsWindow.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString Service = QStringLiteral("KorvaneTest");
const NotifyTiming Quick{1500, 300, 2000};

QJsonObject jsonOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// The value at a slash-separated path of a JSON object.
QJsonValue at(QJsonObject object, const QString& path)
{
    const QStringList parts = path.split('/');
    for (int i = 0; i + 1 < parts.size(); ++i)
        object = object.value(parts[i]).toObject();
    return object.value(parts.last());
}

HttpResponse answer(const QByteArray& body, int status = 200)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = body;
    return response;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestNotify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void payloadsAsEachServiceExpects_data();
    void payloadsAsEachServiceExpects();
    void secretsStayInTheSecretStore();
    void addressesAreChecked();
    void mailArrivesWithThePicture_data();
    void mailArrivesWithThePicture();
    void failedSendsAreRetriedAndSurviveARestart();
    void alertsWithinTheMinuteAreMerged();
    void aSlowServerNeverDelaysATick();
    void settingsKeepTheFieldsAndTestEachChannel();
    void withoutASecretStoreTheOptionSaysSo();

private:
    Alert alert(const QString& stamp) const;
    void configure(Channel channel, const QString& address, const QString& secret = QString());
    std::unique_ptr<Notifier> notifier(NotifyTiming timing = Quick);

    std::unique_ptr<SecretStore> m_secrets;
    QTemporaryDir m_folder;
    QString m_picture;
    HttpServer m_server;
};

void TestNotify::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_server.listen());
    // The child process of withoutASecretStoreTheOptionSaysSo has no store.
    if (qEnvironmentVariableIsSet("KORVANE_NO_SECRET_STORE"))
        return;
    m_secrets = std::make_unique<SecretStore>(Service, SecretName::All);
    QTRY_VERIFY_WITH_TIMEOUT(m_secrets->loaded(), 10000);
    QVERIFY2(m_secrets->available(), qPrintable(m_secrets->problem()));
    // A small real JPEG stands for the snapshot.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    m_picture = m_folder.filePath("20261213070000.jpg");
    QVERIFY(image.save(m_picture, "JPEG"));
}

void TestNotify::cleanup()
{
    if (!m_secrets)
        return;
    for (const QString& name : SecretName::All)
        m_secrets->setValue(name, QString());
    QSettings().remove("notify");
    QFile::remove(m_folder.filePath("queue.json"));
}

Alert TestNotify::alert(const QString& stamp) const
{
    Alert alert;
    alert.time = QDateTime::fromString(stamp, "yyyyMMddHHmmss");
    alert.stamp = stamp;
    alert.page = "https://earnings.example/今日?site=1";
    alert.figures = {{QString(), 1000.5, QString()}, {QString(), 12, QString()}};
    alert.changed = true;
    alert.picture = m_picture;
    return alert;
}

void TestNotify::configure(Channel channel, const QString& address, const QString& secret)
{
    switch (channel) {
    case Channel::WeCom:
        m_secrets->setValue(SecretName::WeComAddress, address);
        break;
    case Channel::DingTalk:
        m_secrets->setValue(SecretName::DingTalkAddress, address);
        m_secrets->setValue(SecretName::DingTalkSecret, secret);
        break;
    case Channel::Feishu:
        m_secrets->setValue(SecretName::FeishuAddress, address);
        m_secrets->setValue(SecretName::FeishuSecret, secret);
        break;
    case Channel::Ntfy:
        Settings::instance().setValue(Option::NotifyNtfyServer, address);
        m_secrets->setValue(SecretName::NtfyTopic, secret);
        break;
    case Channel::Webhook:
        Settings::instance().setValue(Option::NotifyWebhook, address);
        break;
    case Channel::Email:
        break;
    }
}

std::unique_ptr<Notifier> TestNotify::notifier(NotifyTiming timing)
{
    return std::make_unique<Notifier>(m_folder.filePath("queue.json"), *m_secrets, timing);
}

void TestNotify::payloadsAsEachServiceExpects_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("okAnswer");
    // Where the message text is: a path in the first request's JSON, or a header.
    QTest::addColumn<QString>("text");
    // Where the picture is: a path in the last request's JSON, "body", or nowhere.
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("signing");

    QTest::newRow("WeCom: markdown, then the picture with its MD5")
        << int(Channel::WeCom) << QByteArray("POST") << QByteArray(R"({"errcode":0,"errmsg":"ok"})")
        << "markdown/content"
        << "image/base64"
        << "";
    QTest::newRow("DingTalk: signed markdown")
        << int(Channel::DingTalk) << QByteArray("POST") << QByteArray(R"({"errcode":0,"errmsg":"ok"})")
        << "markdown/text"
        << ""
        << "query";
    QTest::newRow("Feishu: signed text") << int(Channel::Feishu) << QByteArray("POST")
                                         << QByteArray(R"({"code":0,"msg":"success"})") << "content/text"
                                         << ""
                                         << "body";
    QTest::newRow("ntfy: the picture attached, the figures in the message")
        << int(Channel::Ntfy) << QByteArray("PUT") << QByteArray("{}") << "header:Message"
        << "body"
        << "";
    QTest::newRow("JSON webhook") << int(Channel::Webhook) << QByteArray("POST") << QByteArray("{}") << ""
                                  << "picture"
                                  << "";
}

void TestNotify::payloadsAsEachServiceExpects()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, okAnswer);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    QFETCH(QString, signing);
    const Channel kind = Channel(channel);
    const QString path = "/hook/" + channelId(kind);
    const QString topic = "korvane-topic";
    QList<HttpRequest> requests;
    m_server.setHandler(kind == Channel::Ntfy ? "/hook/ntfy/" + topic : path,
                        [&](const HttpRequest& request) {
                            requests.append(request);
                            return answer(okAnswer);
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
        QCOMPARE(request.method, method);

    // The message names the page and every figure; nothing from the page is in the address.
    const HttpRequest& first = requests.first();
    QVERIFY(!first.query.contains("earnings") && !first.path.contains("earnings"));
    if (kind == Channel::Webhook) {
        const QJsonObject body = jsonOf(first.body);
        QCOMPARE(body.value("page").toString(), alert("x").page);
        QCOMPARE(body.value("stamp").toString(), "20261213070000");
        QCOMPARE(body.value("changed").toBool(), true);
        QVERIFY(!body.value("time").toString().isEmpty());
        const QJsonArray figures = body.value("figures").toArray();
        QCOMPARE(figures.size(), 2);
        QCOMPARE(figures[0].toObject(), (QJsonObject{{"label", ""}, {"value", 1000.5}, {"unit", ""}}));
    } else {
        QString message;
        if (text.startsWith("header:")) {
            const QByteArray encoded = first.header(text.mid(7).toLatin1());
            QVERIFY(encoded.startsWith("=?UTF-8?B?") && encoded.endsWith("?="));
            message = QString::fromUtf8(QByteArray::fromBase64(encoded.mid(10, encoded.size() - 12)));
        } else {
            message = at(jsonOf(first.body), text).toString();
        }
        QVERIFY2(message.contains(alert("x").page) && message.contains("1000.5") && message.contains("12"),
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
    QVERIFY(addressProblem("https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=x").isEmpty());
    QVERIFY(addressProblem("http://127.0.0.1:8080/hook").isEmpty());
    for (const char* bad : {"", "ftp://example.com/x", "file:///etc/passwd", "https://",
                            "javascript:alert(1)", "example.com/hook"})
        QVERIFY2(!addressProblem(bad).isEmpty(), bad);
    QVERIFY(hostProblem("smtp.example.com").isEmpty());
    for (const char* bad : {"", "smtp.example.com/x", "a b", "smtp.example.com:25"})
        QVERIFY2(!hostProblem(bad).isEmpty(), bad);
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
    const QString text = mail.value("text").toString();
    QVERIFY2(text.contains(alert("x").page) && text.contains("1000.5"), qPrintable(text));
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
    auto sender = notifier(NotifyTiming{});
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    MessageBoxWatcher boxes;
    ProgramWindows windows(sender.get(), m_secrets.get());
    TForm1& form = windows.form();
    form.Cycle->setWaits({300, 200, 300, 100});
    form.edt2->setText("1");
    form.Edit3->setText(earnings.url("/earnings"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.State.PageLoaded, quint8(1), 10000);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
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
    QCOMPARE(body.value("figures").toArray().first().toObject().value("value").toDouble(), 1000.5);
    QCOMPARE(QByteArray::fromBase64(body.value("picture").toString().toLatin1()),
             readFile("tupian/" + body.value("stamp").toString() + ".jpg"));
    // The first alert stays queued until the server answers; the second waits for the minute to pass.
    QCOMPARE(sender->queuedAlerts(Channel::Webhook), 2);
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
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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

    // Plain options go to the settings, shown again when the window is opened anew.
    QLineEdit* webhook = panel->field(Option::NotifyWebhook.key);
    webhook->setFocus();
    webhook->setText(m_server.url("/hook/plain"));
    QTest::keyClick(webhook, Qt::Key_Return);
    QCOMPARE(Settings::instance().value(Option::NotifyWebhook), m_server.url("/hook/plain"));
    QTest::mouseClick(panel->testButton(Channel::Ntfy), Qt::LeftButton);
    QCOMPARE(panel->answer(Channel::Ntfy)->text(), "尚未配置，无法测试");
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
        Notifier sender(m_folder.filePath("child-queue.json"), secrets, Quick);
        NotifyPanel panel(sender, secrets);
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

KORVANE_TEST_MAIN(TestNotify)
#include "test_notify.moc"
