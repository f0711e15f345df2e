#pragma once

#include "notify/Alert.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace korvane {

// The places an alert can go, each off until the user configures it.
enum class Channel { WeCom, DingTalk, Feishu, Ntfy, Webhook, Email };
inline const QList<Channel> AllChannels{Channel::WeCom, Channel::DingTalk, Channel::Feishu,
                                        Channel::Ntfy,  Channel::Webhook,  Channel::Email};

// The channel's name in the queue file and the secret store; its caption in 设置.
QString channelId(Channel channel);
QString channelCaption(Channel channel);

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

    // Enough is filled in to send.
    bool configured(Channel channel) const;
};

// An empty text when address is an http or https address with a host name; the reason in Chinese
// otherwise.
QString addressProblem(const QString& address);
// The same for a team chat's robot, whose address carries its key: https only, but for this machine's
// own loopback, where nothing crosses a network.
QString robotAddressProblem(const QString& address);
// A warning in Chinese when address sends in clear text over a network (http:// to another machine);
// empty otherwise.
QString clearTextWarning(const QString& address);
// The same for a mail server's host name.
QString hostProblem(const QString& host);
// The same for its port, which a hand-written settings file may hold out of range.
QString portProblem(int port);

// One HTTP request of a send: a channel sends one or two.
struct HttpSend
{
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The most a channel's message text may hold, in bytes of UTF-8, by its service's documented limits:
// WeCom's markdown content 4,096 bytes; Feishu's whole request 20 KB (the text's JSON escaping at most
// doubles it); ntfy's message 4,096 bytes, and with a picture the text travels in a header, kept small;
// DingTalk documents no figure and gets WeCom's. Mail has no such limit, only good sense.
int messageLimitBytes(Channel channel, bool withPicture);
// WeCom takes pictures up to 2 MB (before base64); a larger one is left out.
constexpr qsizetype WeComPictureLimitBytes = 2 * 1024 * 1024;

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

} // namespace korvane
