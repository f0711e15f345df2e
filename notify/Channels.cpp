#include "notify/Channels.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <algorithm>

namespace korvane {

namespace {

QByteArray jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray pictureOf(const QList<Alert>& alerts)
{
    if (alerts.isEmpty() || alerts.last().picture.isEmpty())
        return {};
    QFile file(alerts.last().picture);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

HttpSend jsonSend(const QUrl& url, const QJsonObject& body)
{
    HttpSend send;
    send.url = url;
    send.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    send.body = jsonBody(body);
    return send;
}

QUrl withQuery(const QString& address, const QList<QPair<QString, QString>>& items)
{
    QUrl url(address);
    QUrlQuery query(url);
    for (const auto& item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    url.setQuery(query);
    return url;
}

QJsonObject alertObject(const Alert& alert, bool withPicture)
{
    QJsonObject object = alert.toJson();
    object.remove("picture");
    if (withPicture) {
        const QByteArray picture = pictureOf({alert});
        object.insert("picture",
                      picture.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(picture.toBase64())));
    }
    return object;
}

} // namespace

QString channelId(Channel channel)
{
    switch (channel) {
    case Channel::WeCom:
        return QStringLiteral("wecom");
    case Channel::DingTalk:
        return QStringLiteral("dingtalk");
    case Channel::Feishu:
        return QStringLiteral("feishu");
    case Channel::Ntfy:
        return QStringLiteral("ntfy");
    case Channel::Webhook:
        return QStringLiteral("webhook");
    case Channel::Email:
        return QStringLiteral("email");
    }
    return {};
}

QString channelCaption(Channel channel)
{
    switch (channel) {
    case Channel::WeCom:
        return QStringLiteral("企业微信群机器人");
    case Channel::DingTalk:
        return QStringLiteral("钉钉自定义机器人");
    case Channel::Feishu:
        return QStringLiteral("飞书自定义机器人");
    case Channel::Ntfy:
        return QStringLiteral("ntfy");
    case Channel::Webhook:
        return QStringLiteral("JSON 网络钩子");
    case Channel::Email:
        return QStringLiteral("电子邮件");
    }
    return {};
}

bool ChannelConfig::configured(Channel channel) const
{
    switch (channel) {
    case Channel::Ntfy:
        return addressProblem(address).isEmpty() && !topic.trimmed().isEmpty();
    case Channel::Email:
        return hostProblem(host).isEmpty() && portProblem(port).isEmpty() && !sender.isEmpty() &&
               !recipients.isEmpty();
    case Channel::Webhook:
        return addressProblem(address).isEmpty();
    default:
        return robotAddressProblem(address).isEmpty();
    }
}

QString addressProblem(const QString& address)
{
    if (address.trimmed().isEmpty())
        return QStringLiteral("未填写地址");
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("地址无效");
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return QStringLiteral("地址须以 http:// 或 https:// 开头");
    if (url.host().isEmpty())
        return QStringLiteral("地址中没有主机名");
    return {};
}

namespace {
bool onLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}
} // namespace

QString robotAddressProblem(const QString& address)
{
    const QString problem = addressProblem(address);
    if (!problem.isEmpty())
        return problem;
    const QUrl url(address.trimmed());
    if (url.scheme() != QLatin1String("https") && !onLoopback(url))
        return QStringLiteral("机器人地址带有密钥，须以 https:// 开头");
    return {};
}

QString clearTextWarning(const QString& address)
{
    const QUrl url(address.trimmed());
    if (!addressProblem(address).isEmpty() || url.scheme() != QLatin1String("http") || onLoopback(url))
        return {};
    return QStringLiteral("注意：http:// 不加密，提醒和令牌以明文经过网络，建议改用 https://");
}

QString hostProblem(const QString& host)
{
    if (host.trimmed().isEmpty())
        return QStringLiteral("未填写服务器");
    const QUrl url(QStringLiteral("smtp://") + host.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host() != host.trimmed().toLower() || !url.path().isEmpty())
        return QStringLiteral("服务器名无效");
    return {};
}

QString portProblem(int port)
{
    return port > 0 && port < 65536 ? QString() : QStringLiteral("端口应为 1 到 65535");
}

QByteArray dingTalkSignature(qint64 timestampMs, const QString& secret)
{
    const QByteArray toSign = QByteArray::number(timestampMs) + '\n' + secret.toUtf8();
    return QMessageAuthenticationCode::hash(toSign, secret.toUtf8(), QCryptographicHash::Sha256).toBase64();
}

QByteArray feishuSignature(qint64 timestampSeconds, const QString& secret)
{
    // Feishu signs an empty message with the timestamp and secret as the key.
    const QByteArray key = QByteArray::number(timestampSeconds) + '\n' + secret.toUtf8();
    return QMessageAuthenticationCode::hash(QByteArray(), key, QCryptographicHash::Sha256).toBase64();
}

QByteArray encodedHeader(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    bool plain = true;
    for (char c : utf8)
        plain = plain && c >= 0x20 && c < 0x7f;
    return plain ? utf8 : "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

int messageLimitBytes(Channel channel, bool withPicture)
{
    switch (channel) {
    case Channel::WeCom:
    case Channel::DingTalk:
        return 4096;
    case Channel::Feishu:
        return 8 * 1024;
    case Channel::Ntfy:
        // With a picture the text goes in the Message header, base64 encoded: about 2 KB of header.
        return withPicture ? 1536 : 4096;
    case Channel::Webhook:
    case Channel::Email:
        break;
    }
    return 64 * 1024;
}

QByteArray webhookPayload(const QList<Alert>& alerts, int dropped)
{
    QJsonObject payload = alertObject(alerts.last(), true);
    payload.insert("dropped", dropped);
    QJsonArray earlier;
    for (int i = 0; i + 1 < alerts.size(); ++i)
        earlier.append(alertObject(alerts[i], false));
    if (!earlier.isEmpty())
        payload.insert("earlier", earlier);
    return jsonBody(payload);
}

QList<HttpSend> httpSends(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                          int dropped, qint64 nowMs)
{
    const QString address = config.address.trimmed();
    const QString secret = config.secret.trimmed();
    const QByteArray picture = pictureOf(alerts);
    const auto text = [&](TextStyle style) {
        return alertText(alerts, dropped, style, messageLimitBytes(channel, !picture.isEmpty()));
    };
    switch (channel) {
    case Channel::WeCom: {
        QList<HttpSend> sends{jsonSend(QUrl(address), {{"msgtype", "markdown"},
                                                       {"markdown", QJsonObject{{"content", text(TextStyle::ChatMarkdown)}}}})};
        if (!picture.isEmpty() && picture.size() <= WeComPictureLimitBytes) {
            const QByteArray md5 = QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex();
            sends.append(jsonSend(QUrl(address),
                                  {{"msgtype", "image"},
                                   {"image", QJsonObject{{"base64", QString::fromLatin1(picture.toBase64())},
                                                         {"md5", QString::fromLatin1(md5)}}}}));
        }
        return sends;
    }
    case Channel::DingTalk: {
        QUrl url(address);
        if (!secret.isEmpty())
            url = withQuery(address, {{"timestamp", QString::number(nowMs)},
                                      {"sign", QString::fromLatin1(dingTalkSignature(nowMs, secret))}});
        return {jsonSend(url, {{"msgtype", "markdown"},
                               {"markdown", QJsonObject{{"title", alertTitle(alerts)},
                                                        {"text", text(TextStyle::ChatMarkdown)}}}})};
    }
    case Channel::Feishu: {
        QJsonObject body{{"msg_type", "text"}, {"content", QJsonObject{{"text", text(TextStyle::ChatPlain)}}}};
        if (!secret.isEmpty()) {
            const qint64 seconds = nowMs / 1000;
            body.insert("timestamp", QString::number(seconds));
            body.insert("sign", QString::fromLatin1(feishuSignature(seconds, secret)));
        }
        return {jsonSend(QUrl(address), body)};
    }
    case Channel::Ntfy: {
        HttpSend send;
        send.method = "PUT";
        QUrl url(address);
        url.setPath(url.path().endsWith('/') ? url.path() + config.topic.trimmed()
                                             : url.path() + '/' + config.topic.trimmed());
        send.url = url;
        send.headers = {{"Title", encodedHeader(alertTitle(alerts))}};
        if (!config.token.trimmed().isEmpty())
            send.headers.append(qMakePair(QByteArray("Authorization"),
                                          QByteArray("Bearer " + config.token.trimmed().toUtf8())));
        if (picture.isEmpty()) {
            send.headers.append(
                qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
            send.body = text(TextStyle::Plain).toUtf8();
        } else {
            send.headers.append(qMakePair(QByteArray("Message"), encodedHeader(text(TextStyle::Plain))));
            send.headers.append(
                qMakePair(QByteArray("Filename"), QByteArray(alerts.last().stamp.toLatin1() + ".jpg")));
            send.body = picture;
        }
        return {send};
    }
    case Channel::Webhook: {
        HttpSend send;
        send.url = QUrl(address);
        send.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        send.body = webhookPayload(alerts, dropped);
        return {send};
    }
    case Channel::Email:
        break;
    }
    return {};
}

namespace {

// The robots' codes that mean "busy, try later": system busy, and each one's rate limit. Any other code
// that is not 0 refuses the message itself (a wrong key or signature, a keyword missing, a message too
// long or malformed): it would be refused again.
bool robotBusy(Channel channel, int code)
{
    switch (channel) {
    case Channel::WeCom:
        return code == -1 || code == 45009 || code == 45033;
    case Channel::DingTalk:
        return code == -1 || code == 130101 || code == 410100;
    case Channel::Feishu:
        return code == 11232 || code == 99991400;
    default:
        return false;
    }
}

} // namespace

qint64 retryAfterMs(const QByteArray& header, qint64 nowMs)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty())
        return -1;
    if (std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Bounded before it is multiplied: a number of any length, even past 64 bits, means "a long time".
        bool fits = false;
        const qint64 seconds = value.toLongLong(&fits);
        return fits ? qMin(seconds, LongestRetryAfterMs / 1000) * 1000 : LongestRetryAfterMs;
    }
    const QDateTime date =
        QLocale::c().toDateTime(QString::fromLatin1(value).replace(QLatin1String(" GMT"), QString()),
                                QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid())
        return -1;
    QDateTime utc = date;
    utc.setTimeSpec(Qt::UTC);
    return qBound<qint64>(0, utc.toMSecsSinceEpoch() - nowMs, LongestRetryAfterMs);
}

SendAnswer judgeAnswer(Channel channel, const HttpAnswer& reply, qint64 nowMs)
{
    const int status = reply.status;
    if (!reply.networkError.isEmpty() && status == 0)
        return {SendAnswer::Retry, QStringLiteral("未能送达：%1").arg(reply.networkError)};
    const QString shortBody = QString::fromUtf8(reply.body.left(200)).simplified();
    const QString said = QStringLiteral("服务器回答 HTTP %1 %2").arg(status).arg(shortBody).trimmed();
    if (status >= 300 && status <= 399) {
        // Never followed: it would carry the alert, picture and key to an address nobody configured.
        const QString target = reply.location.host().isEmpty() ? QStringLiteral("另一地址") : reply.location.host();
        return {SendAnswer::Retry,
                QStringLiteral("未能送达：服务器要求转到 %1（HTTP %2），不跟随转向，请检查地址").arg(target).arg(status)};
    }
    if (status == 408 || status == 429 || status >= 500 || status < 200)
        return {SendAnswer::Retry, QStringLiteral("未能送达：") + said,
                status == 429 ? retryAfterMs(reply.retryAfter, nowMs) : -1};
    if (status >= 400)
        return {SendAnswer::Refused, QStringLiteral("被拒收：") + said};
    // The robots answer HTTP 200 and tell a refusal in the body.
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    int code = 0;
    QString message;
    if (channel == Channel::WeCom || channel == Channel::DingTalk) {
        code = answer.value("errcode").toInt(-1);
        message = answer.value("errmsg").toString();
    } else if (channel == Channel::Feishu) {
        code =
            answer.contains("code") ? answer.value("code").toInt(-1) : answer.value("StatusCode").toInt(-1);
        message = answer.contains("msg") ? answer.value("msg").toString()
                                         : answer.value("StatusMessage").toString();
    }
    if (code != 0) {
        const QString refusal = QStringLiteral("机器人拒绝（错误码 %1 %2）").arg(code).arg(message).trimmed();
        if (robotBusy(channel, code))
            return {SendAnswer::Retry, QStringLiteral("未能送达：") + refusal};
        return {SendAnswer::Refused, QStringLiteral("被拒收：") + refusal};
    }
    return {SendAnswer::Delivered, QStringLiteral("已送达（HTTP %1）").arg(status)};
}

} // namespace korvane
