#include "app/SingleInstance.h"

#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "widgets/MessageBoxes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

namespace korvane {

namespace {

// Each request is its line on the socket.
struct RequestLine
{
    StartRequest request;
    QByteArray line;
    const char* option;
};
const RequestLine RequestLines[] = {{StartRequest::Show, "show\n", nullptr},
                                    {StartRequest::Settings, "settings\n", "--settings"},
                                    {StartRequest::History, "history\n", "--history"}};

QByteArray lineOf(StartRequest request)
{
    for (const RequestLine& known : RequestLines) {
        if (known.request == request)
            return known.line;
    }
    return RequestLines[0].line;
}
// A request is one short line: a peer that sends more, or nothing, is cut off.
constexpr qint64 MaxRequestBytes = 64;
constexpr int RequestTimeoutMs = 5000;
// How long a later start tries to reach the running copy, which may still be starting itself.
constexpr int ReachForMs = 5000;
constexpr int ReachStepMs = 100;

} // namespace

// The socket lives in the user's runtime folder, named after the settings folder; a name under the
// settings folder itself could pass the length a socket's address may have.
QString instanceSocketName(const QString& settingsFolder)
{
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(settingsFolder), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/korvane-") +
           QString::fromLatin1(hash.toHex().left(24));
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent), m_folder(QFileInfo(Settings::fileName()).absolutePath())
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            // Whatever a local program sends, no more than a request's worth is kept.
            peer->setReadBufferSize(MaxRequestBytes);
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QTimer::singleShot(RequestTimeoutMs, peer, [peer] { peer->abort(); });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->canReadLine()) {
                    const QByteArray line = peer->readLine(MaxRequestBytes);
                    for (const RequestLine& known : RequestLines) {
                        if (line == known.line)
                            emit requested(known.request);
                    }
                    peer->disconnectFromServer();
                } else if (peer->bytesAvailable() >= MaxRequestBytes) {
                    peer->abort();
                }
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

StartRequest startRequestOf(const QStringList& arguments)
{
    for (const QString& argument : arguments.mid(1)) {
        if (argument.compare(QLatin1String("--webEngineArgs"), Qt::CaseInsensitive) == 0)
            break;
        for (const RequestLine& known : RequestLines) {
            if (known.option && argument == QLatin1String(known.option))
                return known.request;
        }
    }
    return StartRequest::Show;
}

SingleInstance::Claim SingleInstance::claim(StartRequest request)
{
    makePrivateFolder(m_folder);
    const QString lockPath = m_folder + QStringLiteral("/korvane.lock");
    m_lock = std::make_unique<QLockFile>(lockPath);
    // The lock holds as long as its process runs, however long that is: only a lock whose process is
    // gone is stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::Run;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock (read-only, full): running beats not running at all.
        qWarning("Korvane: cannot lock %s; not checking for another copy", qPrintable(m_folder));
        return Claim::Run;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    const bool known = m_lock->getLockInfo(&pid, &host, &application);
    // A copy of this machine may still be starting: it gets time to answer. Another machine's never will.
    const bool here = known && (host.isEmpty() || host == QSysInfo::machineHostName());
    if (reachRunningCopy(request, here))
        return Claim::Shown;
    if (!askToTakeOver())
        return Claim::Refused;
    if (!m_lock->removeStaleLockFile() || !m_lock->tryLock(0)) {
        qWarning("Korvane: cannot take the lock %s over; not checking for another copy",
                 qPrintable(lockPath));
        return Claim::Run;
    }
    listen();
    return Claim::Run;
}

bool SingleInstance::reachRunningCopy(StartRequest request, bool patient) const
{
    QElapsedTimer trying;
    trying.start();
    do {
        QLocalSocket running;
        running.connectToServer(instanceSocketName(m_folder));
        if (running.waitForConnected(ReachStepMs)) {
            running.write(lineOf(request));
            running.waitForBytesWritten(ReachStepMs);
            running.waitForDisconnected(ReachStepMs);
            return true;
        }
        if (patient)
            QThread::msleep(ReachStepMs);
    } while (patient && trying.elapsed() < ReachForMs);
    return false;
}

bool SingleInstance::askToTakeOver() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    const QString holder = m_lock->getLockInfo(&pid, &host, &application)
                               ? QStringLiteral("计算机“%1”上的进程 %2")
                                     .arg(host.isEmpty() ? QStringLiteral("?") : host)
                                     .arg(pid)
                               : QStringLiteral("无法识别的程序");
    return askQuestion(
        nullptr,
        QStringLiteral("另一个 Korvane 似乎正在使用这些设置：锁文件 %1 由%2持有，但它没有回应。"
                       "如果设置文件夹是共用的，或是从另一台计算机恢复的，那个 Korvane 可能已经不在运行。\n\n"
                       "两个 Korvane 同时运行会重复发送提醒、互相覆盖截图。确定没有别的 Korvane "
                       "在用这些设置时，可以接管。")
            .arg(QDir::toNativeSeparators(m_lock ? m_folder + QStringLiteral("/korvane.lock") : QString()),
                 holder),
        QStringLiteral("接管"), QStringLiteral("退出"));
}

void SingleInstance::listen()
{
    const QString name = instanceSocketName(m_folder);
    // A socket file left by a copy that crashed; the lock says none runs now.
    QLocalServer::removeServer(name);
    if (!m_server.listen(name))
        qWarning("Korvane: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server.errorString()));
    makePrivate(m_folder + QStringLiteral("/korvane.lock"));
}

} // namespace korvane
