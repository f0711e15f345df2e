#include "history/CaptureRange.h"

#include "history/CaptureColumns.h"
#include "core/FigureFormat.h"
#include "core/TrackedFigures.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace korvane {

namespace {

// taken_at is local time with its UTC offset, so the text order is the time order only among rows of one
// offset. The text bound is taken this much earlier, wider than any two offsets lie apart, and the exact
// bound is applied to the parsed times.
constexpr qint64 kOffsetSlackSecs = 2 * 24 * 3600;

QString csvField(const QString& field)
{
    // A spreadsheet takes text that starts like a formula for one, and runs it: such text from the page
    // (a label, an address) is marked as text by a leading apostrophe. The numbers are our own.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const QString text =
        !field.isEmpty() && formulaStarts.contains(field.front()) ? QLatin1Char('\'') + field : field;
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QDateTime rangeStart(HistoryRange range, const QDateTime& now)
{
    switch (range) {
    case HistoryRange::Today:
        return QDateTime(now.date(), QTime(0, 0));
    case HistoryRange::SevenDays:
        return now.addDays(-7);
    case HistoryRange::ThirtyDays:
        return now.addDays(-30);
    case HistoryRange::All:
        break;
    }
    return {};
}

LoadedCaptures loadCaptures(const QSqlDatabase& database, const QString& page, const QDateTime& from,
                            bool withFiles)
{
    LoadedCaptures loaded;
    if (!database.isOpen()) {
        loaded.error = QStringLiteral("历史数据库没有打开。");
        return loaded;
    }
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // The file of a capture is its own picture, none when it has none; the rows from before pictures were
    // kept name their snapshot.
    const QString columns =
        withFiles ? QStringLiteral("SELECT id, taken_at, figures, changed, proven, picture_state, reloaded, CASE "
                                   "WHEN picture_state IS NULL THEN file ELSE coalesce(picture, '') END FROM captures ")
                  : QStringLiteral(
                        "SELECT id, taken_at, figures, changed, proven, picture_state, reloaded FROM captures ");
    if (from.isValid()) {
        query.prepare(columns + QStringLiteral("WHERE page = ? AND taken_at >= ? ORDER BY taken_at"));
        query.addBindValue(page);
        query.addBindValue(storedTime(from.addSecs(-kOffsetSlackSecs)));
    } else {
        query.prepare(columns + QStringLiteral("WHERE page = ? ORDER BY taken_at"));
        query.addBindValue(page);
    }
    if (!query.exec()) {
        loaded.error = QStringLiteral("无法读取收入历史：%1").arg(query.lastError().text());
        return loaded;
    }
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
        if (withFiles) {
            row.takenAt = takenAt;
            row.file = query.value(7).toString();
        }
        loaded.rows.append(std::move(row));
    }
    auto earlier = [](const CaptureRow& a, const CaptureRow& b) { return a.msecs < b.msecs; };
    if (!std::is_sorted(loaded.rows.cbegin(), loaded.rows.cend(), earlier))
        std::stable_sort(loaded.rows.begin(), loaded.rows.end(), earlier);
    return loaded;
}

QByteArray capturesCsv(const QVector<CaptureRow>& rows)
{
    // One column per figure key, in the order they first appear.
    QStringList columns;
    QHash<QString, int> columnOf;
    QVector<QStringList> keysOfRow;
    keysOfRow.reserve(rows.size());
    for (const CaptureRow& row : rows) {
        keysOfRow.append(figureKeys(row.figures));
        for (const QString& key : keysOfRow.last()) {
            if (!columnOf.contains(key)) {
                columnOf.insert(key, int(columns.size()));
                columns.append(key);
            }
        }
    }

    QStringList header = {QStringLiteral("时间"), QStringLiteral("截图文件")};
    for (const QString& key : columns)
        header << csvField(keyCaption(key));
    header << QStringLiteral("变化");

    // The byte-order mark first: spreadsheet programs on Chinese Windows (Excel, WPS) read a CSV without
    // one in the ANSI code page, and the Chinese header would turn to mojibake.
    QString csv = QChar(QChar::ByteOrderMark) + header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const CaptureRow& row = rows[r];
        QStringList fields = {csvField(row.takenAt), csvField(row.file)};
        QStringList values(columns.size());
        for (qsizetype i = 0; i < row.figures.size(); ++i)
            values[columnOf.value(keysOfRow[r][i])] = plainFigure(row.figures[i].value);
        fields << values;
        fields << (row.changed ? QStringLiteral("1") : QStringLiteral("0"));
        csv += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv.toUtf8();
}

} // namespace korvane
