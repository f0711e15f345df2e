#include "app/SingleInstance.h"

#include "core/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

namespace korvane {

namespace {

const QByteArray ShowRequest = "show\n";
// How long a later start tries to reach the running copy, which may still be starting itself.
constexpr int ReachForMs = 5000;
constexpr int ReachStepMs = 100;

// The socket lives in the user's runtime folder, named after the settings folder; a name under the
// settings folder itself could pass the length a socket's address may have.
QString socketName(const QString& settingsFolder)
{
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(settingsFolder), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/korvane-") +
           QString::fromLatin1(hash.toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent), m_folder(QFileInfo(QSettings().fileName()).absolutePath())
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine(64) == ShowRequest)
                    emit showRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    makePrivateFolder(m_folder);
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/korvane.lock"));
    // The lock holds as long as its process runs, however long that is: only a lock whose process is
    // gone is stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock (read-only, full): running beats not running at all.
        qWarning("Korvane: cannot lock %s; not checking for another copy", qPrintable(m_folder));
        return true;
    }
    QElapsedTimer trying;
    trying.start();
    do {
        QLocalSocket running;
        running.connectToServer(socketName(m_folder));
        if (running.waitForConnected(ReachStepMs)) {
            running.write(ShowRequest);
            running.waitForBytesWritten(ReachStepMs);
            running.waitForDisconnected(ReachStepMs);
            return false;
        }
        QThread::msleep(ReachStepMs);
    } while (trying.elapsed() < ReachForMs);
    return false;
}

void SingleInstance::listen()
{
    const QString name = socketName(m_folder);
    // A socket file left by a copy that crashed; the lock says none runs now.
    QLocalServer::removeServer(name);
    if (!m_server.listen(name))
        qWarning("Korvane: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server.errorString()));
    makePrivate(m_folder + QStringLiteral("/korvane.lock"));
}

} // namespace korvane
