#pragma once

#include "history/CapturePictures.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace korvane {

// The room taken by the history's own pictures that no longer share their file with a snapshot (a link
// whose snapshot was replaced or deleted, or a copy), kept within the limit the user sets: past it the
// oldest of them are removed and their rows marked Cleared. Shared pictures cost no room and stay;
// nothing outside the pictures' folder is removed. Measuring takes a look at every kept picture (about
// 10 us each), so it runs on a thread of its own; between two measures the room follows the captures.
class PictureRoom : public QObject
{
    Q_OBJECT
public:
    // Hands each kept picture's capture id and file, oldest first, to the function it is given; safe to
    // call from another thread.
    using KeptPictures = std::function<void(const std::function<void(qint64 id, const QString& picture)>&)>;

    // The history's pictures lie in folder, and readKept reads them from the history; markCleared marks the
    // rows of pictures about to be removed, all or none, and tells whether it did.
    PictureRoom(KeptPictures readKept, const QString& folder,
                std::function<bool(const QList<qint64>&)> markCleared, QObject* parent = nullptr);
    // Waits for a measure still running.
    ~PictureRoom() override;

    // The capture id was recorded: its picture as kept (state other than Kept when none), from snapshot.
    // Measures afresh when the last measure is old, and clears when past the limit.
    void follow(qint64 id, const QString& snapshot, const KeptPicture& kept);
    // Measures every kept picture afresh, then clears what is past the limit.
    void measure();
    bool measuring() const { return m_measuring != nullptr; }

    // The bytes of the unshared pictures as last measured and followed; nullopt before the first measure.
    std::optional<qint64> unsharedBytes() const;

signals:
    // Pictures were removed; their rows are marked.
    void cleared();
    void measured();

private:
    struct Unshared
    {
        QString path;
        qint64 size = 0;
    };
    using UnsharedById = QMap<qint64, Unshared>;
    void noteUnshared(qint64 id, const Unshared& picture);
    void measureDone(const UnsharedById& found, qint64 upToId);
    void keepWithinLimit();

    KeptPictures m_readKept;
    QString m_folder;
    std::function<bool(const QList<qint64>&)> m_markCleared;
    // The unshared pictures by id, oldest first; empty until measured.
    UnsharedById m_unshared;
    bool m_known = false;
    QElapsedTimer m_measuredAt;
    QThread* m_measuring = nullptr;
    bool m_measureAgain = false;
    // Found unshared while a measure runs, which may have looked at them before.
    UnsharedById m_foundWhileMeasuring;
    // The latest picture kept as a link, with its snapshot: written again in the same minute, the
    // snapshot leaves the picture the only name of its file.
    qint64 m_lastLinkedId = 0;
    QString m_lastLinkedPicture;
    QString m_lastLinkedSnapshot;
};

} // namespace korvane
