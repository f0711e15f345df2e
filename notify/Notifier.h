#pragma once

#include "core/Expected.h"
#include "notify/Channels.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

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
    // A send still unfinished this long after it started is aborted and tried again, however many bytes
    // trickle in meanwhile.
    qint64 sendDeadlineMs = 60 * 1000;
    // A channel that has delivered nothing this long while alerts wait says so in problem().
    qint64 troubleAfterMs = 60 * 60 * 1000;
};

// What a channel's queue keeps: alerts older than a day, and beyond the newest 200, are given up on and
// counted; the channel's next message says how many.
constexpr qint64 QueueKeepsMs = 24 * 60 * 60 * 1000;
constexpr int QueueKeepsAlerts = 200;

// Sends each alerting capture to every configured channel without ever waiting for a server: HTTP
// through the event loop, mail on a thread of its own. Alerts wait in a queue file (owner-only) until
// delivered, so they survive a restart; until the secret store has been read nothing is sent, and the
// alerts waiting for it are in the file too. A picture is sent only from picturesFolder, the history's
// own folder of capture pictures.
class Notifier : public QObject
{
    Q_OBJECT
public:
    Notifier(const QString& queuePath, const QString& picturesFolder, SecretStore& secrets,
             NotifyTiming timing = {}, QObject* parent = nullptr);
    ~Notifier() override;

    // notify-queue.json in the data folder.
    static QString defaultQueuePath();

    // Queues the alert for every channel configured now. Its page goes as scheme, host and path only.
    void notify(const Alert& alert);
    // Sends a sample alert now, outside the queue, and answers through answered().
    void sendTest(Channel channel);

    QString lastAnswer(Channel channel) const { return m_channels.value(channel).answer; }
    int queuedAlerts(Channel channel) const { return int(m_channels.value(channel).alerts.size()); }
    // Alerts held through the channel's quiet hours, to go as one message when they end.
    int heldAlerts(Channel channel) const { return m_channels.value(channel).held; }
    // Alerts given up on (too old, too many, refused for good) that no delivered message has reported yet.
    int droppedAlerts(Channel channel) const { return m_channels.value(channel).dropped; }
    // What the user must hear of that no single answer shows: a queue file that cannot be written or was
    // found damaged, channels that refuse alerts for good, channels that have delivered nothing for
    // troubleAfterMs while alerts wait. One line each, in Chinese; empty when all is well.
    QString problem() const;

signals:
    void answered(Channel channel, const QString& text);
    void problemChanged(const QString& text);

private:
    struct ChannelState
    {
        QList<Alert> alerts;
        int failures = 0;
        qint64 nextTryMs = 0;
        qint64 lastSentMs = 0;
        int dropped = 0;
        QString answer;
        // The last refusal for good, until a message goes through again.
        QString refusal;
        bool sending = false;
        // While sending: how many alerts at the front of the queue the send holds, and how many of those
        // the caps have since given up on (counted in dropped, though the send may yet deliver them).
        int inFlight = 0;
        int prunedInFlight = 0;
        // When the last send ended, whatever its answer: a pause runs from there.
        qint64 lastTriedMs = 0;
        // When the alerts waiting now began to wait with nothing delivered since.
        qint64 waitingFromMs = 0;
        // The alerts held through the channel's quiet hours: how many, and the latest, which stands for
        // them all in the one message that goes when the hours end.
        int held = 0;
        Alert heldLatest;
        QTimer* timer = nullptr;
    };

    void start();
    void load();
    void setAside(const QString& reason);
    void save();
    Expected<> writeQueue(const QByteArray& bytes) const;
    bool ownPicture(const QString& path) const;
    Alert checked(const Alert& alert) const;
    // Stored times later than now mean the clock went back: they are taken as now, so that nothing waits
    // for the clock to catch up.
    void settleClock(ChannelState& state) const;
    void prune(ChannelState& state);
    qint64 dueMs(Channel channel) const;
    // When the channel's quiet hours holding now end; 0 outside them (and when it has none).
    qint64 quietUntilMs(Channel channel) const;
    // Through the channel's quiet hours: takes the captures' alerts out of the queue into the held count
    // and puts the page problems first, the reports waiting whole behind them. True when the queue changed.
    bool holdWhileQuiet(Channel channel);
    // After them: the held alerts go first, as one. True when there were any.
    bool release(ChannelState& state);
    void schedule(Channel channel);
    void sendQueued(Channel channel);
    void finishQueued(Channel channel, int reportedDropped, const SendAnswer& answer);
    // Sends alerts and calls done with the answer, on this thread, later.
    void deliver(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts, int dropped,
                 std::function<void(const SendAnswer&)> done);
    // The first of sends holds the text; textAnswer is its answer once it went.
    void deliverHttp(QList<HttpSend> sends, Channel channel, QDeadlineTimer deadline,
                     std::optional<SendAnswer> textAnswer, std::function<void(const SendAnswer&)> done);
    void setAnswer(Channel channel, const QString& text);
    // Since when the channel has delivered nothing while alerts wait; 0 when none wait, or when all that
    // waits is kept back by its quiet hours.
    qint64 waitingSinceMs(Channel channel) const;
    // Tells problem() when it changed, and looks again when a channel's silence will have lasted too long.
    void announceProblem();
    QString samplePicture();

    QString m_queuePath;
    QString m_picturesFolder;
    SecretStore& m_secrets;
    NotifyTiming m_timing;
    QNetworkAccessManager* m_network = nullptr;
    QHash<Channel, ChannelState> m_channels;
    QTimer* m_troubleCheck = nullptr;
    // Alerts that came before the secret store was read wait here for their channels.
    QList<Alert> m_early;
    QString m_loadProblem;
    QString m_writeProblem;
    QString m_announcedProblem;
};

} // namespace korvane
