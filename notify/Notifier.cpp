#include "notify/Notifier.h"

#include "core/AlertRules.h"
#include "core/Clock.h"
#include "core/FileWriter.h"
#include "core/Handlers.h"
#include "core/JpegEncoder.h"
#include "core/Settings.h"
#include "notify/ChannelSettings.h"
#include "notify/MailSend.h"
#include "notify/SecretStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvane {

namespace {

constexpr int TransferTimeoutMs = 60 * 1000;
// What is kept of a server's answer: a robot's code and message, the start of an error page.
constexpr qsizetype KeptAnswerBytes = 64 * 1024;
// The most a queue file is read of: hundreds of times what the queues' alerts take in it.
constexpr qint64 MaxQueueFileBytes = 64 * 1024 * 1024;
// Failures counted for the growing pause: past 20 doublings it has long reached its longest.
constexpr int MaxFailures = 30;

QString clockText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

QString dayClockText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A time read back from the queue file, within [low, high]; low when it is not a number.
qint64 timeWithin(const QJsonValue& value, qint64 low, qint64 high)
{
    const double ms = value.toDouble(std::nan(""));
    return std::isfinite(ms) ? qBound<qint64>(low, qint64(qBound(-1e15, ms, 1e15)), high) : low;
}

// What a channel sends even through its quiet hours.
bool isPageProblem(const Alert& alert)
{
    return alert.kind == Alert::Kind::Capture && !alert.problem.isEmpty();
}

QJsonArray alertsJson(const QList<Alert>& alerts)
{
    QJsonArray array;
    for (const Alert& alert : alerts)
        array.append(alert.toJson());
    return array;
}

} // namespace

Notifier::Notifier(const QString& queuePath, const QString& picturesFolder, SecretStore& secrets,
                   NotifyTiming timing, QObject* parent)
    : QObject(parent), m_queuePath(queuePath), m_picturesFolder(picturesFolder), m_secrets(secrets),
      m_timing(std::move(timing)), m_network(new QNetworkAccessManager(this))
{
    // A redirect would carry the alert, its picture and the key in the address to somewhere nobody chose.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    for (Channel channel : AllChannels) {
        ChannelState& state = m_channels[channel];
        state.timer = new QTimer(this);
        state.timer->setSingleShot(true);
        connect(state.timer, &QTimer::timeout, this, guarded([this, channel] { sendQueued(channel); }));
    }
    m_troubleCheck = new QTimer(this);
    m_troubleCheck->setSingleShot(true);
    connect(m_troubleCheck, &QTimer::timeout, this, guarded([this] { announceProblem(); }));
    load();
    announceProblem();
    connect(&m_secrets, &SecretStore::loadedAll, this, guarded([this] { start(); }));
    // New quiet hours hold or free what waits, and unreadable ones are said.
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        runHandler([this, &key] {
            if (!key.endsWith(QLatin1String("/quietHours")))
                return;
            bool moved = false;
            for (Channel channel : AllChannels)
                moved = holdWhileQuiet(channel) || moved;
            if (moved)
                save();
            announceProblem();
            for (Channel channel : AllChannels)
                schedule(channel);
        });
    });
    connect(&m_secrets, &SecretStore::stored, this,
            [](const QString& name) { runHandler([&name] { forgetMovedWebhookAddress(name); }); });
    // Alerts wait: their channels' secrets are read even when the settings file forgot that any were kept.
    bool waiting = !m_early.isEmpty();
    for (const ChannelState& state : std::as_const(m_channels))
        waiting = waiting || !state.alerts.isEmpty();
    if (waiting && !m_secrets.wasRead())
        m_secrets.readAll();
    if (m_secrets.loaded())
        QMetaObject::invokeMethod(this, guarded([this] { start(); }), Qt::QueuedConnection);
}

Notifier::~Notifier() = default;

QString Notifier::defaultQueuePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/notify-queue.json");
}

void Notifier::start()
{
    if (!m_secrets.loaded())
        return;
    moveWebhookAddress(m_secrets);
    const QList<Alert> early = std::exchange(m_early, {});
    for (const Alert& alert : early)
        notify(alert);
    if (!early.isEmpty())
        save();
    for (Channel channel : AllChannels)
        schedule(channel);
}

Alert Notifier::checked(const Alert& incoming) const
{
    Alert alert = incoming;
    if (!alert.time.isValid())
        alert.time = QDateTime::fromMSecsSinceEpoch(Clock::nowMsecs());
    // The same checks as for what the queue file gives back.
    alert = Alert::fromJson(alert.toJson()).value_or(alert);
    alert.page = pageWithoutSecrets(alert.page);
    if (!ownPicture(alert.picture))
        alert.picture.clear();
    return alert;
}

bool Notifier::ownPicture(const QString& path) const
{
    if (path.isEmpty())
        return false;
    // Canonical paths: no "..", no link leads out of the folder.
    const QString folder = QFileInfo(m_picturesFolder).canonicalFilePath();
    const QFileInfo file(QFileInfo(path).canonicalFilePath());
    return !folder.isEmpty() && file.isFile() && file.filePath().startsWith(folder + QLatin1Char('/'));
}

void Notifier::notify(const Alert& incoming)
{
    const Alert alert = checked(incoming);
    if (!m_secrets.loaded()) {
        m_early.append(alert);
        while (m_early.size() > QueueKeepsAlerts)
            m_early.removeFirst();
        save();
        return;
    }
    bool queued = false;
    for (Channel channel : AllChannels) {
        if (!channelConfig(channel, m_secrets).configured(channel))
            continue;
        ChannelState& state = m_channels[channel];
        if (state.alerts.isEmpty())
            state.waitingFromMs = Clock::nowMsecs();
        state.alerts.append(alert);
        prune(state);
        holdWhileQuiet(channel);
        queued = true;
    }
    if (!queued)
        return;
    save();
    for (Channel channel : AllChannels)
        schedule(channel);
}

void Notifier::settleClock(ChannelState& state) const
{
    const qint64 now = Clock::nowMsecs();
    if (state.lastSentMs > now) {
        qWarning("Notifier: the last send lies %lld s ahead: the clock went back; taken as now",
                 (state.lastSentMs - now) / 1000);
        state.lastSentMs = now;
    }
    if (state.lastTriedMs > now) {
        // The pause runs on from now for as long as it had left.
        qWarning("Notifier: the last try lies %lld s ahead: the clock went back; its pause runs from now",
                 (state.lastTriedMs - now) / 1000);
        state.nextTryMs = qMax<qint64>(0, state.nextTryMs - (state.lastTriedMs - now));
        state.lastTriedMs = now;
    }
    if (state.waitingFromMs > now) {
        qWarning("Notifier: alerts wait since %lld s ahead: the clock went back; they wait from now",
                 (state.waitingFromMs - now) / 1000);
        state.waitingFromMs = now;
    }
    int ahead = 0;
    for (Alert& alert : state.alerts) {
        if (alert.time.toMSecsSinceEpoch() > now) {
            alert.time = QDateTime::fromMSecsSinceEpoch(now);
            ++ahead;
        }
    }
    if (ahead > 0)
        qWarning("Notifier: %d waiting alerts were taken later than now: the clock went back; their age "
                 "counts from now",
                 ahead);
}

void Notifier::prune(ChannelState& state)
{
    settleClock(state);
    const qint64 oldest = Clock::nowMsecs() - QueueKeepsMs;
    // The alerts a send holds stay at the front, counted, so that its answer takes out the right ones.
    QList<Alert> kept;
    int keptInFlight = 0;
    for (qsizetype i = 0; i < state.alerts.size(); ++i) {
        if (state.alerts[i].time.toMSecsSinceEpoch() < oldest)
            continue;
        kept.append(state.alerts[i]);
        keptInFlight += i < state.inFlight ? 1 : 0;
    }
    const qsizetype over = qMax<qsizetype>(0, kept.size() - QueueKeepsAlerts);
    kept.remove(0, over);
    keptInFlight = qMax(0, keptInFlight - int(over));
    state.dropped += int(state.alerts.size() - kept.size());
    state.prunedInFlight += state.inFlight - keptInFlight;
    state.inFlight = keptInFlight;
    state.alerts = kept;
}

qint64 Notifier::dueMs(Channel channel) const
{
    const ChannelState& state = m_channels[channel];
    const qint64 due =
        qMax(state.nextTryMs, state.lastSentMs ? state.lastSentMs + m_timing.mergeWindowMs : 0);
    // Through quiet hours only a page problem goes; the rest waits for their end.
    const qint64 quietUntil = quietUntilMs(channel);
    const bool problemWaits = std::any_of(state.alerts.cbegin(), state.alerts.cend(), isPageProblem);
    return quietUntil > 0 && !problemWaits ? qMax(due, quietUntil) : due;
}

qint64 Notifier::quietUntilMs(Channel channel) const
{
    const std::optional<RuleHours> hours = readHours(channelConfig(channel, m_secrets).quietHours);
    const QDateTime now = Clock::now();
    return hours && hours->contains(now.time()) ? hours->endOf(now).toMSecsSinceEpoch() : 0;
}

bool Notifier::holdWhileQuiet(Channel channel)
{
    if (quietUntilMs(channel) == 0)
        return false;
    ChannelState& state = m_channels[channel];
    // What a send holds stays at the front as it is, for its answer to take out.
    QList<Alert> kept = state.alerts.mid(0, state.inFlight);
    for (qsizetype i = state.inFlight; i < state.alerts.size(); ++i) {
        const Alert& alert = state.alerts[i];
        if (alert.kind == Alert::Kind::Capture && alert.problem.isEmpty()) {
            // A summary held again (its hours came round before it went) still stands for all it held.
            state.held += qMax(1, alert.held);
            state.heldLatest = alert;
        } else {
            kept.append(alert);
        }
    }
    const auto waiting = kept.begin() + state.inFlight;
    const bool changed =
        kept.size() != state.alerts.size() || !std::is_partitioned(waiting, kept.end(), isPageProblem);
    std::stable_partition(waiting, kept.end(), isPageProblem);
    state.alerts = kept;
    return changed;
}

bool Notifier::release(ChannelState& state)
{
    if (state.held == 0)
        return false;
    Alert summary = std::exchange(state.heldLatest, Alert());
    summary.held = std::exchange(state.held, 0);
    // What waited was held by choice, not kept from going: the silence counts from now.
    if (std::none_of(state.alerts.cbegin(), state.alerts.cend(), isPageProblem))
        state.waitingFromMs = Clock::nowMsecs();
    state.alerts.prepend(summary);
    return true;
}

void Notifier::schedule(Channel channel)
{
    ChannelState& state = m_channels[channel];
    if (state.sending || (state.alerts.isEmpty() && state.held == 0) || !m_secrets.loaded())
        return;
    settleClock(state);
    // At most the longest pause: a clock moved meanwhile is seen then.
    state.timer->start(int(qBound<qint64>(0, dueMs(channel) - Clock::nowMsecs(), m_timing.longestRetryMs)));
}

void Notifier::sendQueued(Channel channel)
{
    ChannelState& state = m_channels[channel];
    if (state.sending || (state.alerts.isEmpty() && state.held == 0) || !m_secrets.loaded())
        return;
    settleClock(state);
    // The timer waits at most the longest pause; a longer wait (Retry-After, quiet hours) goes on here.
    if (Clock::nowMsecs() < dueMs(channel)) {
        schedule(channel);
        return;
    }
    const ChannelConfig config = channelConfig(channel, m_secrets);
    if (!config.configured(channel)) {
        // Not read is not empty: the secrets are read first, and the alerts wait for them.
        if (!m_secrets.wasRead()) {
            m_secrets.readAll();
            return;
        }
        // The user took the channel away: its waiting alerts have nowhere to go. Without a secret store
        // the secrets may only be out of reach for now, so the alerts wait for them.
        if (m_secrets.available()) {
            state.alerts.clear();
            state.held = 0;
            state.heldLatest = Alert();
            state.failures = 0;
            state.nextTryMs = 0;
            state.dropped = 0;
            save();
        }
        return;
    }
    const qsizetype before = state.alerts.size();
    prune(state);
    const bool quiet = quietUntilMs(channel) > 0;
    const bool moved = quiet ? holdWhileQuiet(channel) : release(state);
    if (state.alerts.size() != before || moved)
        save();
    // Through quiet hours only the page problems go, which holdWhileQuiet() put first.
    const qsizetype problems =
        std::find_if_not(state.alerts.cbegin(), state.alerts.cend(), isPageProblem) - state.alerts.cbegin();
    if (state.alerts.isEmpty() || (quiet && problems == 0)) {
        schedule(channel);
        return;
    }
    // A report goes as a message of its own, with its chart; alerts merge only with the alerts before the
    // next report.
    const auto isReport = [](const Alert& alert) { return alert.kind == Alert::Kind::Report; };
    const qsizetype batch =
        quiet ? problems
        : isReport(state.alerts.first())
            ? 1
            : std::find_if(state.alerts.cbegin(), state.alerts.cend(), isReport) - state.alerts.cbegin();
    QList<Alert> alerts = state.alerts.mid(0, batch);
    for (Alert& alert : alerts)
        if (!ownPicture(alert.picture))
            alert.picture.clear();
    state.sending = true;
    state.inFlight = int(alerts.size());
    state.prunedInFlight = 0;
    const int dropped = state.dropped;
    deliver(channel, config, alerts, dropped,
            [this, channel, dropped](const SendAnswer& answer) { finishQueued(channel, dropped, answer); });
}

void Notifier::finishQueued(Channel channel, int reportedDropped, const SendAnswer& answer)
{
    ChannelState& state = m_channels[channel];
    state.sending = false;
    const int sentCount = std::exchange(state.inFlight, 0);
    const int prunedWhileSent = std::exchange(state.prunedInFlight, 0);
    const qint64 now = Clock::nowMsecs();
    state.lastTriedMs = now;
    if (answer.outcome != SendAnswer::Retry)
        state.waitingFromMs = now;
    const auto sent = state.alerts.begin() + qMin<qsizetype>(sentCount, state.alerts.size());
    switch (answer.outcome) {
    case SendAnswer::Delivered:
        state.alerts.erase(state.alerts.begin(), sent);
        state.failures = 0;
        state.nextTryMs = 0;
        state.lastSentMs = now;
        // Those the caps gave up on while the send was under way went with it.
        state.dropped = qMax(0, state.dropped - reportedDropped - prunedWhileSent);
        state.refusal.clear();
        setAnswer(channel, clockText(now) + QLatin1Char(' ') + answer.text);
        break;
    case SendAnswer::Refused:
        // Sending the same again would only be refused again: these alerts are given up on, and said so.
        state.alerts.erase(state.alerts.begin(), sent);
        state.dropped += sentCount;
        state.failures = 0;
        state.nextTryMs = 0;
        state.lastSentMs = now;
        state.refusal = QStringLiteral("%1，%2 次提醒已舍弃，请在设置中检查")
                            .arg(answer.text)
                            .arg(sentCount + prunedWhileSent);
        setAnswer(channel, QStringLiteral("%1 %2；这 %3 次提醒不再重试")
                               .arg(clockText(now), answer.text)
                               .arg(sentCount + prunedWhileSent));
        break;
    case SendAnswer::Retry: {
        state.failures = qMin(state.failures + 1, MaxFailures);
        // A server asking for less than our first pause ("Retry-After: 0") gets that pause: never a flood.
        const qint64 pause =
            answer.retryAfterMs >= 0
                ? qBound(m_timing.firstRetryMs, answer.retryAfterMs, LongestRetryAfterMs)
                : qMin(m_timing.longestRetryMs, m_timing.firstRetryMs << qMin(state.failures - 1, 20));
        state.nextTryMs = now + pause;
        setAnswer(channel, QStringLiteral("%1 %2；%3 条提醒待发，%4 重试")
                               .arg(clockText(now), answer.text)
                               .arg(state.alerts.size())
                               .arg(clockText(state.nextTryMs)));
        break;
    }
    }
    save();
    announceProblem();
    schedule(channel);
}

void Notifier::sendTest(Channel channel)
{
    const ChannelConfig config = channelConfig(channel, m_secrets);
    if (!config.configured(channel)) {
        setAnswer(channel, QStringLiteral("尚未配置，无法测试"));
        return;
    }
    setAnswer(channel, QStringLiteral("正在发送测试提醒…"));
    deliver(channel, config, {sampleAlert(samplePicture())}, 0, [this, channel](const SendAnswer& answer) {
        if (answer.delivered()) {
            m_channels[channel].refusal.clear();
            announceProblem();
        }
        setAnswer(channel, QStringLiteral("测试：") + answer.text);
    });
}

void Notifier::deliver(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts, int dropped,
                       std::function<void(const SendAnswer&)> done)
{
    if (channelSpec(channel).sends) {
        deliverHttp(httpSends(channel, config, alerts, dropped, Clock::nowMsecs()), channel,
                    QDeadlineTimer(m_timing.sendDeadlineMs), std::nullopt, std::move(done));
        return;
    }
    auto answer = std::make_shared<SendAnswer>();
    QThread* worker =
        QThread::create([config, alerts, dropped, answer, deadlineMs = m_timing.sendDeadlineMs] {
            *answer = sendMail(config, alerts, dropped, deadlineMs);
        });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [answer, done] { runHandler([&] { done(*answer); }); });
    worker->start();
}

void Notifier::deliverHttp(QList<HttpSend> sends, Channel channel, QDeadlineTimer deadline,
                           std::optional<SendAnswer> textAnswer, std::function<void(const SendAnswer&)> done)
{
    if (sends.isEmpty()) {
        done(textAnswer.value_or(SendAnswer{SendAnswer::Refused, QStringLiteral("没有可发送的内容")}));
        return;
    }
    const HttpSend send = sends.takeFirst();
    QNetworkRequest request(send.url);
    for (const auto& header : send.headers)
        request.setRawHeader(header.first, header.second);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->sendCustomRequest(request, send.method, send.body);
    // The transfer timeout starts again with every byte: a server trickling bytes would hold the channel
    // for ever. The send's own deadline counts from its start.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit->start(int(qMax<qint64>(0, deadline.remainingTime())));
    // Only the start of the answer is kept; the rest is let go as it comes, however much a server sends.
    auto kept = std::make_shared<QByteArray>();
    const auto keepStart = [reply, kept] {
        const QByteArray bytes = reply->readAll();
        kept->append(bytes.left(KeptAnswerBytes - kept->size()));
    };
    connect(reply, &QIODevice::readyRead, reply, guarded(keepStart));
    // A late tick of the limit, before the reply is gone, aborts a finished reply: nothing.
    const auto finished = [this, reply, limit, deadline, kept, keepStart, url = send.url, sends, channel,
                           textAnswer, done] {
        runHandler([&] {
            reply->deleteLater();
            HttpAnswer got;
            got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            got.networkError = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
            if (reply->error() == QNetworkReply::OperationCanceledError && !limit->isActive()) {
                // Cut short, whatever its status line said: tried again rather than taken as delivered.
                got.status = 0;
                got.networkError =
                    QStringLiteral("发送 %1 秒仍未完成，已中止").arg(m_timing.sendDeadlineMs / 1000);
            }
            // An aborted reply is closed: nothing is left to read.
            if (reply->isOpen())
                keepStart();
            got.body = *kept;
            got.retryAfter = reply->rawHeader("Retry-After");
            got.location = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            const SendAnswer answer = judgeAnswer(channel, got, Clock::nowMsecs());
            if (!textAnswer) {
                if (answer.delivered() && !sends.isEmpty())
                    deliverHttp(sends, channel, deadline, answer, done);
                else
                    done(answer);
                return;
            }
            // The text went before: the alert is delivered whatever the picture's fate, and never sent
            // twice because its picture failed.
            SendAnswer result = *textAnswer;
            if (!answer.delivered())
                result.text += QStringLiteral("；图片未送达（%1）").arg(answer.text);
            if (answer.delivered() && !sends.isEmpty())
                deliverHttp(sends, channel, deadline, result, done);
            else
                done(result);
        });
    };
    connect(reply, &QNetworkReply::finished, this, finished);
}

void Notifier::setAnswer(Channel channel, const QString& text)
{
    m_channels[channel].answer = text;
    emit answered(channel, text);
}

QString Notifier::problem() const
{
    QStringList lines;
    for (const QString& line : {m_loadProblem, m_writeProblem})
        if (!line.isEmpty())
            lines.append(line);
    const qint64 now = Clock::nowMsecs();
    for (Channel channel : AllChannels) {
        const ChannelState& state = m_channels[channel];
        if (!state.refusal.isEmpty())
            lines.append(channelSpec(channel).caption + QStringLiteral("：") + state.refusal);
        // Written by hand in the settings file: said, and kept nothing back.
        if (const Expected<> hours = validQuietHours(channelConfig(channel, m_secrets).quietHours); !hours)
            lines.append(channelSpec(channel).caption + QStringLiteral("：") + hours.error() +
                         QStringLiteral("，未生效"));
        const qint64 since = waitingSinceMs(channel);
        // The last answer says why; after a restart there is none until the next try.
        if (since > 0 && now - since >= m_timing.troubleAfterMs)
            lines.append(
                QStringLiteral("%1：自 %2 起没有送达任何提醒，%3 条待发%4")
                    .arg(channelSpec(channel).caption, dayClockText(since))
                    .arg(state.alerts.size())
                    .arg(state.answer.isEmpty() ? QString() : QStringLiteral("（%1）").arg(state.answer)));
    }
    return lines.join(QLatin1Char('\n'));
}

qint64 Notifier::waitingSinceMs(Channel channel) const
{
    const ChannelState& state = m_channels[channel];
    if (state.alerts.isEmpty())
        return 0;
    const bool problemWaits = std::any_of(state.alerts.cbegin(), state.alerts.cend(), isPageProblem);
    return quietUntilMs(channel) > 0 && !problemWaits ? 0 : state.waitingFromMs;
}

void Notifier::announceProblem()
{
    const QString text = problem();
    if (text != m_announcedProblem) {
        m_announcedProblem = text;
        emit problemChanged(text);
    }
    // Looks again when the first waiting channel's silence will have lasted too long.
    const qint64 now = Clock::nowMsecs();
    qint64 next = -1;
    for (Channel channel : AllChannels) {
        const qint64 since = waitingSinceMs(channel);
        if (since > 0 && since + m_timing.troubleAfterMs > now)
            next = next < 0 ? since + m_timing.troubleAfterMs : qMin(next, since + m_timing.troubleAfterMs);
    }
    if (next < 0)
        m_troubleCheck->stop();
    else
        m_troubleCheck->start(int(qBound<qint64>(0, next - now, m_timing.longestRetryMs)));
}

QString Notifier::samplePicture()
{
    const QString path = QFileInfo(m_queuePath).absolutePath() + QStringLiteral("/notify-sample.jpg");
    if (QFileInfo::exists(path))
        return path;
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 240));
    QPainter painter(&image);
    painter.setPen(Qt::darkGreen);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("¥ 1234.50"));
    painter.end();
    const QByteArray jpeg = encodeJpeg(image.width(), image.height(), 90, [&image](int row) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(row));
    });
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Whole or not at all: a sample cut short by a full disk would be sent at every 测试 after.
    if (jpeg.isEmpty() || !writeFileAtomically(path, jpeg, FileAccess::OwnerOnly))
        return {};
    return path;
}

void Notifier::load()
{
    QFile file(m_queuePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(file.errorString());
        return;
    }
    // Read whole at start, on the window's thread: a file of any size would hold both.
    if (file.size() > MaxQueueFileBytes) {
        file.close();
        setAside(QStringLiteral("大于 %1 MB，不是本程序写的提醒队列").arg(MaxQueueFileBytes / (1024 * 1024)));
        return;
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    file.close();
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(parsed.error != QJsonParseError::NoError ? parsed.errorString() : QStringLiteral("不是提醒队列"));
        return;
    }
    const QJsonObject stored = document.object();
    const qint64 now = Clock::nowMsecs();
    // Everything read back is checked as input: the file may be old, cut short or written by hand.
    auto alertsOf = [this](const QJsonValue& value, int& refused) {
        QList<Alert> alerts;
        for (const QJsonValue& entry : value.toArray()) {
            // One taken later than now is kept: the clock went back, and prune() takes it as now.
            const std::optional<Alert> alert = Alert::fromJson(entry.toObject());
            if (!alert) {
                ++refused;
                continue;
            }
            alerts.append(checked(*alert));
        }
        return alerts;
    };
    int refusedEarly = 0;
    m_early = alertsOf(stored.value(QLatin1String("pending")), refusedEarly);
    if (refusedEarly > 0)
        m_loadProblem = QStringLiteral("提醒队列中有 %1 条等候的提醒无法读出，已舍弃").arg(refusedEarly);
    for (Channel channel : AllChannels) {
        const QJsonObject entry = stored.value(channelSpec(channel).id).toObject();
        ChannelState& state = m_channels[channel];
        state.dropped = qBound(0, entry.value(QLatin1String("dropped")).toInt(), 1000 * 1000);
        state.alerts = alertsOf(entry.value(QLatin1String("alerts")), state.dropped);
        state.held = qBound(0, entry.value(QLatin1String("held")).toInt(), 1000 * 1000);
        if (const std::optional<Alert> latest =
                Alert::fromJson(entry.value(QLatin1String("heldLatest")).toObject());
            latest && state.held > 0)
            state.heldLatest = checked(*latest);
        else
            state.dropped += std::exchange(state.held, 0);
        state.failures = qBound(0, entry.value(QLatin1String("failures")).toInt(), MaxFailures);
        // Times ahead of now are settled by prune() as a clock that went back; a pause, once settled, is
        // at most the longest one from the last try (from nothing when the file does not say when).
        const qint64 far = now + 100 * QueueKeepsMs;
        state.lastSentMs = timeWithin(entry.value(QLatin1String("lastSent")), 0, far);
        state.lastTriedMs = timeWithin(entry.value(QLatin1String("lastTry")), 0, far);
        state.nextTryMs = timeWithin(entry.value(QLatin1String("nextTry")), 0, far);
        // A file that does not say how long its alerts have waited: from now.
        state.waitingFromMs = timeWithin(entry.value(QLatin1String("waitingFrom")), 0, far);
        if (state.waitingFromMs == 0)
            state.waitingFromMs = now;
        prune(state);
        holdWhileQuiet(channel);
        state.nextTryMs =
            qMin(state.nextTryMs, state.lastTriedMs + qMax(m_timing.longestRetryMs, LongestRetryAfterMs));
    }
}

void Notifier::setAside(const QString& reason)
{
    const QFileInfo info(m_queuePath);
    const QString aside =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-damaged-") +
        QDateTime::fromMSecsSinceEpoch(Clock::nowMsecs()).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QStringLiteral(".json");
    if (QFile::rename(m_queuePath, aside))
        m_loadProblem = QStringLiteral("提醒队列文件损坏（%1），其中待发的提醒未能读出；原文件已另存为 %2")
                            .arg(reason, aside);
    else
        m_loadProblem = QStringLiteral("提醒队列文件损坏（%1），也无法移开，其中待发的提醒未能读出：%2")
                            .arg(reason, m_queuePath);
}

void Notifier::save()
{
    QJsonObject stored{{QStringLiteral("pending"), alertsJson(m_early)}};
    for (Channel channel : AllChannels) {
        const ChannelState& state = m_channels[channel];
        QJsonObject entry{{QStringLiteral("alerts"), alertsJson(state.alerts)},
                          {QStringLiteral("failures"), state.failures},
                          {QStringLiteral("nextTry"), double(state.nextTryMs)},
                          {QStringLiteral("lastSent"), double(state.lastSentMs)},
                          {QStringLiteral("lastTry"), double(state.lastTriedMs)},
                          {QStringLiteral("waitingFrom"), double(state.waitingFromMs)},
                          {QStringLiteral("dropped"), state.dropped}};
        if (state.held > 0) {
            entry.insert(QLatin1String("held"), state.held);
            entry.insert(QLatin1String("heldLatest"), state.heldLatest.toJson());
        }
        stored.insert(channelSpec(channel).id, entry);
    }
    if (const Expected<> written = writeQueue(QJsonDocument(stored).toJson(QJsonDocument::Compact)))
        m_writeProblem.clear();
    else
        m_writeProblem = QStringLiteral("提醒队列无法写入（%1）：文件保留上次写入的内容，其后的提醒只在内存中，"
                                        "程序结束前请腾出磁盘空间")
                             .arg(written.error());
    announceProblem();
}

Expected<> Notifier::writeQueue(const QByteArray& bytes) const
{
    const QString folder = QFileInfo(m_queuePath).absolutePath();
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("无法创建文件夹 %1").arg(folder)};
    // Owner only, whatever the umask: the queue tells what the page earns.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return writeFileAtomically(m_queuePath, bytes, FileAccess::OwnerOnly);
}

} // namespace korvane
