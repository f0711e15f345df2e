/*
 * Writes and reads the taken_at and figures columns of a stored capture. storedTime writes local
 * time with a hand-built offset, and storedTimeMsecs reads it back by fixed character positions.
 * storedFigures writes figures as compact JSON, leaving out keys whose value can be derived.
 * figuresFromStored reads that JSON with FiguresReader, a small scanner that hands only strings
 * with escapes to QJsonDocument and keeps, per thread, the figures it read last by place, so that
 * equal texts in the next capture share data with them.
 */
#include "history/CaptureColumns.h"

#include "core/FigureFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace korvane {

namespace {

// The number of count decimal digits at text[at], or -1 when they are not all digits.
int digits(QStringView text, qsizetype at, int count)
{
    // Text too short fails before any character is read, which the index checks in storedTimeMsecs
    // rely on.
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
    // offsetFromUtc is in seconds, and sign and size are written apart: -12600 s gives 210
    // minutes, written "-03:30".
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
    // The digit checks come first: once the last of them passes, the text has at least 19
    // characters, so text[4] to text[16] are in range.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != u'-' ||
        text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const QDate date(year, month, day);
    // QDate refuses days a month lacks, such as 2025-02-29, and a 60th second is refused too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 offsetSecs = 0;
    // With nothing after the seconds the zone is empty and fails the checks below, so a zone is
    // required.
    const QStringView zone = text.mid(19);
    if (zone.size() != 1 || zone[0] != u'Z') {
        const int offsetHours = digits(zone, 1, 2), offsetMinutes = digits(zone, 4, 2);
        if (zone.size() != 6 || (zone[0] != u'+' && zone[0] != u'-') || zone[3] != u':' || offsetHours < 0 ||
            offsetMinutes < 0)
            return std::nullopt;
        offsetSecs = (zone[0] == u'-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    const qint64 unixDays = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    // Example: "1970-01-02T08:00:00+08:00" is one day after the epoch, 86400 + 28800 - 28800 =
    // 86400 s, so 86400000 ms.
    const qint64 secs = unixDays * 86400 + hour * 3600 + minute * 60 + second - offsetSecs;
    return secs * 1000;
}

QString storedFigures(const QList<Figure>& figures)
{
    QJsonArray array;
    for (const Figure& figure : figures) {
        // Non-finite values are dropped, so the column holds only numbers JSON can write.
        if (!std::isfinite(figure.value))
            continue;
        QJsonObject stored{{QStringLiteral("label"), figure.label},
                           {QStringLiteral("value"), figure.value},
                           {QStringLiteral("unit"), figure.unit}};
        // decimals is written only when it differs from what the value and unit imply; a negative
        // count is never written.
        if (figure.decimals >= 0 && figure.decimals != impliedDecimals(figure.value, figure.unit))
            stored.insert(QStringLiteral("decimals"), figure.decimals);
        if (!figure.magnitude.isEmpty())
            stored.insert(QStringLiteral("magnitude"), figure.magnitude);
        if (figure.unitPlace != UnitPlace::Usual)
            stored.insert(QStringLiteral("place"), unitPlaceName(figure.unitPlace));
        if (!figure.currency.isEmpty())
            stored.insert(QStringLiteral("currency"), figure.currency);
        // source is written only when it differs from what formatFigure would give back.
        if (shownSource(figure) != formatFigure(figure))
            stored.insert(QStringLiteral("source"), figure.source);
        array.append(stored);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

namespace {

// Reads the figures column as the store writes it, directly: a long range has a hundred thousand of them.
// Numbers are read with std::from_chars, as JSON writes them, whatever the user's locale. Labels repeat
// from one capture to the next: a label equal to the one the reader met last at the same place is shared,
// not copied.
// The text a figure keeps under a stored key; nullptr for a key of no text.
template <typename StoredFigure>
auto textField(StoredFigure& figure, QStringView key) -> decltype(&figure.label)
{
    if (key == u"label")
        return &figure.label;
    if (key == u"unit")
        return &figure.unit;
    if (key == u"magnitude")
        return &figure.magnitude;
    if (key == u"currency")
        return &figure.currency;
    if (key == u"source")
        return &figure.source;
    return nullptr;
}

class FiguresReader
{
public:
    explicit FiguresReader(QStringView text) : m_text(text) {}

    // limit counts figures kept, not elements: empty objects, objects without a value and nulls
    // are read but not counted.
    std::optional<QList<Figure>> read(int limit)
    {
        QList<Figure> figures;
        skipSpace();
        if (!take(u'['))
            return std::nullopt;
        skipSpace();
        if (take(u']'))
            return figures;
        for (;;) {
            skipSpace();
            std::optional<Figure> figure;
            if (peek() == u'{') {
                // object is given the index the figure will take in the result, which is also
                // where m_previous keeps the figure read last at that place.
                figure = object(int(figures.size()));
                if (!m_ok)
                    return std::nullopt;
            } else {
                const std::optional<double> value = number();
                if (!m_ok)
                    return std::nullopt;
                if (value)
                    figure = Figure{QString(), *value, QString()};
            }
            if (figure)
                figures.append(std::move(*figure));
            // What lies past the limit is never read.
            if (figures.size() >= limit)
                return figures;
            skipSpace();
            if (take(u']'))
                break;
            // A trailing comma fails as well: number() then gathers nothing and clears m_ok.
            if (!take(u','))
                return std::nullopt;
        }
        skipSpace();
        // Text after the closing bracket makes the whole column unreadable.
        if (m_at != m_text.size())
            return std::nullopt;
        return figures;
    }

private:
    QChar peek() const { return m_at < m_text.size() ? m_text[m_at] : QChar(); }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void skipSpace()
    {
        while (m_at < m_text.size() && (m_text[m_at] == u' ' || m_text[m_at] == u'\n' ||
                                        m_text[m_at] == u'\r' || m_text[m_at] == u'\t'))
            ++m_at;
    }

    // A number, or nothing for null; m_ok false for anything else.
    std::optional<double> number()
    {
        // null is no failure: the element or value is simply absent.
        if (m_text.mid(m_at, 4) == u"null") {
            m_at += 4;
            return std::nullopt;
        }
        char digits[64] = {};
        int length = 0;
        // Only characters a JSON number may contain are gathered, at most 64, and from_chars must
        // use them all, so "1.2.3" or "--1" fails the read.
        while (m_at < m_text.size() && length < int(sizeof digits)) {
            const char16_t c = m_text[m_at].unicode();
            if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
                break;
            digits[length++] = char(c);
            ++m_at;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(digits, digits + length, value);
        if (length == 0 || error != std::errc() || end != digits + length) {
            m_ok = false;
            return std::nullopt;
        }
        if (!std::isfinite(value))
            return std::nullopt;
        return value;
    }

    // A string's text; escapes are read, plain text is looked at in place.
    std::optional<QString> string(const QString* same)
    {
        if (!take(u'"')) {
            m_ok = false;
            return std::nullopt;
        }
        const qsizetype begin = m_at;
        // The scan stops at a backslash, so only strings with escapes take the slower path below.
        while (m_at < m_text.size() && m_text[m_at] != u'"' && m_text[m_at] != u'\\')
            ++m_at;
        if (take(u'"')) {
            const QStringView plain = m_text.mid(begin, m_at - 1 - begin);
            // Returning *same copies the earlier QString, which shares its data instead of
            // allocating anew.
            if (same && *same == plain)
                return *same;
            return plain.toString();
        }
        // Escapes: left to the JSON parser.
        while (m_at < m_text.size() && m_text[m_at] != u'"')
            m_at += m_text[m_at] == u'\\' ? 2 : 1;
        if (!take(u'"')) {
            m_ok = false;
            return std::nullopt;
        }
        const QString quoted = m_text.mid(begin - 1, m_at - begin + 1).toString();
        // Wrapped in brackets, the quoted text is a JSON array, and QJsonDocument decodes its
        // escapes.
        const QJsonDocument parsed = QJsonDocument::fromJson((u'[' + quoted + u']').toUtf8());
        if (!parsed.isArray() || !parsed.array().at(0).isString()) {
            m_ok = false;
            return std::nullopt;
        }
        return parsed.array().at(0).toString();
    }

    std::optional<Figure> object(int index)
    {
        take(u'{');
        Figure figure;
        bool hasValue = false;
        // The figure kept at this place on the last read, whose texts an equal text shares.
        const Figure* previous = index < m_previous.size() ? &m_previous[index] : nullptr;
        skipSpace();
        // An empty object is left out without failing the read.
        if (take(u'}')) {
            return std::nullopt;
        }
        for (;;) {
            skipSpace();
            const std::optional<QString> key = string(nullptr);
            skipSpace();
            // m_ok is checked before *key is used, so key always holds a value below.
            if (!m_ok || !take(u':'))
                return fail();
            skipSpace();
            if (*key == u"value") {
                const std::optional<double> value = number();
                // A null value, like a missing one, leaves the figure out.
                hasValue = value.has_value();
                figure.value = value.value_or(0);
            } else if (*key == u"decimals") {
                const std::optional<double> decimals = number();
                // decimals outside 0 to MaxFigureDecimals, or not whole, is ignored rather than
                // failing the read.
                if (decimals && *decimals >= 0 && *decimals <= MaxFigureDecimals &&
                    *decimals == std::floor(*decimals))
                    figure.decimals = int(*decimals);
            } else if (QString* field = textField(figure, *key)) {
                const std::optional<QString> text = string(previous ? textField(*previous, *key) : nullptr);
                if (text)
                    *field = *text;
            } else if (*key == u"place") {
                figure.unitPlace = unitPlaceNamed(string(nullptr).value_or(QString()));
            } else {
                // An unknown key makes the whole column unreadable.
                return fail();
            }
            if (!m_ok)
                return std::nullopt;
            skipSpace();
            if (take(u'}'))
                break;
            if (!take(u','))
                return fail();
        }
        if (!hasValue)
            return std::nullopt;
        // Only a magnitude the reader writes: another would be written beside a value it does not divide.
        if (magnitudeExponent(figure.magnitude) == 0)
            figure.magnitude.clear();
        // Only kept figures replace the previous figure at their place; m_previous grows to the
        // longest capture read and is never shrunk.
        if (index < m_previous.size())
            m_previous[index] = figure;
        else
            m_previous.append(figure);
        return figure;
    }

    std::optional<Figure> fail()
    {
        m_ok = false;
        return std::nullopt;
    }

    QStringView m_text;
    qsizetype m_at = 0;
    bool m_ok = true;
    // The labels and units of the figures read last, by place: shared with the next capture's.
    static thread_local QList<Figure> m_previous;
};

thread_local QList<Figure> FiguresReader::m_previous;

} // namespace

std::optional<QList<Figure>> figuresFromStored(const QVariant& column, int limit)
{
    if (column.isNull())
        return std::nullopt;
    const QString text = column.toString();
    return FiguresReader(text).read(limit).value_or(QList<Figure>());
}

} // namespace korvane
