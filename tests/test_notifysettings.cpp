// 设置's channel panel: every channel's fields, the secrets in a real secret store and never in the
// settings file, 测试 for each channel, robots' addresses only over https, the option without a secret
// store, and the webhook address an earlier version kept moving into the store.

#include "core/CaptureStamp.h"
#include "core/Settings.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/NotifyPanel.h"
#include "notify/SecretStore.h"
#include "settings/SettingsWindow.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NotifyFixture.h"
#include "tests/support/TestMain.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

using namespace korvane;
using namespace korvane::test;

class TestNotifySettings : public NotifyFixture
{
    Q_OBJECT

private slots:
    void secretsStayInTheSecretStore();
    void settingsKeepTheFieldsAndTestEachChannel();
    void everyChannelKeepsItsFieldsAndItsSecretsSecret_data();
    void everyChannelKeepsItsFieldsAndItsSecretsSecret();
    void withoutASecretStoreTheOptionSaysSo();
    void robotsOnlyOverHttpsAndClearTextIsWarned();
    void theWebhookAddressMovesIntoTheSecretStore();
};

void TestNotifySettings::secretsStayInTheSecretStore()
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

void TestNotifySettings::settingsKeepTheFieldsAndTestEachChannel()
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

void TestNotifySettings::everyChannelKeepsItsFieldsAndItsSecretsSecret_data()
{
    QTest::addColumn<int>("channel");
    for (const ChannelSpec& channelTraits : channelSpecs())
        QTest::newRow(qPrintable(channelTraits.id)) << int(channelTraits.channel);
}

void TestNotifySettings::everyChannelKeepsItsFieldsAndItsSecretsSecret()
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

void TestNotifySettings::withoutASecretStoreTheOptionSaysSo()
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

void TestNotifySettings::robotsOnlyOverHttpsAndClearTextIsWarned()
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

void TestNotifySettings::theWebhookAddressMovesIntoTheSecretStore()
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

KORVANE_TEST_MAIN(TestNotifySettings)
#include "test_notifysettings.moc"
