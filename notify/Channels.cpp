#include "notify/Channels.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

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
        return hostProblem(host).isEmpty() && port > 0 && !sender.isEmpty() && !recipients.isEmpty();
    default:
        return addressProblem(address).isEmpty();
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

QString hostProblem(const QString& host)
{
    if (host.trimmed().isEmpty())
        return QStringLiteral("未填写服务器");
    const QUrl url(QStringLiteral("smtp://") + host.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host() != host.trimmed().toLower() || !url.path().isEmpty())
        return QStringLiteral("服务器名无效");
    return {};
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

QByteArray webhookPayload(const QList<Alert>& alerts)
{
    QJsonObject payload = alertObject(alerts.last(), true);
    QJsonArray earlier;
    for (int i = 0; i + 1 < alerts.size(); ++i)
        earlier.append(alertObject(alerts[i], false));
    if (!earlier.isEmpty())
        payload.insert("earlier", earlier);
    return jsonBody(payload);
}

QList<HttpSend> httpSends(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                          qint64 nowMs)
{
    const QString address = config.address.trimmed();
    const QString secret = config.secret.trimmed();
    const QByteArray picture = pictureOf(alerts);
    switch (channel) {
    case Channel::WeCom: {
        QList<HttpSend> sends{
            jsonSend(QUrl(address), {{"msgtype", "markdown"},
                                     {"markdown", QJsonObject{{"content", alertText(alerts, true)}}}})};
        if (!picture.isEmpty()) {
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
                                                        {"text", alertText(alerts, true)}}}})};
    }
    case Channel::Feishu: {
        QJsonObject body{{"msg_type", "text"}, {"content", QJsonObject{{"text", alertText(alerts, false)}}}};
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
        if (picture.isEmpty()) {
            send.headers.append(
                qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
            send.body = alertText(alerts, false).toUtf8();
        } else {
            send.headers.append(
                qMakePair(QByteArray("Message"), QByteArray(encodedHeader(alertText(alerts, false)))));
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
        send.body = webhookPayload(alerts);
        return {send};
    }
    case Channel::Email:
        break;
    }
    return {};
}

SendAnswer judgeAnswer(Channel channel, const QString& networkError, int status, const QByteArray& body)
{
    if (!networkError.isEmpty() && status == 0)
        return {false, QStringLiteral("未能送达：%1").arg(networkError)};
    const QString shortBody = QString::fromUtf8(body.left(200)).simplified();
    if (status < 200 || status > 299)
        return {false,
                QStringLiteral("未能送达：服务器回答 HTTP %1 %2").arg(status).arg(shortBody).trimmed()};
    // The robots answer HTTP 200 and tell a refusal in the body.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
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
    if (code != 0)
        return {false,
                QStringLiteral("未能送达：机器人拒绝（错误码 %1 %2）").arg(code).arg(message).trimmed()};
    return {true, QStringLiteral("已送达（HTTP %1）").arg(status)};
}

} // namespace korvane
