#include "history/PictureRoom.h"

#include "core/FileIdentity.h"
#include "core/Handlers.h"
#include "core/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QVariant>

namespace korvane {

namespace {

// How often the room is measured afresh, for the snapshots that the user deleted meanwhile.
constexpr qint64 RemeasureMs = 60 * 60 * 1000;

} // namespace

PictureRoom::PictureRoom(KeptPictures readKept, const QString& folder,
                         std::function<bool(const QList<qint64>&)> markCleared, QObject* parent)
    : QObject(parent), m_readKept(std::move(readKept)), m_folder(QFileInfo(folder).absoluteFilePath()),
      m_markCleared(std::move(markCleared))
{
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Option::PictureRoomBytes.key))
            runHandler([this] { keepWithinLimit(); });
    });
}

PictureRoom::~PictureRoom()
{
    if (m_measuring) {
        m_measuring->disconnect(this);
        m_measuring->wait();
        delete m_measuring;
    }
}

std::optional<qint64> PictureRoom::unsharedBytes() const
{
    if (!m_known)
        return std::nullopt;
    qint64 bytes = 0;
    for (const Unshared& picture : m_unshared)
        bytes += picture.size;
    return bytes;
}

void PictureRoom::noteUnshared(qint64 id, const Unshared& picture)
{
    m_unshared.insert(id, picture);
    if (m_measuring)
        m_foundWhileMeasuring.insert(id, picture);
}

void PictureRoom::follow(qint64 id, const QString& snapshot, const KeptPicture& kept)
{
    // A snapshot written again in the same minute leaves the picture kept of the one it replaced with its
    // file to itself.
    if (kept.state == PictureState::Kept && snapshot == m_lastLinkedSnapshot) {
        const std::optional<FileIdentity> left = fileIdentity(m_lastLinkedPicture);
        if (left && left->links == 1)
            noteUnshared(m_lastLinkedId, {m_lastLinkedPicture, left->size});
    }
    if (kept.state == PictureState::Kept) {
        const std::optional<FileIdentity> picture = fileIdentity(kept.path);
        // A copy has its room to itself from the start.
        if (picture && picture->links == 1) {
            noteUnshared(id, {kept.path, picture->size});
            m_lastLinkedSnapshot.clear();
        } else {
            m_lastLinkedId = id;
            m_lastLinkedPicture = kept.path;
            m_lastLinkedSnapshot = snapshot;
        }
    }
    if (!m_known || m_measuredAt.hasExpired(RemeasureMs))
        measure();
    else
        keepWithinLimit();
}

void PictureRoom::measure()
{
    if (m_measuring) {
        m_measureAgain = true;
        return;
    }
    // Read and looked at on the thread: the event loop never waits.
    auto result = std::make_shared<std::pair<UnsharedById, qint64>>(UnsharedById(), 0);
    m_foundWhileMeasuring.clear();
    m_measuring = QThread::create([readKept = m_readKept, result] {
        readKept([&result](qint64 id, const QString& picture) {
            result->second = id;
            const std::optional<FileIdentity> identity = fileIdentity(picture);
            // A picture that still has a second name costs no room of its own.
            if (identity && identity->links == 1)
                result->first.insert(id, {picture, identity->size});
        });
    });
    connect(m_measuring, &QThread::finished, this,
            [this, result] { runHandler([this, result] { measureDone(result->first, result->second); }); });
    m_measuring->start(QThread::LowPriority);
}

void PictureRoom::measureDone(const UnsharedById& found, qint64 upToId)
{
    m_measuring->deleteLater();
    m_measuring = nullptr;
    // What the measure could not see: pictures kept after the last one it read, and those that lost their
    // snapshot while it ran.
    UnsharedById room = found;
    for (auto it = m_unshared.lowerBound(upToId + 1); it != m_unshared.cend(); ++it)
        room.insert(it.key(), it.value());
    for (auto it = m_foundWhileMeasuring.cbegin(); it != m_foundWhileMeasuring.cend(); ++it)
        room.insert(it.key(), it.value());
    m_foundWhileMeasuring.clear();
    m_unshared = room;
    m_known = true;
    m_measuredAt.start();
    keepWithinLimit();
    emit measured();
    if (m_measureAgain) {
        m_measureAgain = false;
        measure();
    }
}

void PictureRoom::keepWithinLimit()
{
    if (!m_known)
        return;
    qint64 limit = Settings::instance().value(Option::PictureRoomBytes);
    // A room written by hand that is no size (negative, zero, a word) would clear every picture: it counts
    // as the default.
    if (limit <= 0)
        limit = Option::PictureRoomBytes.fallback;
    qint64 bytes = *unsharedBytes();
    // The oldest go first, and only the history's own pictures that still have their file to themselves.
    QList<qint64> clearing;
    QList<qint64> stale;
    for (auto it = m_unshared.cbegin(); it != m_unshared.cend() && bytes > limit; ++it) {
        const std::optional<FileIdentity> picture = fileIdentity(it->path);
        if (!picture || picture->links != 1) {
            // Gone, or shared again, since it was measured: it takes no room.
            stale.append(it.key());
            bytes -= it->size;
        } else if (QFileInfo(it->path).absolutePath() == m_folder) {
            clearing.append(it.key());
            bytes -= it->size;
        }
    }
    for (qint64 id : stale)
        m_unshared.remove(id);
    if (clearing.isEmpty())
        return;
    // The rows are marked before the files go: a row never names a picture that is gone.
    if (!m_markCleared(clearing))
        return;
    for (qint64 id : clearing)
        QFile::remove(m_unshared.take(id).path);
    emit cleared();
}

} // namespace korvane
