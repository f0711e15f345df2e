#include "notify/Notifier.h"

#include "core/Handlers.h"
#include "core/JpegEncoder.h"
#include "core/PrivateFiles.h"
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

#include <cmath>
#include <memory>

namespace korvane {

namespace {

constexpr int TransferTimeoutMs = 60 * 1000;
// Failures counted for the growing pause: past 20 doublings it has long reached its longest.
constexpr int MaxFailures = 30;

QString clockText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

// A time read back from the queue file, within [low, high]; low when it is not a number.
qint64 timeWithin(const QJsonValue& value, qint64 low, qint64 high)
{
    const double ms = value.toDouble(std::nan(""));
    return std::isfinite(ms) ? qBound<qint64>(low, qint64(qBound(-1e15, ms, 1e15)), high) : low;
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
    load();
    connect(&m_secrets, &SecretStore::loadedAll, this, guarded([this] { start(); }));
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

qint64 Notifier::nowMs() const
{
    return m_timing.clock ? m_timing.clock() : QDateTime::currentMSecsSinceEpoch();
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
        alert.time = QDateTime::fromMSecsSinceEpoch(nowMs());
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
        state.alerts.append(alert);
        if (!state.sending)
            prune(state);
        queued = true;
    }
    if (!queued)
        return;
    save();
    for (Channel channel : AllChannels)
        schedule(channel);
}

void Notifier::prune(ChannelState& state)
{
    const qint64 oldest = nowMs() - QueueKeepsMs;
    const qsizetype before = state.alerts.size();
    state.alerts.removeIf([oldest](const Alert& alert) { return alert.time.toMSecsSinceEpoch() < oldest; });
    while (state.alerts.size() > QueueKeepsAlerts)
        state.alerts.removeFirst();
    state.dropped += int(before - state.alerts.size());
}

qint64 Notifier::dueMs(const ChannelState& state) const
{
    return qMax(state.nextTryMs, state.lastSentMs ? state.lastSentMs + m_timing.mergeWindowMs : 0);
}

void Notifier::schedule(Channel channel)
{
    ChannelState& state = m_channels[channel];
    if (state.sending || state.alerts.isEmpty() || !m_secrets.loaded())
        return;
    state.timer->start(int(qBound<qint64>(0, dueMs(state) - nowMs(), m_timing.longestRetryMs)));
}

void Notifier::sendQueued(Channel channel)
{
    ChannelState& state = m_channels[channel];
    if (state.sending || state.alerts.isEmpty() || !m_secrets.loaded())
        return;
    // The timer waits at most the longest pause; a longer wait (Retry-After) goes on here.
    if (nowMs() < dueMs(state)) {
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
            state.failures = 0;
            state.nextTryMs = 0;
            state.dropped = 0;
            save();
        }
        return;
    }
    const qsizetype before = state.alerts.size();
    prune(state);
    if (state.alerts.size() != before)
        save();
    if (state.alerts.isEmpty())
        return;
    QList<Alert> alerts = state.alerts;
    for (Alert& alert : alerts)
        if (!ownPicture(alert.picture))
            alert.picture.clear();
    state.sending = true;
    const int count = int(alerts.size());
    const int dropped = state.dropped;
    deliver(channel, config, alerts, dropped, [this, channel, count, dropped](const SendAnswer& answer) {
        finishQueued(channel, count, dropped, answer);
    });
}

void Notifier::finishQueued(Channel channel, int sentCount, int reportedDropped, const SendAnswer& answer)
{
    ChannelState& state = m_channels[channel];
    state.sending = false;
    const qint64 now = nowMs();
    const auto sent = state.alerts.begin() + qMin<qsizetype>(sentCount, state.alerts.size());
    switch (answer.outcome) {
    case SendAnswer::Delivered:
        state.alerts.erase(state.alerts.begin(), sent);
        state.failures = 0;
        state.nextTryMs = 0;
        state.lastSentMs = now;
        state.dropped = qMax(0, state.dropped - reportedDropped);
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
        state.refusal = QStringLiteral("%1，%2 次提醒已舍弃，请在设置中检查").arg(answer.text).arg(sentCount);
        setAnswer(channel, QStringLiteral("%1 %2；这 %3 次提醒不再重试")
                               .arg(clockText(now), answer.text)
                               .arg(sentCount));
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
    if (channel != Channel::Email) {
        deliverHttp(httpSends(channel, config, alerts, dropped, nowMs()), channel, std::nullopt, std::move(done));
        return;
    }
    auto answer = std::make_shared<SendAnswer>();
    QThread* worker =
        QThread::create([config, alerts, dropped, answer] { *answer = sendMail(config, alerts, dropped); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [answer, done] { runHandler([&] { done(*answer); }); });
    worker->start();
}

void Notifier::deliverHttp(QList<HttpSend> sends, Channel channel, std::optional<SendAnswer> textAnswer,
                           std::function<void(const SendAnswer&)> done)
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
    connect(reply, &QNetworkReply::finished, this, [this, reply, url = send.url, sends, channel, textAnswer, done] {
        runHandler([&] {
            reply->deleteLater();
            HttpAnswer got;
            got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            got.networkError = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
            got.body = reply->readAll();
            got.retryAfter = reply->rawHeader("Retry-After");
            got.location = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            const SendAnswer answer = judgeAnswer(channel, got, nowMs());
            if (!textAnswer) {
                if (answer.delivered() && !sends.isEmpty())
                    deliverHttp(sends, channel, answer, done);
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
                deliverHttp(sends, channel, result, done);
            else
                done(result);
        });
    });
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
    for (Channel channel : AllChannels) {
        const QString refusal = m_channels.value(channel).refusal;
        if (!refusal.isEmpty())
            lines.append(channelCaption(channel) + QStringLiteral("：") + refusal);
    }
    return lines.join(QLatin1Char('\n'));
}

void Notifier::announceProblem()
{
    const QString text = problem();
    if (text == m_announcedProblem)
        return;
    m_announcedProblem = text;
    emit problemChanged(text);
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
    QFile file(path);
    if (jpeg.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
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
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    file.close();
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(parsed.error != QJsonParseError::NoError ? parsed.errorString() : QStringLiteral("不是提醒队列"));
        return;
    }
    const QJsonObject stored = document.object();
    const qint64 now = nowMs();
    // Everything read back is checked as input: the file may be old, cut short or written by hand.
    auto alertsOf = [this, now](const QJsonValue& value, int& refused) {
        QList<Alert> alerts;
        for (const QJsonValue& entry : value.toArray()) {
            const std::optional<Alert> alert = Alert::fromJson(entry.toObject());
            if (!alert || alert->time.toMSecsSinceEpoch() > now + QueueKeepsMs) {
                ++refused;
                continue;
            }
            alerts.append(checked(*alert));
        }
        return alerts;
    };
    int refusedEarly = 0;
    m_early = alertsOf(stored.value("pending"), refusedEarly);
    if (refusedEarly > 0)
        m_loadProblem = QStringLiteral("提醒队列中有 %1 条等候的提醒无法读出，已舍弃").arg(refusedEarly);
    for (Channel channel : AllChannels) {
        const QJsonObject entry = stored.value(channelId(channel)).toObject();
        ChannelState& state = m_channels[channel];
        state.dropped = qBound(0, entry.value("dropped").toInt(), 1000 * 1000);
        state.alerts = alertsOf(entry.value("alerts"), state.dropped);
        state.failures = qBound(0, entry.value("failures").toInt(), MaxFailures);
        state.nextTryMs = timeWithin(entry.value("nextTry"), 0, now + m_timing.longestRetryMs);
        state.lastSentMs = timeWithin(entry.value("lastSent"), 0, now);
        prune(state);
    }
}

void Notifier::setAside(const QString& reason)
{
    const QFileInfo info(m_queuePath);
    const QString aside = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                          QStringLiteral("-damaged-") +
                          QDateTime::fromMSecsSinceEpoch(nowMs()).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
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
    QJsonObject stored{{"pending", alertsJson(m_early)}};
    for (Channel channel : AllChannels) {
        const ChannelState& state = m_channels[channel];
        stored.insert(channelId(channel), QJsonObject{{"alerts", alertsJson(state.alerts)},
                                                      {"failures", state.failures},
                                                      {"nextTry", double(state.nextTryMs)},
                                                      {"lastSent", double(state.lastSentMs)},
                                                      {"dropped", state.dropped}});
    }
    QString error;
    if (writeQueue(QJsonDocument(stored).toJson(QJsonDocument::Compact), &error))
        m_writeProblem.clear();
    else
        m_writeProblem = QStringLiteral("提醒队列无法写入（%1）：文件保留上次写入的内容，其后的提醒只在内存中，"
                                        "程序结束前请腾出磁盘空间")
                             .arg(error);
    announceProblem();
}

bool Notifier::writeQueue(const QByteArray& bytes, QString* error) const
{
    const QString folder = QFileInfo(m_queuePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("无法创建文件夹 %1").arg(folder);
        return false;
    }
    // Owner only, whatever the umask: the queue tells what the page earns.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return writePrivateFile(m_queuePath, bytes, error);
}

} // namespace korvane
