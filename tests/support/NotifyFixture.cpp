/*
 * Shared helpers and a fixture for the notifier tests. A table of ChannelRow entries describes
 * each HTTP channel's requests and answers, and messageOf uses it to pull a message back out of
 * what the loopback server received. initTestCase checks that table against channelSpecs, starts
 * the server and secret store and saves a picture; cleanup removes each test's handlers, secrets,
 * settings and queue files. The alert helpers build alerts pointing at that picture, and configure
 * then notifier set up a channel and a Notifier over them.
 */
#include "tests/support/NotifyFixture.h"

#include "notify/ChannelSettings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

#include <algorithm>

namespace korvane::test {

QJsonObject jsonOf(const QByteArray& body)
{
    // Invalid JSON or a non-object gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

QJsonValue at(QJsonObject object, const QString& path)
{
    const QStringList parts = path.split('/');
    // Each part but the last steps into a nested object: "markdown/content" reads content inside
    // markdown. A missing step yields an empty object, so the result is undefined.
    for (int i = 0; i + 1 < parts.size(); ++i)
        object = object.value(parts[i]).toObject();
    return object.value(parts.last());
}

HttpResponse answer(const QByteArray& body, int status)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = body;
    return response;
}

const QList<ChannelRow>& channelRows()
{
    // Built once, on the first call, and shared by every later call.
    static const QList<ChannelRow> rows{
        {Channel::WeCom, "WeCom", "markdown", "markdown, then the picture with its MD5", "POST",
         R"({"errcode":0,"errmsg":"ok"})", "markdown/content", "image/base64", "", "wrong key", 200,
         R"({"errcode":93000,"errmsg":"invalid webhook url"})"},
        {Channel::DingTalk, "DingTalk", "markdown", "signed markdown", "POST",
         R"({"errcode":0,"errmsg":"ok"})", "markdown/text", "", "query", "signature does not match", 200,
         R"({"errcode":310000,"errmsg":"sign not match"})"},
        {Channel::Feishu, "Feishu", "text", "signed text", "POST", R"({"code":0,"msg":"success"})",
         "content/text", "", "body", "signature does not match", 200,
         R"({"code":19021,"msg":"sign match fail"})"},
        {Channel::Ntfy, "ntfy", "", "the picture attached, the figures in the message", "PUT", "{}",
         "header:Message", "body", "", "403", 403, R"({"code":40301})"},
        {Channel::Webhook, "JSON webhook", "", "", "POST", "{}", "", "picture", "", "400", 400,
         "bad request"},
    };
    return rows;
}

const ChannelRow& channelRow(Channel channel)
{
    for (const ChannelRow& row : channelRows())
        if (row.channel == channel)
            return row;
    // qFatal ends the process, so nothing is returned after it.
    qFatal("No row for channel %d: it does not send over HTTP", int(channel));
}

QByteArray okAnswer(Channel channel)
{
    return channelRow(channel).okAnswer;
}

QString messageOf(Channel channel, const HttpRequest& request)
{
    const QString& text = channelRow(channel).text;
    if (text.isEmpty())
        return QString::fromUtf8(request.body);
    if (!text.startsWith("header:"))
        return at(jsonOf(request.body), text).toString();
    // mid(7) drops the "header:" prefix, leaving the header's name.
    const QByteArray header = request.header(text.mid(7).toLatin1());
    if (header.isEmpty())
        return QString::fromUtf8(request.body);
    // An RFC 2047 encoded word is the 10-character prefix, base64, then the two-character "?=": a
    // 20-byte header holds 8 base64 bytes, taken by mid(10, 8).
    return header.startsWith("=?UTF-8?B?")
               ? QString::fromUtf8(QByteArray::fromBase64(header.mid(10, header.size() - 12)))
               : QString::fromUtf8(header);
}

ChannelField quietHoursField(Channel channel)
{
    for (const ChannelField& field : channelSpec(channel).fields)
        if (field.name.endsWith("/quietHours"))
            return field;
    // A default field when the channel has none.
    return {};
}

void NotifyFixture::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_server.listen());
    // Every channel that sends over HTTP has its row, and only those.
    for (const ChannelSpec& channelTraits : channelSpecs())
        QVERIFY2(bool(channelTraits.sends) == std::any_of(channelRows().cbegin(), channelRows().cend(),
                                                          [&channelTraits](const ChannelRow& row) {
                                                              return row.channel == channelTraits.channel;
                                                          }),
                 qPrintable(channelTraits.id));
    // The child process that runs without a secret store has none.
    if (qEnvironmentVariableIsSet("KORVANE_NO_SECRET_STORE"))
        return;
    m_secrets = std::make_unique<SecretStore>(Service, SecretName::All);
    QTRY_VERIFY_WITH_TIMEOUT(m_secrets->loaded(), 10000);
    QVERIFY2(m_secrets->available(), qPrintable(m_secrets->problem()));
    // A small real JPEG stands for the capture's picture.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    m_captures = m_folder.filePath("captures");
    QVERIFY(QDir().mkpath(m_captures));
    m_picture = m_captures + "/20261213070000.jpg";
    QVERIFY(image.save(m_picture, "JPEG"));
}

void NotifyFixture::cleanup()
{
    // Cleared first, so requests arriving after the test meet a 404 even when the rest returns
    // early.
    m_server.clearHandlers();
    if (!m_secrets)
        return;
    for (const QString& name : SecretName::All)
        m_secrets->setValue(name, QString());
    QSettings().remove("notify");
    for (const QString& name : QDir(m_folder.path()).entryList({"queue*.json"}, QDir::Files))
        QFile::remove(m_folder.filePath(name));
}

Alert NotifyFixture::alert(const QString& stamp) const
{
    // The stamps name moments of one morning; the alerts are taken an hour ago, as far apart as their
    // stamps, so that the queue never finds them a day old, whatever day the test runs on.
    const QDateTime named = QDateTime::fromString(stamp, "yyyyMMddHHmmss");
    const QDateTime morning(named.date(), QTime(7, 0));
    // A stamp at 07:30:00 is 1800 s after its morning, so the alert is taken 3600 - 1800 = 1800 s
    // ago; a stamp at 07:00:00 gives an hour ago.
    Alert alert = alertTakenAt(QDateTime::currentDateTime().addSecs(-3600 + morning.secsTo(named)));
    alert.stamp = stamp;
    return alert;
}

Alert NotifyFixture::alertTakenAt(const QDateTime& time) const
{
    Alert alert;
    alert.time = time;
    // The same format that alert() parses stamps with.
    alert.stamp = time.toString("yyyyMMddHHmmss");
    alert.page = "https://earnings.example/今日?site=1";
    alert.watch = "联盟计划";
    alert.figures = {{QString(), 1000.5, QString()}, {QString(), 12, QString()}};
    alert.changed = true;
    alert.picture = m_picture;
    return alert;
}

Alert NotifyFixture::alertAt(qint64 ms) const
{
    return alertTakenAt(QDateTime::fromMSecsSinceEpoch(ms));
}

// The channel's first field takes the address (ntfy's server), its second the secret (a robot's signing
// secret, ntfy's topic).
void NotifyFixture::configure(Channel channel, const QString& address, const QString& secret)
{
    const QList<ChannelField>& fields = channelSpec(channel).fields;
    // Only the first two fields are set; a channel with a single field takes the address only.
    for (qsizetype i = 0; i < qMin<qsizetype>(fields.size(), 2); ++i) {
        const QString text = i == 0 ? address : secret;
        // Secret fields go to the store, which exists only once initTestCase has made it.
        if (fields[i].secret())
            m_secrets->setValue(fields[i].name, text);
        else
            fields[i].storeOption(text);
    }
}

std::unique_ptr<Notifier> NotifyFixture::notifier(NotifyTiming timing, const QString& pictures)
{
    // An empty pictures argument means the fixture's captures folder.
    return std::make_unique<Notifier>(queuePath(), pictures.isEmpty() ? m_captures : pictures, *m_secrets,
                                      timing);
}

} // namespace korvane::test
