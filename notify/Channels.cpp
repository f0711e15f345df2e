/*
 * Describes each notification channel, turns alerts into its HTTP requests and judges the answers.
 * buildChannelSpecs makes one ChannelSpec per channel, in Channel's order. Each spec holds its
 * message and picture limits, a sends function, a reply reader, busy codes and the fields it reads
 * from the settings or the secret store, and channelSpec returns it by enum index. httpSends reads
 * the newest alert's picture, sizes the text to the channel's limit through alertText and calls
 * the spec's sends. judgeAnswer then classes the HTTP reply as delivered, to retry or refused.
 */
#include "notify/Channels.h"

#include "core/AlertRules.h"
#include "notify/ChannelSettings.h"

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
    // Only the newest alert's picture is sent. A missing path or an unreadable file gives an empty
    // array, and the message then goes without a picture.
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
    // The picture's local path is never sent. With withPicture, the file's bytes go as base64, or
    // null when the file cannot be read.
    object.remove(QLatin1String("picture"));
    if (withPicture) {
        const QByteArray picture = pictureOf({alert});
        object.insert(QLatin1String("picture"),
                      picture.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(picture.toBase64())));
    }
    return object;
}

} // namespace

bool ChannelConfig::configured(Channel channel) const
{
    return channelSpec(channel).configured(*this);
}

Expected<> validAddress(const QString& address)
{
    // The checks run in order on the trimmed text and return the first failure: empty, unparsable
    // in strict mode, not http or https, then no host.
    if (address.trimmed().isEmpty())
        return Failure{QStringLiteral("未填写地址")};
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return Failure{QStringLiteral("地址无效")};
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return Failure{QStringLiteral("地址须以 http:// 或 https:// 开头")};
    if (url.host().isEmpty())
        return Failure{QStringLiteral("地址中没有主机名")};
    return Done{};
}

namespace {
bool onLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}
} // namespace

Expected<> validRobotAddress(const QString& address)
{
    if (const Expected<> valid = validAddress(address); !valid)
        return valid;
    const QUrl url(address.trimmed());
    // A robot address carries its key, so plain http is refused unless it points at this machine.
    if (url.scheme() != QLatin1String("https") && !onLoopback(url))
        return Failure{QStringLiteral("机器人地址带有密钥，须以 https:// 开头")};
    return Done{};
}

QString clearTextWarning(const QString& address)
{
    const QUrl url(address.trimmed());
    // An invalid address, an https one or a loopback one gets no warning; only a valid http
    // address to another host does.
    if (!validAddress(address) || url.scheme() != QLatin1String("http") || onLoopback(url))
        return {};
    return QStringLiteral("注意：http:// 不加密，提醒和令牌以明文经过网络，建议改用 https://");
}

Expected<> validHost(const QString& host)
{
    if (host.trimmed().isEmpty())
        return Failure{QStringLiteral("未填写服务器")};
    const QUrl url(QStringLiteral("smtp://") + host.trimmed(), QUrl::StrictMode);
    // QUrl lowercases the host, so comparing it with the lowered input rejects anything QUrl
    // altered or split off: "mail.host:25" yields host "mail.host" and fails, and "mail.host/x"
    // fails on its path.
    if (!url.isValid() || url.host() != host.trimmed().toLower() || !url.path().isEmpty())
        return Failure{QStringLiteral("服务器名无效")};
    return Done{};
}

Expected<> validPort(int port)
{
    if (port > 0 && port < 65536)
        return Done{};
    return Failure{QStringLiteral("端口应为 1 到 65535")};
}

Expected<> validQuietHours(const QString& text)
{
    // An empty text means no quiet hours and passes. A failure quotes at most 40 characters of
    // what was typed.
    if (text.trimmed().isEmpty() || readHours(text))
        return Done{};
    return Failure{QStringLiteral("免打扰时段“%1”写得不对，应写作“开始-结束”，如 23:00-08:00")
                       .arg(text.trimmed().left(40))};
}

QByteArray dingTalkSignature(qint64 timestampMs, const QString& secret)
{
    // Computes an HMAC-SHA256 over "<timestamp in ms>\n<secret>", keyed with the secret itself and
    // encoded in base64. The same timestamp must go into the query beside the signature.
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
    // Every UTF-8 byte must be printable ASCII. Any non-ASCII byte, or a control such as a
    // newline, turns the whole text into one MIME encoded word: =?UTF-8?B? followed by its base64
    // and ?=.
    for (char c : utf8)
        plain = plain && c >= 0x20 && c < 0x7f;
    return plain ? utf8 : "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

int messageLimitBytes(Channel channel, bool withPicture)
{
    const ChannelSpec& channelTraits = channelSpec(channel);
    return withPicture ? channelTraits.messageLimitWithPictureBytes : channelTraits.messageLimitBytes;
}

QByteArray webhookPayload(const QList<Alert>& alerts, int dropped)
{
    // Needs at least one alert, since it reads last(). The newest alert goes whole with its
    // picture, the others go in earlier without pictures, and earlier is left out for a single
    // alert.
    QJsonObject payload = alertObject(alerts.last(), true);
    payload.insert(QLatin1String("dropped"), dropped);
    QJsonArray earlier;
    for (int i = 0; i + 1 < alerts.size(); ++i)
        earlier.append(alertObject(alerts[i], false));
    if (!earlier.isEmpty())
        payload.insert(QLatin1String("earlier"), earlier);
    return jsonBody(payload);
}

QList<HttpSend> httpSends(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                          int dropped, qint64 nowMs)
{
    const ChannelSpec& channelTraits = channelSpec(channel);
    // A spec without a sends function, such as e-mail's, gets no HTTP requests here.
    if (!channelTraits.sends)
        return {};
    QByteArray picture = pictureOf(alerts);
    // A negative pictureLimitBytes means no limit. A picture over the limit is dropped, and the
    // message goes without it under the no-picture text limit.
    if (channelTraits.pictureLimitBytes >= 0 && picture.size() > channelTraits.pictureLimitBytes)
        picture.clear();
    // The text function captures alerts, dropped and picture by reference, so it may only be
    // called while this call runs.
    return channelTraits.sends({config, alerts, dropped, nowMs, picture, [&](TextStyle style) {
                                    return alertText(alerts, dropped, style,
                                                     messageLimitBytes(channel, !picture.isEmpty()));
                                }});
}

qint64 retryAfterMs(const QByteArray& header, qint64 nowMs)
{
    const QByteArray value = header.trimmed();
    // An empty header gives -1, meaning no hint, as does a date that cannot be parsed.
    if (value.isEmpty())
        return -1;
    // Digits only means a count of seconds: "120" gives 120000 ms, capped at LongestRetryAfterMs.
    // Anything else is tried as an HTTP date.
    if (std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Bounded before it is multiplied: a number of any length, even past 64 bits, means "a long time".
        bool fits = false;
        const qint64 seconds = value.toLongLong(&fits);
        return fits ? qMin(seconds, LongestRetryAfterMs / 1000) * 1000 : LongestRetryAfterMs;
    }
    // The " GMT" suffix is removed and the rest parsed in the C locale, then read as UTC. A date
    // already past gives 0, and one too far ahead gives LongestRetryAfterMs.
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
    // A network error with no status means no answer came back, and the send is retried.
    if (!reply.networkError.isEmpty() && status == 0)
        return {SendAnswer::Retry, QStringLiteral("未能送达：%1").arg(reply.networkError)};
    const QString shortBody = QString::fromUtf8(reply.body.left(200)).simplified();
    const QString said = QStringLiteral("服务器回答 HTTP %1 %2").arg(status).arg(shortBody).trimmed();
    if (status >= 300 && status <= 399) {
        // Never followed: it would carry the alert, picture and key to an address nobody configured.
        const QString target = reply.location.host().isEmpty() ? QStringLiteral("另一地址") : reply.location.host();
        // A redirect is retried rather than refused, and the message names only the target's host.
        return {SendAnswer::Retry,
                QStringLiteral("未能送达：服务器要求转到 %1（HTTP %2），不跟随转向，请检查地址").arg(target).arg(status)};
    }
    // 408, 429, 5xx and anything below 200 are retried. Only 429 reads Retry-After; every other
    // retry passes -1.
    if (status == 408 || status == 429 || status >= 500 || status < 200)
        return {SendAnswer::Retry, QStringLiteral("未能送达：") + said,
                status == 429 ? retryAfterMs(reply.retryAfter, nowMs) : -1};
    // The remaining 4xx statuses are refusals and are not retried.
    if (status >= 400)
        return {SendAnswer::Refused, QStringLiteral("被拒收：") + said};
    // The robots answer HTTP 200 and tell a refusal in the body.
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    const ChannelSpec& channelTraits = channelSpec(channel);
    // Channels without robotReply (ntfy, the JSON webhook) get a default-built RobotReply.
    const RobotReply robot = channelTraits.robotReply ? channelTraits.robotReply(answer) : RobotReply();
    // A missing errcode reads as -1, which WeCom's and DingTalk's busyCodes hold, so an HTTP 200
    // without that field is retried. Feishu's missing code is also -1, but it is not in Feishu's
    // list, so that answer is refused.
    if (robot.code != 0) {
        const QString refusal =
            QStringLiteral("机器人拒绝（错误码 %1 %2）").arg(robot.code).arg(robot.message).trimmed();
        if (channelTraits.busyCodes.contains(robot.code))
            return {SendAnswer::Retry, QStringLiteral("未能送达：") + refusal};
        return {SendAnswer::Refused, QStringLiteral("被拒收：") + refusal};
    }
    return {SendAnswer::Delivered, QStringLiteral("已送达（HTTP %1）").arg(status)};
}

namespace {

QList<HttpSend> weComSends(const Outgoing& out)
{
    const QUrl url(out.config.address.trimmed());
    QList<HttpSend> sends{
        jsonSend(url, {{QStringLiteral("msgtype"), QStringLiteral("markdown")},
                       {QStringLiteral("markdown"),
                        QJsonObject{{QStringLiteral("content"), out.text(TextStyle::ChatMarkdown)}}}})};
    // The picture goes as a second request after the text, carrying its base64 and its MD5 in hex.
    if (!out.picture.isEmpty()) {
        const QByteArray md5 = QCryptographicHash::hash(out.picture, QCryptographicHash::Md5).toHex();
        sends.append(jsonSend(
            url, {{QStringLiteral("msgtype"), QStringLiteral("image")},
                  {QStringLiteral("image"),
                   QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(out.picture.toBase64())},
                               {QStringLiteral("md5"), QString::fromLatin1(md5)}}}}));
    }
    return sends;
}

QList<HttpSend> dingTalkSends(const Outgoing& out)
{
    const QString address = out.config.address.trimmed();
    const QString secret = out.config.secret.trimmed();
    QUrl url(address);
    // Without a secret the address is used as it stands. With one, the millisecond timestamp and
    // its signature are added to the query.
    if (!secret.isEmpty())
        url = withQuery(
            address, {{QStringLiteral("timestamp"), QString::number(out.nowMs)},
                      {QStringLiteral("sign"), QString::fromLatin1(dingTalkSignature(out.nowMs, secret))}});
    return {jsonSend(url, {{QStringLiteral("msgtype"), QStringLiteral("markdown")},
                           {QStringLiteral("markdown"),
                            QJsonObject{{QStringLiteral("title"), alertTitle(out.alerts)},
                                        {QStringLiteral("text"), out.text(TextStyle::ChatMarkdown)}}}})};
}

QList<HttpSend> feishuSends(const Outgoing& out)
{
    const QString secret = out.config.secret.trimmed();
    QJsonObject body{
        {QStringLiteral("msg_type"), QStringLiteral("text")},
        {QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), out.text(TextStyle::ChatPlain)}}}};
    if (!secret.isEmpty()) {
        // Feishu takes the timestamp in seconds, written as a string in the body rather than the
        // query.
        const qint64 seconds = out.nowMs / 1000;
        body.insert(QLatin1String("timestamp"), QString::number(seconds));
        body.insert(QLatin1String("sign"), QString::fromLatin1(feishuSignature(seconds, secret)));
    }
    return {jsonSend(QUrl(out.config.address.trimmed()), body)};
}

QList<HttpSend> ntfySends(const Outgoing& out)
{
    HttpSend send;
    send.method = "PUT";
    QUrl url(out.config.address.trimmed());
    const QString topic = out.config.topic.trimmed();
    url.setPath(url.path() + (url.path().endsWith(u'/') ? QString() : QStringLiteral("/")) + topic);
    send.url = url;
    // The title goes through encodedHeader because a header cannot carry raw Chinese text.
    send.headers = {{QByteArrayLiteral("Title"), encodedHeader(alertTitle(out.alerts))}};
    if (!out.config.token.trimmed().isEmpty())
        send.headers.append(qMakePair(QByteArray("Authorization"),
                                      QByteArray("Bearer " + out.config.token.trimmed().toUtf8())));
    // Without a picture the text is the body. With one, the body is the JPEG and the text rides in
    // the Message header, which is why its limit is lower.
    if (out.picture.isEmpty()) {
        send.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
        send.body = out.text(TextStyle::Plain).toUtf8();
    } else {
        send.headers.append(qMakePair(QByteArray("Message"), encodedHeader(out.text(TextStyle::Plain))));
        send.headers.append(
            qMakePair(QByteArray("Filename"), QByteArray(out.alerts.last().stamp.toLatin1() + ".jpg")));
        send.body = out.picture;
    }
    return {send};
}

QList<HttpSend> webhookSends(const Outgoing& out)
{
    HttpSend send;
    send.url = QUrl(out.config.address.trimmed());
    send.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    send.body = webhookPayload(out.alerts, out.dropped);
    return {send};
}

RobotReply errcodeReply(const QJsonObject& answer)
{
    // A missing errcode gives -1, and a missing errmsg gives an empty message.
    return {answer.value(QLatin1String("errcode")).toInt(-1),
            answer.value(QLatin1String("errmsg")).toString()};
}

RobotReply feishuReply(const QJsonObject& answer)
{
    // Feishu answers in one of two shapes, code/msg or StatusCode/StatusMessage; with neither, the
    // code is -1.
    if (answer.contains(QLatin1String("code")))
        return {answer.value(QLatin1String("code")).toInt(-1), answer.value(QLatin1String("msg")).toString()};
    return {answer.value(QLatin1String("StatusCode")).toInt(-1),
            answer.value(QLatin1String("StatusMessage")).toString()};
}

bool robotConfigured(const ChannelConfig& config)
{
    // Only the robot address decides this; an optional secret has no effect on it.
    return validRobotAddress(config.address).ok();
}

// The checks of a typed text; an empty field is always kept, as it turns the channel off.
Expected<> anyText(const QString&)
{
    return Done{};
}

Expected<> addressField(const QString& text)
{
    return text.trimmed().isEmpty() ? Expected<>(Done{}) : validAddress(text);
}

Expected<> robotAddressField(const QString& text)
{
    return text.trimmed().isEmpty() ? Expected<>(Done{}) : validRobotAddress(text);
}

Expected<> hostField(const QString& text)
{
    return text.trimmed().isEmpty() ? Expected<>(Done{}) : validHost(text);
}

Expected<> portField(const QString& text)
{
    // A non-numeric text reads as 0 and fails the port check.
    return validPort(text.toInt());
}

// The hours a channel keeps quiet, in the settings file as notify/<id>/quietHours.
ChannelField quietHoursField(const QString& id)
{
    // The key is per channel, such as "notify/wecom/quietHours". It is captured by value, so the
    // lambdas own their copy.
    const QByteArray key = "notify/" + id.toLatin1() + "/quietHours";
    ChannelField field;
    field.kind = ChannelField::Kind::Option;
    field.caption = QStringLiteral("免打扰时段（可选）");
    field.placeholder = QStringLiteral("如 23:00-08:00：其间只发网页出错，其余在结束时汇总为一条");
    field.name = QString::fromLatin1(key);
    field.readOption = [key] { return Settings::instance().value(SettingKey<QString>{key.constData(), {}}); };
    field.storeOption = [key](const QString& text) {
        Settings::instance().setValue(SettingKey<QString>{key.constData(), {}}, text.trimmed());
    };
    field.check = validQuietHours;
    field.fill = [](ChannelConfig& config, const QString& text) { config.quietHours = text; };
    return field;
}

std::function<void(ChannelConfig&, const QString&)> into(QString ChannelConfig::*member)
{
    // Builds a fill that writes the text into the given ChannelConfig member.
    return [member](ChannelConfig& config, const QString& text) { config.*member = text; };
}

ChannelField secretField(const QString& caption, const QString& name, QString ChannelConfig::*member,
                         std::function<Expected<>(const QString&)> check = anyText)
{
    // A secret field has no readOption, so keptText reads it from the store only.
    ChannelField field;
    field.kind = ChannelField::Kind::Secret;
    field.caption = caption;
    field.name = name;
    field.check = std::move(check);
    field.fill = into(member);
    return field;
}

template <typename T> std::function<QString()> optionText(const SettingKey<T>& option)
{
    // Captures option by reference, so the SettingKey must outlive the returned function. A
    // non-string value reads as its QVariant text, so a port of 25 reads as "25".
    return [&option] { return QVariant::fromValue(Settings::instance().value(option)).toString(); };
}

ChannelField optionField(const QString& caption, const SettingKey<QString>& option,
                         std::function<void(ChannelConfig&, const QString&)> fill,
                         std::function<Expected<>(const QString&)> check = anyText)
{
    ChannelField field;
    field.kind = ChannelField::Kind::Option;
    field.caption = caption;
    field.name = QString::fromLatin1(option.key);
    field.readOption = optionText(option);
    // Stores the text trimmed. This lambda also captures option by reference.
    field.storeOption = [&option](const QString& text) {
        Settings::instance().setValue(option, text.trimmed());
    };
    field.check = std::move(check);
    field.fill = std::move(fill);
    return field;
}

ChannelSpec namedSpec(Channel channel, const QString& id, const QString& caption)
{
    ChannelSpec channelTraits;
    channelTraits.channel = channel;
    channelTraits.id = id;
    channelTraits.caption = caption;
    return channelTraits;
}

QList<ChannelSpec> buildChannelSpecs()
{
    ChannelSpec weCom =
        namedSpec(Channel::WeCom, QStringLiteral("wecom"), QStringLiteral("企业微信群机器人"));
    // WeCom's markdown content holds 4,096 bytes; it takes pictures up to 2 MB.
    weCom.messageLimitBytes = weCom.messageLimitWithPictureBytes = 4096;
    weCom.pictureLimitBytes = 2 * 1024 * 1024;
    weCom.configured = robotConfigured;
    weCom.sends = weComSends;
    weCom.robotReply = errcodeReply;
    // judgeAnswer retries robot codes in busyCodes; any other non-zero code is a refusal.
    weCom.busyCodes = {-1, 45009, 45033};
    weCom.fields = {secretField(QStringLiteral("网络钩子地址"), SecretName::WeComAddress,
                                &ChannelConfig::address, robotAddressField)};

    ChannelSpec dingTalk =
        namedSpec(Channel::DingTalk, QStringLiteral("dingtalk"), QStringLiteral("钉钉自定义机器人"));
    // DingTalk documents no limit and gets WeCom's.
    dingTalk.messageLimitBytes = dingTalk.messageLimitWithPictureBytes = 4096;
    dingTalk.configured = robotConfigured;
    dingTalk.sends = dingTalkSends;
    dingTalk.robotReply = errcodeReply;
    dingTalk.busyCodes = {-1, 130101, 410100};
    dingTalk.fields = {
        secretField(QStringLiteral("网络钩子地址"), SecretName::DingTalkAddress, &ChannelConfig::address,
                    robotAddressField),
        secretField(QStringLiteral("加签密钥（可选）"), SecretName::DingTalkSecret, &ChannelConfig::secret)};

    ChannelSpec feishu =
        namedSpec(Channel::Feishu, QStringLiteral("feishu"), QStringLiteral("飞书自定义机器人"));
    // Feishu's whole request holds 20 KB, and the text's JSON escaping at most doubles it.
    feishu.messageLimitBytes = feishu.messageLimitWithPictureBytes = 8 * 1024;
    feishu.configured = robotConfigured;
    feishu.sends = feishuSends;
    feishu.robotReply = feishuReply;
    feishu.busyCodes = {11232, 99991400};
    feishu.fields = {
        secretField(QStringLiteral("网络钩子地址"), SecretName::FeishuAddress, &ChannelConfig::address,
                    robotAddressField),
        secretField(QStringLiteral("签名密钥（可选）"), SecretName::FeishuSecret, &ChannelConfig::secret)};

    ChannelSpec ntfy = namedSpec(Channel::Ntfy, QStringLiteral("ntfy"), QStringLiteral("ntfy"));
    // ntfy's message holds 4,096 bytes; with a picture the text goes in the Message header, base64
    // encoded: about 2 KB of header.
    ntfy.messageLimitBytes = 4096;
    // 1536 bytes encode to 2048 in base64, which keeps the Message header near the 2 KB the
    // comment above allows.
    ntfy.messageLimitWithPictureBytes = 1536;
    ntfy.clearTextAllowed = true;
    ntfy.configured = [](const ChannelConfig& config) {
        // ntfy needs a topic as well as a valid server address; the token is optional.
        return validAddress(config.address).ok() && !config.topic.trimmed().isEmpty();
    };
    ntfy.sends = ntfySends;
    ntfy.fields = {
        optionField(QStringLiteral("服务器地址"), Option::NotifyNtfyServer, into(&ChannelConfig::address),
                    addressField),
        secretField(QStringLiteral("主题"), SecretName::NtfyTopic, &ChannelConfig::topic),
        secretField(QStringLiteral("访问令牌（可选）"), SecretName::NtfyToken, &ChannelConfig::token)};

    ChannelSpec webhook =
        namedSpec(Channel::Webhook, QStringLiteral("webhook"), QStringLiteral("JSON 网络钩子"));
    webhook.clearTextAllowed = true;
    webhook.configured = [](const ChannelConfig& config) { return validAddress(config.address).ok(); };
    webhook.sends = webhookSends;
    ChannelField webhookAddress = secretField(QStringLiteral("地址"), SecretName::WebhookAddress,
                                              &ChannelConfig::address, addressField);
    // The address that an earlier version kept in the settings file counts until it has moved.
    webhookAddress.readOption = optionText(Option::NotifyWebhook);
    webhook.fields = {webhookAddress};

    // Mail has no limit of its service's, only good sense.
    ChannelSpec email = namedSpec(Channel::Email, QStringLiteral("email"), QStringLiteral("电子邮件"));
    email.configured = [](const ChannelConfig& config) {
        // Mail needs a valid host and port, a sender and at least one recipient; the user and
        // password are optional.
        return validHost(config.host).ok() && validPort(config.port).ok() && !config.sender.isEmpty() &&
               !config.recipients.isEmpty();
    };
    ChannelField port;
    port.caption = QStringLiteral("端口");
    port.name = QString::fromLatin1(Option::NotifySmtpPort.key);
    port.readOption = optionText(Option::NotifySmtpPort);
    port.storeOption = [](const QString& text) {
        // The port is stored as a number; text that is not a number stores 0.
        Settings::instance().setValue(Option::NotifySmtpPort, text.toInt());
    };
    port.check = portField;
    port.fill = [](ChannelConfig& config, const QString& text) { config.port = text.toInt(); };
    ChannelField security;
    security.kind = ChannelField::Kind::Security;
    security.caption = QStringLiteral("加密");
    security.name = QString::fromLatin1(Option::NotifySmtpTls.key);
    security.readOption = optionText(Option::NotifySmtpTls);
    security.storeOption = [](const QString& text) {
        // Only the exact text "true" turns implicit TLS on; anything else stores false.
        Settings::instance().setValue(Option::NotifySmtpTls, text == QLatin1String("true"));
    };
    security.check = anyText;
    security.fill = [](ChannelConfig& config, const QString& text) {
        config.implicitTls = text == QLatin1String("true");
    };
    ChannelField caFile = optionField(QString(), Option::NotifySmtpCaFile, into(&ChannelConfig::caFile));
    caFile.kind = ChannelField::Kind::FileOnly;
    email.fields = {
        optionField(QStringLiteral("SMTP 服务器"), Option::NotifySmtpHost, into(&ChannelConfig::host),
                    hostField),
        port,
        security,
        optionField(QStringLiteral("用户名"), Option::NotifySmtpUser, into(&ChannelConfig::user)),
        secretField(QStringLiteral("密码"), SecretName::MailPassword, &ChannelConfig::password),
        optionField(QStringLiteral("发件人"), Option::NotifySmtpSender, into(&ChannelConfig::sender)),
        optionField(QStringLiteral("收件人（逗号分隔）"), Option::NotifySmtpRecipients,
                    [](ChannelConfig& config, const QString& text) {
                        // Recipients are split on commas and trimmed, and empty entries are
                        // dropped: "a, ,b" gives two recipients.
                        for (const QString& recipient : text.split(u','))
                            if (!recipient.trimmed().isEmpty())
                                config.recipients.append(recipient.trimmed());
                    }),
        caFile};

    // This order must match Channel's values, since channelSpec indexes the list by the enum.
    QList<ChannelSpec> channels{weCom, dingTalk, feishu, ntfy, webhook, email};
    for (ChannelSpec& channelTraits : channels)
        channelTraits.fields.append(quietHoursField(channelTraits.id));
    return channels;
}

} // namespace

QStringList ChannelSpec::secretNames() const
{
    QStringList names;
    for (const ChannelField& field : fields)
        if (field.secret())
            names.append(field.name);
    return names;
}

const QList<ChannelSpec>& channelSpecs()
{
    // Built on first use: the secrets' names it holds are constants of other files.
    static const QList<ChannelSpec> specs = buildChannelSpecs();
    return specs;
}

const ChannelSpec& channelSpec(Channel channel)
{
    // Indexes the list by the enum's integer value, so the value must lie within the list.
    return channelSpecs()[qsizetype(channel)];
}

} // namespace korvane
