#include "tests/support/HistoryRows.h"

#include "core/WatchId.h"

#include "history/CaptureColumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

namespace korvane::test {

namespace {

QVariant textOrNull(const QString& text)
{
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

int intOrNull(const QVariant& column)
{
    return column.isNull() ? -1 : column.toInt();
}

} // namespace

HistoryRows::HistoryRows(const QString& path)
    : m_connection(QStringLiteral("korvane-history-rows-%1").arg(quintptr(this), 0, 16))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    // Waits out the program's own writes, as it waits out ours.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        qWarning() << "cannot open" << path << m_db.lastError().text();
}

HistoryRows::~HistoryRows()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QList<StoredRow> HistoryRows::select(const QString& where, qint64 id) const
{
    QSqlQuery query(m_db);
    const bool hasWatch = m_db.record(QStringLiteral("captures")).contains(QStringLiteral("watch"));
    query.prepare(QStringLiteral("SELECT id, taken_at, stamp, file, page, text, figures, changed, proven, "
                                 "picture, picture_state, picture_reason, %1 FROM captures WHERE ")
                      .arg(hasWatch ? QStringLiteral("watch") : QStringLiteral("''")) +
                  where + QStringLiteral(" ORDER BY id"));
    query.addBindValue(id);
    QList<StoredRow> rows;
    if (!query.exec()) {
        qWarning() << "cannot read the captures:" << query.lastError().text();
        return rows;
    }
    while (query.next()) {
        StoredRow row;
        row.id = query.value(0).toLongLong();
        row.takenAt = query.value(1).toString();
        row.stamp = query.value(2).toString();
        row.file = query.value(3).toString();
        row.page = query.value(4).toString();
        row.text = query.value(5).toString();
        row.figures = query.value(6).toString();
        row.changed = intOrNull(query.value(7));
        row.proven = intOrNull(query.value(8));
        row.picture = query.value(9).toString();
        row.pictureState = intOrNull(query.value(10));
        row.pictureReason = query.value(11).toString();
        row.watch = query.value(12).toString();
        rows.append(row);
    }
    return rows;
}

QList<StoredRow> HistoryRows::after(qint64 id) const
{
    return select(QStringLiteral("id > ?"), id);
}

std::optional<StoredRow> HistoryRows::row(qint64 id) const
{
    const QList<StoredRow> rows = select(QStringLiteral("id = ?"), id);
    return rows.isEmpty() ? std::nullopt : std::optional<StoredRow>(rows.first());
}

qint64 HistoryRows::lastId() const
{
    QSqlQuery query(QStringLiteral("SELECT coalesce(max(id), 0) FROM captures"), m_db);
    return query.next() ? query.value(0).toLongLong() : -1;
}

bool HistoryRows::add(const QList<NewRow>& rows)
{
    const bool withPictures =
        std::any_of(rows.cbegin(), rows.cend(), [](const NewRow& row) { return row.pictureState.has_value(); });
    if (!m_db.transaction()) {
        qWarning() << "cannot add rows:" << m_db.lastError().text();
        return false;
    }
    // Likewise the watch, for a table from before it.
    const bool withWatches =
        std::any_of(rows.cbegin(), rows.cend(), [](const NewRow& row) { return !row.watch.isEmpty(); });
    // A table that has watch ids gets the one a watch of that name kept without an id has.
    const bool withIds =
        withWatches && m_db.record(QStringLiteral("captures")).contains(QStringLiteral("watch_id"));
    QSqlQuery insert(m_db);
    insert.prepare(
        QStringLiteral("INSERT INTO captures (taken_at, stamp, file, page, text, figures, changed%1%2) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?%3%4)")
            .arg(withPictures ? QStringLiteral(", picture_state, picture") : QString(),
                 withIds       ? QStringLiteral(", watch, watch_id")
                 : withWatches ? QStringLiteral(", watch")
                               : QString(),
                 withPictures ? QStringLiteral(", ?, ?") : QString(),
                 withIds       ? QStringLiteral(", ?, ?")
                 : withWatches ? QStringLiteral(", ?")
                               : QString()));
    for (const NewRow& row : rows) {
        insert.addBindValue(storedTime(row.takenAt));
        insert.addBindValue(row.stamp);
        insert.addBindValue(row.file);
        insert.addBindValue(row.page);
        insert.addBindValue(textOrNull(row.text));
        insert.addBindValue(textOrNull(row.figures));
        insert.addBindValue(row.changed ? 1 : 0);
        if (withPictures) {
            insert.addBindValue(row.pictureState ? QVariant(int(*row.pictureState))
                                                 : QVariant(QMetaType::fromType<int>()));
            insert.addBindValue(textOrNull(row.picture));
        }
        if (withWatches)
            insert.addBindValue(row.watch.isNull() ? QStringLiteral("") : row.watch);
        if (withIds)
            insert.addBindValue(row.watch.isEmpty() ? QString(QStringLiteral("")) : watchIdOfName(row.watch));
        if (!insert.exec()) {
            qWarning() << "cannot add a row:" << insert.lastError().text();
            m_db.rollback();
            return false;
        }
    }
    return m_db.commit();
}

bool HistoryRows::makeFirstTable(bool withWatches)
{
    return QSqlQuery(m_db).exec(
        QStringLiteral(
            "CREATE TABLE captures(id INTEGER PRIMARY KEY, taken_at TEXT NOT NULL, stamp TEXT NOT NULL, "
            "file TEXT NOT NULL, page TEXT NOT NULL, text TEXT, figures TEXT, changed INTEGER NOT NULL%1)")
            .arg(withWatches ? QStringLiteral(", watch TEXT NOT NULL DEFAULT ''") : QString()));
}

bool HistoryRows::lock()
{
    return QSqlQuery(m_db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

bool HistoryRows::unlock()
{
    return QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

} // namespace korvane::test
