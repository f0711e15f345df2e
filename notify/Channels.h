#pragma once

#include "core/Expected.h"
#include "core/Settings.h"
#include "notify/Alert.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace korvane {

// The places an alert can go, each off until the user configures it.
enum class Channel { WeCom, DingTalk, Feishu, Ntfy, Webhook, Email };
inline const QList<Channel> AllChannels{Channel::WeCom, Channel::DingTalk, Channel::Feishu,
                                        Channel::Ntfy,  Channel::Webhook,  Channel::Email};

// What a channel needs to send. Which fields count depends on the channel: the robots' webhook address
// and signing secret, ntfy's server and topic, the plain webhook's address, the mail server's fields.
struct ChannelConfig
{
    QString address;
    QString secret;
    QString topic;
    // ntfy's access token, sent as "Authorization: Bearer"; empty for an open topic.
    QString token;
    // E-mail over SMTP.
    QString host;
    int port = 0;
    bool implicitTls = false; // TLS from the first byte; otherwise STARTTLS, which is required
    QString user;
    QString password;
    QString sender;
    QStringList recipients;
    // Certificates trusted for the mail server; empty for the system's.
    QString caFile;
    // The hours the channel sends nothing but page problems, "23:00-08:00" as written; empty for none.
    QString quietHours;

    // Enough is filled in to send.
    bool configured(Channel channel) const;
};

// Whether address is an http or https address with a host name; else why not.
Expected<> validAddress(const QString& address);
// The same for a team chat's robot, whose address carries its key: https only, but for this machine's
// own loopback, where nothing crosses a network.
Expected<> validRobotAddress(const QString& address);
// A warning in Chinese when address sends in clear text over a network (http:// to another machine);
// empty otherwise.
QString clearTextWarning(const QString& address);
// The same for a mail server's host name.
Expected<> validHost(const QString& host);
// The same for its port, which a hand-written settings file may hold out of range.
Expected<> validPort(int port);
// The same for quiet hours as written ("23:00-08:00"); empty hours are none, and valid.
Expected<> validQuietHours(const QString& text);

// One HTTP request of a send: a channel sends one or two.
struct HttpSend
{
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The most a channel's message text may hold, in bytes of UTF-8 (see its ChannelSpec).
int messageLimitBytes(Channel channel, bool withPicture);

// The requests that deliver alerts (merged ones first to last) to an HTTP channel; dropped is the count
// of alerts given up on since the last message. nowMs is the time the signatures carry. The first request
// holds the text; the picture of the last alert goes with it or, for WeCom, in a second request.
QList<HttpSend> httpSends(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                          int dropped, qint64 nowMs);

// The plain webhook's body for the alerts: the last one's fields, the earlier merged ones under
// "earlier" without their pictures, and "dropped", the count of alerts given up on before them.
QByteArray webhookPayload(const QList<Alert>& alerts, int dropped);

// The signatures the robots' documentation asks for, base64 text.
QByteArray dingTalkSignature(qint64 timestampMs, const QString& secret);
QByteArray feishuSignature(qint64 timestampSeconds, const QString& secret);

// A header value that may hold any text (RFC 2047 encoded word when it is not plain ASCII).
QByteArray encodedHeader(const QString& text);

// What a server answered, judged for the channel: delivered; worth another try later (the server is down
// or busy, a redirect we do not follow); or refused for good (a wrong key, a message the service will
// never take), when trying again only repeats the refusal.
struct SendAnswer
{
    enum Outcome { Delivered, Retry, Refused };
    Outcome outcome = Retry;
    QString text; // Chinese, for 设置
    // How long the server asked us to wait (429 with Retry-After); -1 when it did not say.
    qint64 retryAfterMs = -1;

    bool delivered() const { return outcome == Delivered; }
};
// The exchange as it ended: networkError is empty when it completed, and status is the HTTP status then.
struct HttpAnswer
{
    QString networkError;
    int status = 0;
    QByteArray body;
    QByteArray retryAfter; // the Retry-After header
    QUrl location;         // where a redirect pointed
};
SendAnswer judgeAnswer(Channel channel, const HttpAnswer& answer, qint64 nowMs);
// The longest a server may make a channel wait: a day, as long as the queue keeps an alert.
constexpr qint64 LongestRetryAfterMs = 24 * 60 * 60 * 1000;
// A Retry-After header in milliseconds from nowMs (seconds, or an HTTP date), at most LongestRetryAfterMs;
// -1 when it says nothing readable.
qint64 retryAfterMs(const QByteArray& header, qint64 nowMs);

// What a channel's payload builder is handed.
struct Outgoing
{
    const ChannelConfig& config;
    const QList<Alert>& alerts;
    int dropped = 0;
    // The time the signatures carry.
    qint64 nowMs = 0;
    // The last alert's picture; empty when it has none, it is gone or it is larger than the channel takes.
    QByteArray picture;
    // The alerts' message in the style asked for, within the channel's limit.
    std::function<QString(TextStyle)> text;
};

// A robot's refusal, read from the body it answers with HTTP 200: code 0 when it took the message.
struct RobotReply
{
    int code = 0;
    QString message;
};

// One row of a channel's group in 设置, and where what it holds is kept.
struct ChannelField
{
    enum class Kind {
        Secret,   // in the secret store under name
        Option,   // in the settings file under name
        Security, // the mail server's STARTTLS or TLS, a choice rather than a text
        FileOnly, // in the settings file, set by hand there and not shown in 设置
    };
    Kind kind = Kind::Option;
    QString caption;
    // What an empty field shows of the form it takes.
    QString placeholder;
    // The secret's name or the option's key; the field's object name.
    QString name;
    // The option as text; for a secret, the settings file's copy an earlier version kept, or null.
    std::function<QString()> readOption;
    std::function<void(const QString&)> storeOption;
    // Whether a typed text can be kept; else why not.
    std::function<Expected<>(const QString&)> check;
    // Puts the kept text where the channel's configuration holds it.
    std::function<void(ChannelConfig&, const QString&)> fill;

    bool secret() const { return kind == Kind::Secret; }
    bool shown() const { return kind != Kind::FileOnly; }
};

// All that is known of one channel, from one table: channelSpecs().
struct ChannelSpec
{
    Channel channel = Channel::WeCom;
    // Its name in the queue file and the secret store.
    QString id;
    // Its caption in 设置 and in the problems it tells of.
    QString caption;
    // The most its message text may hold, in bytes of UTF-8, by its service's documented limits; with a
    // picture beside the text where that differs.
    int messageLimitBytes = 64 * 1024;
    int messageLimitWithPictureBytes = 64 * 1024;
    // The largest picture it takes (before base64); a larger one is left out. -1 for no limit.
    qsizetype pictureLimitBytes = -1;
    // An http:// address works, with a warning in 设置; the robots' addresses carry their keys and must
    // not.
    bool clearTextAllowed = false;
    // Enough is filled in to send.
    std::function<bool(const ChannelConfig&)> configured;
    // The requests that deliver the alerts; null for mail, which goes over SMTP.
    std::function<QList<HttpSend>(const Outgoing&)> sends;
    // Reads a robot's answer; null for a service whose HTTP status says all.
    std::function<RobotReply(const QJsonObject&)> robotReply;
    // The robot's codes that mean "busy, try later"; any other code that is not 0 refuses the message
    // itself (a wrong key or signature, a keyword missing, a message too long or malformed).
    QList<int> busyCodes;
    // Its rows in 设置, in order.
    QList<ChannelField> fields;

    QStringList secretNames() const;
};

// Every channel, in the order of AllChannels.
const QList<ChannelSpec>& channelSpecs();
const ChannelSpec& channelSpec(Channel channel);

} // namespace korvane
