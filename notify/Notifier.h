#pragma once

#include "notify/Channels.h"

#include <QHash>
#include <QObject>

class QNetworkAccessManager;
class QTimer;

namespace korvane {

class SecretStore;

// How long the notifier waits: sends of one channel are at least mergeWindowMs apart (alerts in between
// go together), and a failed send is tried again after firstRetryMs, doubling up to longestRetryMs.
struct NotifyTiming
{
    qint64 mergeWindowMs = 60 * 1000;
    qint64 firstRetryMs = 15 * 1000;
    qint64 longestRetryMs = 60 * 60 * 1000;
};

// Sends each alerting capture to every configured channel without ever waiting for a server: HTTP
// through the event loop, mail on a thread of its own. Alerts wait in a queue file until delivered, so
// they survive a restart; until the secret store has been read nothing is sent.
class Notifier : public QObject
{
    Q_OBJECT
public:
    Notifier(const QString& queuePath, SecretStore& secrets, NotifyTiming timing = {},
             QObject* parent = nullptr);
    ~Notifier() override;

    // notify-queue.json in the data folder.
    static QString defaultQueuePath();

    // Queues the alert for every channel configured now.
    void notify(const Alert& alert);
    // Sends a sample alert now, outside the queue, and answers through answered().
    void sendTest(Channel channel);

    QString lastAnswer(Channel channel) const { return m_channels.value(channel).answer; }
    int queuedAlerts(Channel channel) const { return m_channels.value(channel).alerts.size(); }

signals:
    void answered(Channel channel, const QString& text);

private:
    struct ChannelState
    {
        QList<Alert> alerts;
        int failures = 0;
        qint64 nextTryMs = 0;
        qint64 lastSentMs = 0;
        QString answer;
        bool sending = false;
        QTimer* timer = nullptr;
    };

    void load();
    void save() const;
    void schedule(Channel channel);
    void sendQueued(Channel channel);
    void finishQueued(Channel channel, int sentCount, const SendAnswer& answer);
    // Sends alerts and calls done with the answer, on this thread, later.
    void deliver(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                 std::function<void(const SendAnswer&)> done);
    void deliverHttp(QList<HttpSend> sends, Channel channel, std::function<void(const SendAnswer&)> done);
    void setAnswer(Channel channel, const QString& text);
    QString samplePicture();

    QString m_queuePath;
    SecretStore& m_secrets;
    NotifyTiming m_timing;
    QNetworkAccessManager* m_network = nullptr;
    QHash<Channel, ChannelState> m_channels;
    // Alerts that came before the secret store was read wait here for their channels.
    QList<Alert> m_early;
};

} // namespace korvane
