#include "history/HistoryStore.h"

#include "core/Clock.h"
#include "core/Figures.h"
#include "core/PageAddress.h"
#include "core/PrivateFiles.h"
#include "core/TrackedFigures.h"
#include "core/WatchId.h"
#include "history/CaptureColumns.h"
#include "history/CapturePictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <algorithm>


namespace korvane {

namespace {

// How long a write waits for another connection's lock: long enough for a reader's moment, short enough
// that a second instance holding the file does not hold up the capture.
constexpr int BusyTimeoutMs = 250;

// Columns added since the table was first made, added to older files when they are opened.
// Rows written before a column existed keep NULL there: nobody knows any more whether such a frame was
// proven fresh.
const QList<QPair<QString, QString>> AddedColumns = {
    {QStringLiteral("proven"), QStringLiteral("INTEGER")},
    {QStringLiteral("picture"), QStringLiteral("TEXT")},
    {QStringLiteral("picture_state"), QStringLiteral("INTEGER")},
    {QStringLiteral("picture_reason"), QStringLiteral("TEXT")},
    {QStringLiteral("reloaded"), QStringLiteral("INTEGER")},
    // The background watch that took the capture; empty for the main tab's watch, as every row from
    // before background watches is.
    {QStringLiteral("watch"), QStringLiteral("TEXT NOT NULL DEFAULT ''")},
    // Why the capture alerted, when a condition the user set made it; NULL otherwise, as in every row
    // from before conditions.
    {QStringLiteral("alert_reason"), QStringLiteral("TEXT")},
    // Why the capture's page did not load, for a capture that therefore has no figures; NULL otherwise.
    {QStringLiteral("load_failure"), QStringLiteral("TEXT")},
    // The id of the background watch that took the capture, which a rename keeps; empty for the main tab's.
    {QStringLiteral("watch_id"), QStringLiteral("TEXT NOT NULL DEFAULT ''")},
};

// The file's user_version once the pages' logins of earlier versions' rows are gone, and once the
// background watches' rows from before watches had ids have theirs.
constexpr int PageLoginsForgotten = 1;
constexpr int WatchIdsGiven = 2;

// Captures follow the figures of their own watch's page: two watches of one page are two series.
// The rows of one watch, binding one value (oneWatchBinding): the main tab's of a page through the index on
// (page, taken_at), a background watch's by its id, whatever page, through the partial index on
// (watch_id, taken_at),
// which the statement names by its condition; the bound values are never part of the statement's text.
QString oneWatchRows(const QString& watchId)
{
    return watchId.isEmpty() ? QStringLiteral("WHERE page = ? AND watch_id = '' ")
                             : QStringLiteral("WHERE watch_id = ? AND watch_id <> '' ");
}

QString oneWatchBinding(const QString& page, const QString& watchId)
{
    return watchId.isEmpty() ? page : watchId;
}

// Rewrites the rows of earlier versions once for the file: each distinct value that select (one column)
// finds goes through rewrite, and update (new value, old value) writes what it gives; nullopt leaves that
// value's rows as they are. The file's user_version then remembers it, so that later starts do not look
// through every row again.
QSqlError upgradeRowsOnce(QSqlDatabase& db, int version, const QString& select, const QString& update,
                          const std::function<std::optional<QString>(const QString&)>& rewrite)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return query.lastError();
    if (query.value(0).toInt() >= version)
        return QSqlError();
    if (!query.exec(select))
        return query.lastError();
    QStringList values;
    while (query.next())
        values.append(query.value(0).toString());
    QSqlQuery rewriting(db);
    rewriting.prepare(update);
    for (const QString& value : values) {
        const std::optional<QString> rewritten = rewrite(value);
        if (!rewritten)
            continue;
        rewriting.addBindValue(*rewritten);
        rewriting.addBindValue(value);
        if (!rewriting.exec())
            return rewriting.lastError();
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        return query.lastError();
    return QSqlError();
}

// taken_at is local time with its UTC offset, so the text order is the time order only among rows of one
// offset. The text bound is taken this much earlier, wider than any two offsets lie apart, and the exact
// bound is applied to the parsed times.
constexpr qint64 kOffsetSlackSecs = 2 * 24 * 3600;

// SQLite's primary result codes that the user is told about in their own words.
enum SqliteCode {
    SqlitePermission = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26,
};

int primaryCode(const QSqlError& error)
{
    // Extended result codes keep the primary one in their low byte.
    return error.nativeErrorCode().toInt() & 0xff;
}

// A name beside `path` for a damaged database that no file has yet.
QString setAsideName(const QString& path)
{
    const QFileInfo file(path);
    const QString stem = file.dir().filePath(file.completeBaseName() + QStringLiteral("-damaged-") +
                                             Clock::now().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    QString name = stem + QStringLiteral(".sqlite");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("-%1.sqlite").arg(n);
    return name;
}

} // namespace

HistoryStore::HistoryStore(const QString& path, QObject* parent)
    : QObject(parent), m_path(QFileInfo(path).absoluteFilePath()),
      m_connection(QStringLiteral("korvane-history-%1").arg(quintptr(this), 0, 16))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    ensureOpen();
    m_pictureRoom = new PictureRoom(
        [path = m_path, connection = QString(m_connection + QStringLiteral("-pictures"))](const auto& each) {
            readKeptPictures(path, connection, each);
        },
        picturesFolder(), [this](const QList<qint64>& ids) { return markPicturesCleared(ids); }, this);
    connect(m_pictureRoom, &PictureRoom::cleared, this, &HistoryStore::picturesCleared);
}

void HistoryStore::readKeptPictures(const QString& path, const QString& connection,
                                    const std::function<void(qint64 id, const QString& picture)>& each)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (db.open() &&
            query.exec(QStringLiteral("SELECT id, picture FROM captures WHERE picture_state = %1 ORDER BY id")
                           .arg(int(PictureState::Kept)))) {
            while (query.next())
                each(query.value(0).toLongLong(), query.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

HistoryStore::~HistoryStore()
{
    database().close();
    QSqlDatabase::removeDatabase(m_connection);
}

QString HistoryStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/history.sqlite");
}

QSqlDatabase HistoryStore::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString HistoryStore::problem() const
{
    return m_failure.isEmpty() ? m_setAsideNote : m_failure;
}

QString HistoryStore::picturesFolder() const
{
    return QFileInfo(m_path).absolutePath() + QStringLiteral("/captures");
}

bool HistoryStore::ensureOpen()
{
    for (int attempt = 0; !m_ready && attempt < 2; ++attempt) {
        const QSqlError error = openFile();
        m_ready = !error.isValid();
        if (!m_ready && !fail(error))
            break;
    }
    return m_ready;
}

QSqlError HistoryStore::openFile()
{
    QSqlDatabase db = database();
    // Opened anew: a file that was read-only or missing may be writable by now.
    db.close();
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makePrivateFolder(folder))
        return QSqlError(QString(), QStringLiteral("cannot create %1").arg(folder),
                         QSqlError::ConnectionError, QString::number(SqliteCantOpen));
    // SQLite gives its journal files the database's mode: a new database starts owner-only.
    QFile file(m_path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    makePrivate(m_path);
    if (!db.open())
        return db.lastError();
    QSqlQuery query(db);
    for (const QString& statement :
         {QStringLiteral("PRAGMA journal_mode=WAL"),
          // In WAL mode a commit that skips the disk flush still never corrupts the file; it keeps the
          // capture from waiting on the disk.
          QStringLiteral("PRAGMA synchronous=NORMAL"),
          QStringLiteral(
              "CREATE TABLE IF NOT EXISTS captures(id INTEGER PRIMARY KEY, taken_at TEXT NOT NULL, "
              "stamp TEXT NOT NULL, file TEXT NOT NULL, page TEXT NOT NULL, text TEXT, figures TEXT, "
              "changed INTEGER NOT NULL, proven INTEGER)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS captures_page_time ON captures(page, taken_at)")}) {
        if (!query.exec(statement))
            return query.lastError();
    }
    const QSqlRecord columns = db.record(QStringLiteral("captures"));
    for (const auto& [name, type] : AddedColumns) {
        if (!columns.contains(name) &&
            !query.exec(QStringLiteral("ALTER TABLE captures ADD COLUMN %1 %2").arg(name, type)))
            return query.lastError();
    }
    // The kept pictures, oldest first, for measuring their room without reading the captures.
    if (!query.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS captures_kept_pictures ON captures(id, picture) "
                           "WHERE picture_state = %1")
                .arg(int(PictureState::Kept))))
        return query.lastError();
    // The background watches' captures, read by watch without the main tab's; a partial index, so that the
    // main tab's rows, the most, cost it nothing. The index by name of earlier versions is read no more.
    for (const QString& statement :
         {QStringLiteral("CREATE INDEX IF NOT EXISTS captures_watch_id_time ON captures(watch_id, taken_at) "
                         "WHERE watch_id <> ''"),
          QStringLiteral("DROP INDEX IF EXISTS captures_watch_time")}) {
        if (!query.exec(statement))
            return query.lastError();
    }
    // Earlier versions kept the address as the pane had it, user name and password included.
    const QSqlError loginsForgotten = upgradeRowsOnce(
        db, PageLoginsForgotten, QStringLiteral("SELECT DISTINCT page FROM captures WHERE page LIKE '%@%'"),
        QStringLiteral("UPDATE captures SET page = ? WHERE page = ?"),
        [](const QString& page) -> std::optional<QString> {
            const QString kept = pageWithoutLogin(page);
            return kept == page ? std::nullopt : std::optional<QString>(kept);
        });
    if (loginsForgotten.isValid())
        return loginsForgotten;
    // Earlier versions knew a background watch by its name only: its rows get the id the watch list gives
    // a watch kept without one, so that they stay that watch's whatever it is called next.
    return upgradeRowsOnce(
        db, WatchIdsGiven,
        QStringLiteral("SELECT DISTINCT watch FROM captures WHERE watch <> '' AND watch_id = ''"),
        QStringLiteral("UPDATE captures SET watch_id = ? WHERE watch = ? AND watch_id = ''"),
        [](const QString& name) -> std::optional<QString> { return watchIdOfName(name); });
}

bool HistoryStore::run(const std::function<QSqlError(QSqlDatabase&)>& work)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureOpen())
            return false;
        QSqlDatabase db = database();
        const QSqlError error = work(db);
        if (!error.isValid())
            return true;
        if (!fail(error))
            return false;
    }
    return false;
}

bool HistoryStore::fail(const QSqlError& error)
{
    const QString file = QDir::toNativeSeparators(m_path);
    const int code = primaryCode(error);
    QString reason;
    switch (code) {
    case SqliteBusy:
    case SqliteLocked:
        reason = QStringLiteral("收入历史数据库 %1 正被另一个程序（也许是另一个 Korvane）占用").arg(file);
        break;
    case SqliteReadOnly:
    case SqlitePermission:
    case SqliteCantOpen:
        reason =
            QStringLiteral("收入历史数据库 %1 无法写入：文件或所在的文件夹是只读的，或没有权限").arg(file);
        break;
    case SqliteFull:
        reason = QStringLiteral("磁盘已满，收入历史数据库 %1 无法写入").arg(file);
        break;
    case SqliteCorrupt:
    case SqliteNotADatabase:
        reason = QStringLiteral("收入历史数据库 %1 已损坏，也无法改名保存").arg(file);
        break;
    default:
        reason = QStringLiteral("收入历史数据库 %1 读写失败（%2）").arg(file, error.text());
        break;
    }
    // A lock passes by itself and the open connection stays; anything else is opened anew next time.
    if (code != SqliteBusy && code != SqliteLocked)
        m_ready = false;
    if ((code == SqliteCorrupt || code == SqliteNotADatabase) && setAside())
        return true;
    setFailure(reason + QStringLiteral("，这次的数字没有记下；截图照常保存。"));
    return false;
}

bool HistoryStore::setAside()
{
    database().close();
    const QString aside = setAsideName(m_path);
    if (!QFile::rename(m_path, aside))
        return false;
    // The write-ahead log holds the newest pages: it goes along under the new name. Its index is rebuilt
    // from the log whenever the file is opened.
    QFile::rename(m_path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(m_path + QStringLiteral("-shm"));
    m_setAsideNote = QStringLiteral("收入历史数据库已损坏，已改名保存为 %1，并新建了一个数据库。")
                         .arg(QDir::toNativeSeparators(aside));
    setFailure(QString());
    return true;
}

void HistoryStore::setFailure(const QString& failure)
{
    const QString before = problem();
    m_failure = failure;
    if (problem() != before)
        emit problemChanged(problem());
}

std::optional<std::optional<QList<Figure>>> HistoryStore::latestFigures(const QString& page,
                                                                        const QString& watch) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT figures FROM captures WHERE page = ? AND watch_id = ? "
                                 "AND load_failure IS NULL ORDER BY taken_at DESC, id DESC LIMIT 1"));
    query.addBindValue(page);
    query.addBindValue(watch.isNull() ? QStringLiteral("") : watch);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return figuresFromStored(query.value(0));
}

QSqlError HistoryStore::insert(const CapturedPage& capture, const CaptureDecided& decided,
                               RecordedCapture& recorded)
{
    // The row and its picture come together: a row that cannot be written keeps no picture, and a picture
    // goes only to a row that names it.
    QSqlDatabase db = database();
    if (!db.transaction())
        return db.lastError();
    KeptPicture kept;
    auto undo = qScopeGuard([&] {
        db.rollback();
        if (!kept.path.isEmpty())
            QFile::remove(kept.path);
    });
    const QVariant noText(QMetaType::fromType<QString>());
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO captures(taken_at, stamp, file, page, text, figures, changed, "
                       "proven, picture_state, picture_reason, reloaded, watch, load_failure, watch_id, "
                       "alert_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(storedTime(capture.takenAt));
    query.addBindValue(capture.stamp);
    query.addBindValue(capture.file);
    query.addBindValue(capture.page);
    query.addBindValue(capture.text ? QVariant(*capture.text) : noText);
    query.addBindValue(decided.figures ? QVariant(storedFigures(*decided.figures)) : noText);
    query.addBindValue(decided.changed ? 1 : 0);
    query.addBindValue(capture.proven ? 1 : 0);
    query.addBindValue(int(PictureState::NotWritten));
    query.addBindValue(capture.notWrittenReason.isEmpty() ? noText : QVariant(capture.notWrittenReason));
    query.addBindValue(capture.reloaded ? 1 : 0);
    // A null string would be written as NULL; the main tab's watch is the empty name.
    query.addBindValue(capture.watch.isNull() ? QStringLiteral("") : capture.watch);
    query.addBindValue(capture.loadFailure.isEmpty() ? noText : QVariant(capture.loadFailure));
    query.addBindValue(capture.watchId.isNull() ? QStringLiteral("") : capture.watchId);
    query.addBindValue(decided.reason.isEmpty() ? noText : QVariant(decided.reason));
    if (!query.exec())
        return query.lastError();
    const qint64 id = query.lastInsertId().toLongLong();
    recorded.id = id;
    if (capture.written) {
        kept = keepPicture(picturesFolder(), id, capture.file, *capture.written);
        QSqlQuery update(db);
        update.prepare(QStringLiteral(
            "UPDATE captures SET picture = ?, picture_state = ?, picture_reason = ? WHERE id = ?"));
        update.addBindValue(kept.path.isEmpty() ? noText : QVariant(kept.path));
        update.addBindValue(int(kept.state));
        update.addBindValue(kept.reason.isEmpty() ? noText : QVariant(kept.reason));
        update.addBindValue(id);
        if (!update.exec())
            return update.lastError();
    }
    if (!db.commit())
        return db.lastError();
    undo.dismiss();
    recorded.picture = kept.path;
    m_pictureProblem = pictureProblemOf(capture, kept);
    setFailure(QString());
    m_pictureRoom->follow(id, capture.file, kept);
    emit captureRecorded(id);
    return QSqlError();
}

QString HistoryStore::pictureProblemOf(const CapturedPage& capture, const KeptPicture& kept)
{
    if (!capture.written) {
        return capture.notWrittenReason.isEmpty()
                   ? QStringLiteral("最近一次截图没有写成。")
                   : QStringLiteral("最近一次截图没有写成：%1。").arg(capture.notWrittenReason);
    }
    if (kept.state == PictureState::NotKept)
        return QStringLiteral("最近一次截图没有存进收入历史：%1。").arg(kept.reason);
    return QString();
}

RecordedCapture HistoryStore::record(const CapturedPage& captured, const CaptureDecided& decided)
{
    const CapturedPage capture = keptPart(captured);
    RecordedCapture recorded;
    run([&](QSqlDatabase&) { return insert(capture, decided, recorded); });
    return recorded;
}

WatchRecollection HistoryStore::recollectionOf(const QString& watch) const
{
    return {
        [this, watch](const QString& page) { return latestFigures(page, watch); },
        [this, watch](const QString& page, const QString& label) { return figureRun(page, watch, label); },
        [this, watch](const QString& page, const QString& label, const QDateTime& from, const QDateTime& to) {
            return figureSamples(page, watch, label, from, to);
        }};
}

LoadedCaptures HistoryStore::captures(const QString& page, const std::optional<QString>& watch,
                                      const QDateTime& from, bool withFiles) const
{
    const QSqlDatabase db = database();
    if (!db.isOpen())
        return Failure{QStringLiteral("历史数据库没有打开。")};
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The file of a capture is its own picture, none when it has none; the rows from before pictures were
    // kept name their snapshot.
    const QString columns =
        withFiles
            ? QStringLiteral("SELECT id, taken_at, figures, changed, proven, picture_state, reloaded, watch, "
                             "alert_reason, load_failure, watch_id, CASE WHEN picture_state IS NULL "
                             "THEN file ELSE coalesce(picture, '') END FROM captures ")
            : QStringLiteral("SELECT id, taken_at, figures, changed, proven, picture_state, reloaded, watch, "
                             "alert_reason, load_failure, watch_id FROM captures ");
    const QString whose =
        watch ? oneWatchRows(*watch) : QStringLiteral("WHERE ((page = ? AND watch_id = '') OR watch_id <> '') ");
    query.prepare(columns + whose +
                  (from.isValid() ? QStringLiteral("AND taken_at >= ? ORDER BY taken_at")
                                  : QStringLiteral("ORDER BY taken_at")));
    query.addBindValue(oneWatchBinding(page, watch.value_or(QString())));
    if (from.isValid())
        query.addBindValue(storedTime(from.addSecs(-kOffsetSlackSecs)));
    if (!query.exec())
        return Failure{QStringLiteral("无法读取收入历史：%1").arg(query.lastError().text())};
    QVector<CaptureRow> rows;
    const qint64 fromMsecs = from.isValid() ? from.toMSecsSinceEpoch() : 0;
    while (query.next()) {
        CaptureRow row;
        const QString takenAt = query.value(1).toString();
        // A time that names no moment has no place on the time axis.
        const std::optional<qint64> msecs = storedTimeMsecs(takenAt);
        if (!msecs || (from.isValid() && *msecs < fromMsecs))
            continue;
        row.msecs = *msecs;
        row.id = query.value(0).toLongLong();
        std::optional<QList<Figure>> figures = figuresFromStored(query.value(2));
        row.read = figures.has_value();
        if (row.read)
            row.figures = std::move(*figures);
        row.changed = query.value(3).toInt() != 0;
        // NULL, a capture from before the proof, is not marked: nothing says it was stale.
        row.unproven = !query.value(4).isNull() && query.value(4).toInt() == 0;
        if (!query.value(5).isNull())
            row.picture = PictureState(query.value(5).toInt());
        // NULL likewise: rows from before the reload was followed.
        row.notReloaded = !query.value(6).isNull() && query.value(6).toInt() == 0;
        row.watch = query.value(7).toString();
        row.alertReason = query.value(8).toString();
        row.loadFailure = query.value(9).toString();
        row.watchId = query.value(10).toString();
        if (withFiles) {
            row.takenAt = takenAt;
            row.file = query.value(11).toString();
        }
        rows.append(std::move(row));
    }
    auto earlier = [](const CaptureRow& a, const CaptureRow& b) { return a.msecs < b.msecs; };
    if (!std::is_sorted(rows.cbegin(), rows.cend(), earlier))
        std::stable_sort(rows.begin(), rows.end(), earlier);
    return rows;
}

std::optional<FigureRun> HistoryStore::figureRun(const QString& page, const QString& watch,
                                                 const QString& label) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT taken_at, figures, alert_reason FROM captures ") +
                  oneWatchRows(watch) +
                  QStringLiteral("AND load_failure IS NULL ORDER BY taken_at DESC, id DESC"));
    query.addBindValue(oneWatchBinding(pageWithoutLogin(page), watch));
    if (!query.exec())
        return std::nullopt;
    std::optional<FigureRun> run;
    while (query.next()) {
        const std::optional<QList<Figure>> figures = figuresFromStored(query.value(1));
        const std::optional<qint64> msecs = storedTimeMsecs(query.value(0).toString());
        if (!figures || !msecs)
            continue;
        // The first figure of its label, as the conditions judge it; a capture without it moved nothing.
        const auto figure = std::find_if(figures->cbegin(), figures->cend(),
                                         [&label](const Figure& shown) { return shown.label == label; });
        if (figure == figures->cend())
            continue;
        if (run && figure->value != run->figure.value)
            break;
        if (!run)
            run = FigureRun{*figure, QDateTime(), QStringList(), QDateTime::fromMSecsSinceEpoch(*msecs)};
        run->since = QDateTime::fromMSecsSinceEpoch(*msecs);
        if (const QString reason = query.value(2).toString(); !reason.isEmpty())
            run->alertReasons.append(reason);
    }
    return run;
}

QList<FigureSample> HistoryStore::figureSamples(const QString& page, const QString& watch,
                                                const QString& label, const QDateTime& from,
                                                const QDateTime& to) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT taken_at, figures FROM captures ") + oneWatchRows(watch) +
                  QStringLiteral("AND load_failure IS NULL AND taken_at >= ? AND taken_at < ? "
                                 "ORDER BY taken_at, id"));
    query.addBindValue(oneWatchBinding(pageWithoutLogin(page), watch));
    query.addBindValue(storedTime(from.addSecs(-kOffsetSlackSecs)));
    query.addBindValue(storedTime(to.addSecs(kOffsetSlackSecs)));
    QList<FigureSample> samples;
    if (!query.exec())
        return samples;
    const qint64 fromMsecs = from.toMSecsSinceEpoch();
    const qint64 toMsecs = to.toMSecsSinceEpoch();
    while (query.next()) {
        const std::optional<qint64> msecs = storedTimeMsecs(query.value(0).toString());
        if (!msecs || *msecs < fromMsecs || *msecs >= toMsecs)
            continue;
        const std::optional<QList<Figure>> figures = figuresFromStored(query.value(1));
        if (!figures)
            continue;
        // The first figure of its label, as the conditions judge it.
        const auto figure = std::find_if(figures->cbegin(), figures->cend(),
                                         [&label](const Figure& shown) { return shown.label == label; });
        if (figure != figures->cend())
            samples.append({QDateTime::fromMSecsSinceEpoch(*msecs), figure->value});
    }
    // Text order is time order only within one offset.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const FigureSample& a, const FigureSample& b) { return a.at < b.at; });
    return samples;
}

bool HistoryStore::capturedBefore(const QString& page, const QString& watch, const QDateTime& moment) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // In text order from the oldest: a capture before moment comes before the text bound, wider by the
    // offsets' slack.
    query.prepare(QStringLiteral("SELECT taken_at FROM captures ") + oneWatchRows(watch) +
                  QStringLiteral("AND taken_at < ? ORDER BY taken_at"));
    query.addBindValue(oneWatchBinding(pageWithoutLogin(page), watch));
    query.addBindValue(storedTime(moment.addSecs(kOffsetSlackSecs)));
    if (!query.exec())
        return false;
    const qint64 before = moment.toMSecsSinceEpoch();
    while (query.next()) {
        if (const std::optional<qint64> msecs = storedTimeMsecs(query.value(0).toString());
            msecs && *msecs < before)
            return true;
    }
    return false;
}

QList<KeptAlert> HistoryStore::keptAlerts(const QString& page, const QString& watch) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT taken_at, alert_reason FROM captures ") + oneWatchRows(watch) +
                  QStringLiteral("AND alert_reason <> '' ORDER BY taken_at DESC, id DESC"));
    query.addBindValue(oneWatchBinding(pageWithoutLogin(page), watch));
    QList<KeptAlert> alerts;
    if (!query.exec())
        return alerts;
    while (query.next()) {
        if (const std::optional<qint64> msecs = storedTimeMsecs(query.value(0).toString()))
            alerts.append({QDateTime::fromMSecsSinceEpoch(*msecs), query.value(1).toString()});
    }
    return alerts;
}

QString HistoryStore::latestMainPage() const
{
    QSqlQuery query(database());
    if (!query.exec(
            QStringLiteral("SELECT page FROM captures WHERE watch_id = '' ORDER BY id DESC LIMIT 1")) ||
        !query.next())
        return QString();
    return query.value(0).toString();
}

std::optional<QList<RecordedWatch>> HistoryStore::recordedWatches() const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Each watch under the name of its latest capture.
    if (!query.exec(
            QStringLiteral("SELECT watch_id, watch, taken_at FROM captures WHERE id IN (SELECT max(id) FROM "
                           "captures WHERE watch_id <> '' GROUP BY watch_id) ORDER BY watch")))
        return std::nullopt;
    QList<RecordedWatch> watches;
    while (query.next()) {
        const std::optional<qint64> msecs = storedTimeMsecs(query.value(2).toString());
        watches.append({query.value(0).toString(), query.value(1).toString(),
                        msecs ? QDateTime::fromMSecsSinceEpoch(*msecs) : QDateTime()});
    }
    return watches;
}

void HistoryStore::snapshotsMoved(const QString& watchId, const QString& from, const QString& to)
{
    // The rows name their snapshot by its absolute path; those under from now lie under to.
    const QString fromFolder = QDir(from).absolutePath() + u'/';
    const QString toFolder = QDir(to).absolutePath() + u'/';
    run([&](QSqlDatabase& db) {
        QSqlQuery query(db);
        // Lengths in characters, as SQLite counts them, and no LIKE: a folder's name may hold '%' or '_'.
        query.prepare(QStringLiteral("UPDATE captures SET file = :to || substr(file, length(:from) + 1) "
                                     "WHERE watch_id = :watch AND substr(file, 1, length(:from)) = :from"));
        query.bindValue(QStringLiteral(":to"), toFolder);
        query.bindValue(QStringLiteral(":from"), fromFolder);
        query.bindValue(QStringLiteral(":watch"), watchId);
        return query.exec() ? QSqlError() : query.lastError();
    });
}

std::optional<CapturePicture> HistoryStore::capturePicture(qint64 id) const
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("SELECT file, picture, picture_state, picture_reason FROM captures WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    CapturePicture picture;
    picture.file = query.value(0).toString();
    picture.picture = query.value(1).toString();
    if (!query.value(2).isNull())
        picture.state = PictureState(query.value(2).toInt());
    picture.reason = query.value(3).toString();
    return picture;
}

bool HistoryStore::markPicturesCleared(const QList<qint64>& ids)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        return false;
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("UPDATE captures SET picture_state = ? WHERE id = ?"));
    for (qint64 id : ids) {
        clear.addBindValue(int(PictureState::Cleared));
        clear.addBindValue(id);
        if (!clear.exec()) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

} // namespace korvane
