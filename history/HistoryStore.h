#pragma once

#include "core/AlertRules.h"
#include "core/CaptureDecision.h"
#include "core/CapturedPage.h"
#include "core/DayPace.h"
#include "core/Figures.h"
#include "history/CapturePictures.h"
#include "history/CaptureRange.h"
#include "history/PictureRoom.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <optional>

class QSqlDatabase;
class QSqlError;

namespace korvane {

// What recording one capture kept.
struct RecordedCapture
{
    // The row written; 0 when it could not be.
    qint64 id = 0;
    // The history's own picture of the capture (captures/<id>.jpg), which never changes; empty when none
    // was kept.
    QString picture;
};

// Why a capture alerted for a condition, and when it was taken.
struct KeptAlert
{
    QDateTime at;
    QString reason;
};

// A background watch that recorded captures: its id, and the name and time of its latest capture.
struct RecordedWatch
{
    QString id;
    QString name;
    QDateTime lastCapture;
};

// The history of captures: one SQLite database shared by every watched page. Its failures never reach
// the caller; they are kept in problem() for the user, and the next capture tries again.
class HistoryStore : public QObject
{
    Q_OBJECT
public:
    // Opens, creating when needed, the SQLite database at path (WAL mode, the `captures` table). A corrupt
    // file is kept aside under a new name and a new one started. Never throws.
    explicit HistoryStore(const QString& path, QObject* parent = nullptr);
    ~HistoryStore() override;

    // history.sqlite in QStandardPaths::AppDataLocation.
    static QString defaultPath();

    // The database file.
    QString path() const { return m_path; }

    // What is wrong with the history now, in Chinese for the user; empty while all is well.
    QString problem() const;

    // Adds the capture's row as decided, in one transaction: at most MaxTextBytesKept of its text, its
    // figures, whether they changed and why it alerts, with its own picture when its snapshot was written
    // (captures/ beside the database).
    RecordedCapture record(const CapturedPage& capture, const CaptureDecided& decided);
    // The figures of a watch's latest capture of page that loaded (nullopt inside when its text was not
    // read); nullopt when it took none, or the history cannot be read.
    std::optional<std::optional<QList<Figure>>> latestFigures(const QString& page,
                                                              const QString& watch) const;
    // What the history tells a watch's decision that starts, asking this store while it lives.
    WatchRecollection recollectionOf(const QString& watch) const;

    // The captures of page taken at or after from (every one when from is invalid), oldest first, through
    // the index on (page, taken_at): only the range's rows are read. withFiles reads their stored times
    // and picture files too.
    LoadedCaptures captures(const QString& page, const QDateTime& from, bool withFiles = false) const
    {
        return captures(page, QString(), from, withFiles);
    }
    // The same for a watch, by its id: the empty id is the main tab's watch of page; a background watch's
    // captures are all its own, whatever page; nullopt takes both, the main tab's of page and every
    // background watch's, each row naming its watch.
    LoadedCaptures captures(const QString& page, const std::optional<QString>& watch, const QDateTime& from,
                            bool withFiles = false) const;
    // What the captures of one watch (the empty id: the main tab's of page; else the background watch's)
    // tell of its figure by label: its latest stretch without a move, back to the capture that first showed
    // its value. nullopt when no capture showed it, or the history cannot be read.
    std::optional<FigureRun> figureRun(const QString& page, const QString& watch, const QString& label) const;
    // The values of one watch's figure by label (the first of that label in each capture), named as above,
    // in its captures taken from from until before to, oldest first; empty when the history cannot be read.
    QList<FigureSample> figureSamples(const QString& page, const QString& watch, const QString& label,
                                      const QDateTime& from, const QDateTime& to) const;
    // Whether one watch, named as above, took a capture before moment; false when the history cannot be read.
    bool capturedBefore(const QString& page, const QString& watch, const QDateTime& moment) const;
    // Why the captures of one watch, named as above, alerted for their conditions, newest first.
    QList<KeptAlert> keptAlerts(const QString& page, const QString& watch) const;
    // The page of the main tab's latest capture; empty when it took none, or it cannot be read.
    QString latestMainPage() const;
    // The background watches that recorded captures, sorted by name; nullopt when they cannot be read.
    std::optional<QList<RecordedWatch>> recordedWatches() const;
    // The snapshots of the watch of that id were moved from the folder from to the folder to: its rows
    // follow them.
    void snapshotsMoved(const QString& watchId, const QString& from, const QString& to);
    // The picture columns of a capture; nullopt when the row cannot be read.
    std::optional<CapturePicture> capturePicture(qint64 id) const;

    // What the latest recorded capture's picture met, in Chinese for the user: its snapshot was not
    // written, or the history could not keep it. Empty when it was kept.
    QString pictureProblem() const { return m_pictureProblem; }

    // Where the history keeps its pictures: captures/ beside the database.
    QString picturesFolder() const;
    // The room of the pictures it keeps, within the limit the user sets.
    PictureRoom& pictureRoom() const { return *m_pictureRoom; }

signals:
    void problemChanged(const QString& problem);
    // A capture row was added.
    void captureRecorded(qint64 id);
    // Pictures were removed to keep within their room; their rows are marked.
    void picturesCleared();

private:
    // Reads the kept pictures of the database at path, as PictureRoom asks, through a read-only connection
    // of that name of its own: from any thread.
    static void readKeptPictures(const QString& path, const QString& connection,
                                 const std::function<void(qint64 id, const QString& picture)>& each);
    // The open connection (a connection name unique to this store); not open when the file could not be.
    QSqlDatabase database() const;
    bool ensureOpen();
    QSqlError openFile();
    // Runs work on the open database; a corrupt file is set aside and work runs once more on a new one.
    bool run(const std::function<QSqlError(QSqlDatabase&)>& work);
    // Tells the user what failed; true when a corrupt file was set aside, so that a new one can be tried.
    bool fail(const QSqlError& error);
    bool setAside();
    void setFailure(const QString& failure);
    QSqlError insert(const CapturedPage& capture, const CaptureDecided& decided, RecordedCapture& recorded);
    static QString pictureProblemOf(const CapturedPage& capture, const KeptPicture& kept);
    // Marks the rows' pictures Cleared, all or none; false when they could not be marked.
    bool markPicturesCleared(const QList<qint64>& ids);

    QString m_path;
    QString m_connection;
    bool m_ready = false;
    QString m_failure;
    // Said once a corrupt file was set aside; stays for the session, so the loss is never silent.
    QString m_setAsideNote;
    QString m_pictureProblem;
    PictureRoom* m_pictureRoom = nullptr;
};

} // namespace korvane
