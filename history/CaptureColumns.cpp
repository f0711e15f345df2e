#include "history/CaptureColumns.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>

namespace korvane {

namespace {

// The number of count decimal digits at text[at], or -1 when they are not all digits.
int digits(QStringView text, qsizetype at, int count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QString storedTime(const QDateTime& time)
{
    // Written out by hand: Qt writes a zero offset as "Z".
    const QDateTime local = time.toLocalTime();
    const int offsetMinutes = qAbs(local.offsetFromUtc()) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(QChar(local.offsetFromUtc() < 0 ? u'-' : u'+'))
               .arg(offsetMinutes / 60, 2, 10, QChar(u'0'))
               .arg(offsetMinutes % 60, 2, 10, QChar(u'0'));
}

std::optional<qint64> storedTimeMsecs(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss, then Z or ±HH:mm.
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != u'-' ||
        text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 offsetSecs = 0;
    const QStringView zone = text.mid(19);
    if (zone.size() != 1 || zone[0] != u'Z') {
        const int offsetHours = digits(zone, 1, 2), offsetMinutes = digits(zone, 4, 2);
        if (zone.size() != 6 || (zone[0] != u'+' && zone[0] != u'-') || zone[3] != u':' || offsetHours < 0 ||
            offsetMinutes < 0)
            return std::nullopt;
        offsetSecs = (zone[0] == u'-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    const qint64 unixDays = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    const qint64 secs = unixDays * 86400 + hour * 3600 + minute * 60 + second - offsetSecs;
    return secs * 1000;
}

QString storedFigures(const QList<double>& figures)
{
    QJsonArray array;
    for (double figure : figures)
        array.append(figure);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QList<double>> figuresFromStored(const QVariant& column)
{
    if (column.isNull())
        return std::nullopt;
    // The array as the store writes it, read directly: numbers between brackets, separated by commas.
    // std::from_chars reads them as JSON writes them, whatever the user's locale.
    const QString text = column.toString();
    const QStringView array = QStringView(text).trimmed();
    QList<double> figures;
    if (array.size() < 2 || array.front() != u'[' || array.back() != u']')
        return figures;
    char number[64];
    int length = 0;
    for (qsizetype i = 1; i < array.size(); ++i) {
        const char16_t c = array[i].unicode();
        if (c == u' ')
            continue;
        if (c != u',' && c != u']') {
            if (c > 0x7f || length == int(sizeof number))
                return QList<double>();
            number[length++] = char(c);
            continue;
        }
        if (length == 0 && c == u']' && figures.isEmpty())
            break; // []
        double figure = 0;
        const auto [end, error] = std::from_chars(number, number + length, figure);
        if (length == 0 || error != std::errc() || end != number + length)
            return QList<double>();
        figures.append(figure);
        length = 0;
    }
    return figures;
}

} // namespace korvane
