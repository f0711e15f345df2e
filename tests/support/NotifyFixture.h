#pragma once

#include "notify/Alert.h"
#include "notify/Channels.h"
#include "notify/Notifier.h"
#include "notify/SecretStore.h"
#include "tests/support/HttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace korvane::test {

inline const QString Service = QStringLiteral("KorvaneTest");
inline const NotifyTiming Quick{1500, 300, 2000};

QJsonObject jsonOf(const QByteArray& body);
// The value at a slash-separated path of a JSON object.
QJsonValue at(QJsonObject object, const QString& path);
HttpResponse answer(const QByteArray& body, int status = 200);

// What the tests know of a channel that sends over HTTP, for their data rows and for reading what the
// loopback server received.
struct ChannelRow
{
    Channel channel;
    // Its name in the rows, and the form its message takes ("markdown", "text", or none).
    QString caption;
    QString form;
    // What its row of the payloads says of the payload.
    QString payload;
    QByteArray method;
    // The answer the service gives to a message it took.
    QByteArray okAnswer;
    // Where the message text is: a path in the first request's JSON, "header:" and a header's name, or
    // the whole body.
    QString text;
    // Where the picture is: a path in the last request's JSON, "body", or nowhere.
    QString picture;
    // Where the signature goes: "query", "body", or nowhere.
    QString signing;
    // The service's answer to a message it refuses for good, and what its row says of it.
    QString refusal;
    int refusedStatus;
    QByteArray refusedBody;

    // "WeCom markdown", "ntfy".
    QString name() const { return form.isEmpty() ? caption : caption + ' ' + form; }
    QString payloadRow() const { return payload.isEmpty() ? caption : caption + ": " + payload; }
};

// Every channel that sends over HTTP, in the order of 设置.
const QList<ChannelRow>& channelRows();
const ChannelRow& channelRow(Channel channel);

// The answer each service gives to a message it took.
QByteArray okAnswer(Channel channel);
// The text of a message as the service received it; the JSON webhook's whole body.
QString messageOf(Channel channel, const HttpRequest& request);

// The row of a channel's group in 设置 that keeps its quiet hours.
ChannelField quietHoursField(Channel channel);

// What the notifier's tests share: a real secret store, a folder for the queue, a capture's picture in the
// history's folder of captures, and a loopback server that plays the services. Each test class derives
// from it, so that Qt Test runs its initTestCase and cleanup.
class NotifyFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

protected:
    Alert alert(const QString& stamp) const;
    Alert alertTakenAt(const QDateTime& time) const;
    Alert alertAt(qint64 ms) const;
    void configure(Channel channel, const QString& address, const QString& secret = QString());
    std::unique_ptr<Notifier> notifier(NotifyTiming timing = Quick, const QString& pictures = QString());
    QString queuePath() const { return m_folder.filePath("queue.json"); }

    std::unique_ptr<SecretStore> m_secrets;
    QTemporaryDir m_folder;
    // The history's folder of capture pictures, the only one whose pictures go out.
    QString m_captures;
    QString m_picture;
    HttpServer m_server;
};

} // namespace korvane::test
