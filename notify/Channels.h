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
// The same for a mail server's host name.
QString hostProblem(const QString& host);

// One HTTP request of a send: a channel sends one or two.
struct HttpSend
{
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The requests that deliver alerts (merged ones first to last) to an HTTP channel. nowMs is the time
// the signatures carry. The picture of the last alert goes where the channel takes pictures.
QList<HttpSend> httpSends(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                          qint64 nowMs);

// The plain webhook's body for the alerts: the last one's fields, the earlier merged ones under
// "earlier" without their pictures.
QByteArray webhookPayload(const QList<Alert>& alerts);

// The signatures the robots' documentation asks for, base64 text.
QByteArray dingTalkSignature(qint64 timestampMs, const QString& secret);
QByteArray feishuSignature(qint64 timestampSeconds, const QString& secret);

// A header value that may hold any text (RFC 2047 encoded word when it is not plain ASCII).
QByteArray encodedHeader(const QString& text);

// What a server answered, judged for the channel.
struct SendAnswer
{
    bool delivered = false;
    QString text; // Chinese, for 设置
};
// networkError is empty when the exchange completed; status is the HTTP status then.
SendAnswer judgeAnswer(Channel channel, const QString& networkError, int status, const QByteArray& body);

} // namespace korvane
