#include "notify/Notifier.h"

#include "core/JpegEncoder.h"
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
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>

namespace korvane {

namespace {

constexpr int TransferTimeoutMs = 60 * 1000;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

Notifier::Notifier(const QString& queuePath, SecretStore& secrets, NotifyTiming timing, QObject* parent)
    : QObject(parent), m_queuePath(queuePath), m_secrets(secrets), m_timing(timing),
      m_network(new QNetworkAccessManager(this))
{
    for (Channel channel : AllChannels) {
        ChannelState& state = m_channels[channel];
        state.timer = new QTimer(this);
        state.timer->setSingleShot(true);
        connect(state.timer, &QTimer::timeout, this, [this, channel] { sendQueued(channel); });
    }
    load();
    auto start = [this] {
        const QList<Alert> early = std::exchange(m_early, {});
        for (const Alert& alert : early)
            notify(alert);
        for (Channel channel : AllChannels)
            schedule(channel);
    };
    if (m_secrets.loaded())
        QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
    else
        connect(&m_secrets, &SecretStore::loadedAll, this, start);
}

Notifier::~Notifier() = default;

QString Notifier::defaultQueuePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/notify-queue.json");
}

void Notifier::notify(const Alert& alert)
{
    if (!m_secrets.loaded()) {
        m_early.append(alert);
        return;
    }
    bool queued = false;
    for (Channel channel : AllChannels) {
        if (!channelConfig(channel, m_secrets).configured(channel))
            continue;
        m_channels[channel].alerts.append(alert);
        queued = true;
    }
    if (!queued)
        return;
    save();
    for (Channel channel : AllChannels)
        schedule(channel);
}

void Notifier::schedule(Channel channel)
{
    ChannelState& state = m_channels[channel];
    if (state.sending || state.alerts.isEmpty() || !m_secrets.loaded())
        return;
    const qint64 due =
        qMax(state.nextTryMs, state.lastSentMs ? state.lastSentMs + m_timing.mergeWindowMs : 0);
    state.timer->start(static_cast<int>(qBound<qint64>(0, due - nowMs(), m_timing.longestRetryMs)));
}

void Notifier::sendQueued(Channel channel)
{
    ChannelState& state = m_channels[channel];
    if (state.sending || state.alerts.isEmpty())
        return;
    const ChannelConfig config = channelConfig(channel, m_secrets);
    if (!config.configured(channel)) {
        // The user took the channel away: its waiting alerts have nowhere to go. Without a secret store
        // the secrets may only be out of reach for now, so the alerts wait for them.
        if (m_secrets.available()) {
            state.alerts.clear();
            state.failures = 0;
            state.nextTryMs = 0;
            save();
        }
        return;
    }
    state.sending = true;
    const int count = state.alerts.size();
    deliver(channel, config, state.alerts,
            [this, channel, count](const SendAnswer& answer) { finishQueued(channel, count, answer); });
}

void Notifier::finishQueued(Channel channel, int sentCount, const SendAnswer& answer)
{
    ChannelState& state = m_channels[channel];
    state.sending = false;
    if (answer.delivered) {
        state.alerts.erase(state.alerts.begin(), state.alerts.begin() + qMin(sentCount, state.alerts.size()));
        state.failures = 0;
        state.nextTryMs = 0;
        state.lastSentMs = nowMs();
        setAnswer(channel, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + answer.text);
    } else {
        ++state.failures;
        const qint64 pause =
            qMin(m_timing.longestRetryMs, m_timing.firstRetryMs << qMin(state.failures - 1, 20));
        state.nextTryMs = nowMs() + pause;
        setAnswer(
            channel,
            QStringLiteral("%1 %2；%3 条提醒待发，%4 重试")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")), answer.text)
                .arg(state.alerts.size())
                .arg(QDateTime::fromMSecsSinceEpoch(state.nextTryMs).toString(QStringLiteral("HH:mm:ss"))));
    }
    save();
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
    deliver(channel, config, {sampleAlert(samplePicture())}, [this, channel](const SendAnswer& answer) {
        setAnswer(channel, QStringLiteral("测试：") + answer.text);
    });
}

void Notifier::deliver(Channel channel, const ChannelConfig& config, const QList<Alert>& alerts,
                       std::function<void(const SendAnswer&)> done)
{
    if (channel != Channel::Email) {
        deliverHttp(httpSends(channel, config, alerts, nowMs()), channel, std::move(done));
        return;
    }
    auto answer = std::make_shared<SendAnswer>();
    QThread* worker = QThread::create([config, alerts, answer] { *answer = sendMail(config, alerts); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [answer, done] { done(*answer); });
    worker->start();
}

void Notifier::deliverHttp(QList<HttpSend> sends, Channel channel,
                           std::function<void(const SendAnswer&)> done)
{
    if (sends.isEmpty()) {
        done({false, QStringLiteral("没有可发送的内容")});
        return;
    }
    const HttpSend send = sends.takeFirst();
    QNetworkRequest request(send.url);
    for (const auto& header : send.headers)
        request.setRawHeader(header.first, header.second);
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply* reply = m_network->sendCustomRequest(request, send.method, send.body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, sends, channel, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        const SendAnswer answer = judgeAnswer(channel, error, status, reply->readAll());
        if (answer.delivered && !sends.isEmpty())
            deliverHttp(sends, channel, done);
        else
            done(answer);
    });
}

void Notifier::setAnswer(Channel channel, const QString& text)
{
    m_channels[channel].answer = text;
    emit answered(channel, text);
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
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    for (Channel channel : AllChannels) {
        const QJsonObject entry = stored.value(channelId(channel)).toObject();
        ChannelState& state = m_channels[channel];
        for (const QJsonValue& alert : entry.value("alerts").toArray())
            state.alerts.append(Alert::fromJson(alert.toObject()));
        state.failures = entry.value("failures").toInt();
        state.nextTryMs = static_cast<qint64>(entry.value("nextTry").toDouble());
        state.lastSentMs = static_cast<qint64>(entry.value("lastSent").toDouble());
    }
}

void Notifier::save() const
{
    QJsonObject stored;
    for (Channel channel : AllChannels) {
        const ChannelState& state = m_channels[channel];
        QJsonArray alerts;
        for (const Alert& alert : state.alerts)
            alerts.append(alert.toJson());
        stored.insert(channelId(channel), QJsonObject{{"alerts", alerts},
                                                      {"failures", state.failures},
                                                      {"nextTry", static_cast<double>(state.nextTryMs)},
                                                      {"lastSent", static_cast<double>(state.lastSentMs)}});
    }
    QDir().mkpath(QFileInfo(m_queuePath).absolutePath());
    QSaveFile file(m_queuePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(stored).toJson());
        file.commit();
    }
}

} // namespace korvane
