#pragma once

#include "history/CapturePictures.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace korvane::test {

// A capture row as the captures table holds it, every column, NULLs as -1 or a null string.
struct StoredRow
{
    qint64 id = 0;
    QString takenAt, stamp, file, page, text, figures;
    int changed = -1;
    int proven = -1;
    QString picture;
    int pictureState = -1;
    QString pictureReason;
    // The background watch that took it; empty for the main tab's, and in tables from before the column.
    QString watch;
};

// A row to write directly, as recording never would: at any time, of any page, with any figures.
struct NewRow
{
    QDateTime takenAt;
    QString stamp;
    QString file;
    QString page;
    // A null string writes NULL: for figures, a capture whose text could not be read.
    QString text;
    QString figures;
    bool changed = false;
    // Written only for rows that have a picture state, so that a table from before the picture columns
    // takes the others.
    std::optional<PictureState> pictureState = std::nullopt;
    QString picture = QString();
    // The background watch that took it; empty for the main tab's.
    QString watch = QString();
};

// The rows of a history database, read and written through a connection of its own: for checks on
// columns the program never reads back, for histories filled faster than capture by capture, for
// databases as older versions left them, and for another program holding the file.
class HistoryRows
{
public:
    // Opens (creating when needed) the database at path.
    explicit HistoryRows(const QString& path);
    ~HistoryRows();
    HistoryRows(const HistoryRows&) = delete;
    HistoryRows& operator=(const HistoryRows&) = delete;

    bool isOpen() const { return m_db.isOpen(); }

    // The rows with ids above id, by id.
    QList<StoredRow> after(qint64 id) const;
    std::optional<StoredRow> row(qint64 id) const;
    // The highest id; 0 for an empty table, -1 when it cannot be read.
    qint64 lastId() const;

    // Writes the rows in one transaction; false, with a warning that says why, when it could not.
    bool add(const QList<NewRow>& rows);

    // Makes the captures table as the first version of the program did, before any column was added; with
    // watches, with the column of the watches' names as versions before watch ids had it too.
    bool makeFirstTable(bool withWatches = false);

    // Holds the file's write lock, as another program writing to it would, until unlock().
    bool lock();
    bool unlock();

private:
    QList<StoredRow> select(const QString& where, qint64 id) const;

    QString m_connection;
    QSqlDatabase m_db;
};

} // namespace korvane::test
