#include "history/CaptureRange.h"

#include "core/FigureFormat.h"
#include "core/TrackedFigures.h"

#include <QHash>

namespace korvane {

namespace {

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
