#include "core/Figures.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace korvane {

namespace {

// More significant digits than a double holds exactly.
constexpr int MaxSignificantDigits = 15;
// The longest label kept, in characters: the end nearest the figure.
constexpr int MaxLabelLength = 32;
// How many lines above a figure its column header may lie.
constexpr int MaxHeaderDistance = 60;
// Between two nodes of a line: a gap wider than this is a space, wider than the line is high a column
// break, which no label reaches across.
constexpr double TouchingGap = 1.0;
constexpr QChar ColumnBreak = u'\t';

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QChar at(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() ? text[i] : QChar();
}

bool isFullWidthDigit(QChar c)
{
    return c >= u'\uFF10' && c <= u'\uFF19';
}

// The text with full-width digits, signs and marks as their ASCII forms, and full-width currency symbols
// as their usual ones, each in the place of the one it stands for. A full-width comma is a mark only next
// to a full-width digit: between ASCII digits it separates a list.
QString folded(QStringView text)
{
    QString result = text.toString();
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t c = result[i].unicode();
        if (isFullWidthDigit(result[i]) || c == u'．' || c == u'％' || c == u'＋' || c == u'－' || c == u'＄')
            result[i] = QChar(char16_t(c - 0xFEE0));
        else if (c == u'，' && (isFullWidthDigit(at(text, i - 1)) || isFullWidthDigit(at(text, i + 1))))
            result[i] = u',';
        else if (c == u'￥')
            result[i] = u'¥';
        else if (c == u'￡')
            result[i] = u'£';
        else if (c == u'￦')
            result[i] = u'₩';
    }
    return result;
}

bool isSign(QChar c)
{
    return c == u'-' || c == u'+' || c == u'\u2212' || c == u'\u2013';
}

// The spaces that may separate thousands: space, no-break space, thin space, narrow no-break space.
bool isSpaceMark(QChar c)
{
    return c == u' ' || c == u'\u00A0' || c == u'\u2009' || c == u'\u202F';
}

// Marks that only ever separate thousands: the spaces and apostrophes.
bool isGroupMark(QChar c)
{
    return isSpaceMark(c) || c == u'\'' || c == u'\u2019';
}

// Marks that separate thousands or decimals, as the number and its page tell.
bool isPointMark(QChar c)
{
    return c == u'.' || c == u',';
}

// Letters of the alphabets order numbers and units are written in; Chinese text runs into figures
// without a space ("收入1,234元"), Latin letters only in codes ("A1234", "12px").
bool isCodeLetter(QChar c)
{
    return c.isLetter() && c.unicode() < 0x0530;
}

bool isCodeJoiner(QChar c)
{
    return c == u'-' || c == u'_' || c == u'#' || c == u'.' || c == u'/';
}

// A sign at i that stands alone, not joining two codes or numbers; Chinese runs into it without a space.
bool signAt(QStringView text, qsizetype i)
{
    const QChar before = at(text, i - 1);
    return isSign(at(text, i)) && !isCodeLetter(before) && !before.isNumber();
}

struct UnitName
{
    QStringView shown;
    QStringView currency;
};

// Symbols, before the number or after it. ¥ is also the yen's, $ a dozen dollars'.
constexpr UnitName Symbols[] = {{u"¥", u""},    {u"$", u""},    {u"€", u"EUR"},  {u"£", u"GBP"},
                                {u"₩", u"KRW"}, {u"₹", u"INR"}, {u"₽", u"RUB"}};
// Dollars with their country's letters, before the number.
constexpr UnitName Dollars[] = {{u"US$", u"USD"}, {u"HK$", u"HKD"}, {u"NT$", u"TWD"}, {u"C$", u"CAD"},
                                {u"A$", u"AUD"},  {u"S$", u"SGD"},  {u"R$", u"BRL"}};
// Codes, before or after, stuck to the number or a space apart: ISO's and those pages use beside them.
constexpr UnitName Codes[] = {{u"CNY", u"CNY"}, {u"RMB", u"CNY"}, {u"USD", u"USD"}, {u"EUR", u"EUR"},
                              {u"GBP", u"GBP"}, {u"JPY", u"JPY"}, {u"HKD", u"HKD"}, {u"TWD", u"TWD"},
                              {u"SGD", u"SGD"}, {u"MYR", u"MYR"}, {u"RM", u"MYR"},  {u"KRW", u"KRW"},
                              {u"INR", u"INR"}, {u"AUD", u"AUD"}, {u"CAD", u"CAD"}, {u"CHF", u"CHF"},
                              {u"RUB", u"RUB"}, {u"BRL", u"BRL"}, {u"THB", u"THB"}, {u"NZD", u"NZD"},
                              {u"MOP", u"MOP"}};
// Chinese names, after the number; each before the shorter ones it ends with.
constexpr UnitName Names[] = {{u"人民币", u"CNY"}, {u"美元", u"USD"}, {u"港币", u"HKD"}, {u"港元", u"HKD"},
                              {u"日元", u"JPY"},   {u"欧元", u"EUR"}, {u"英镑", u"GBP"}, {u"元", u"CNY"}};
constexpr UnitName Percent{u"%", u""};

struct UnitMatch
{
    qsizetype begin = 0;
    qsizetype end = 0;
    UnitName name;
};

// A code is a word of its own: no letter or digit runs into it from outside.
bool wordEdge(QChar c)
{
    return !isCodeLetter(c) && !isDigit(c);
}

// The unit that ends just before `end`, in front of a number.
std::optional<UnitMatch> unitBefore(QStringView text, qsizetype end)
{
    const auto endsWith = [&](QStringView shown) {
        return end >= shown.size() && text.mid(end - shown.size(), shown.size()) == shown;
    };
    for (const UnitName& name : Dollars)
        if (endsWith(name.shown) && wordEdge(at(text, end - name.shown.size() - 1)))
            return UnitMatch{end - name.shown.size(), end, name};
    for (const UnitName& name : Symbols)
        if (endsWith(name.shown))
            return UnitMatch{end - name.shown.size(), end, name};
    for (const UnitName& name : Codes)
        if (endsWith(name.shown) && wordEdge(at(text, end - name.shown.size() - 1)))
            return UnitMatch{end - name.shown.size(), end, name};
    return std::nullopt;
}

// Whether a number begins at `begin`, past spaces: a symbol or code before it is that number's.
bool numberFollows(QStringView text, qsizetype begin)
{
    while (isSpaceMark(at(text, begin)))
        ++begin;
    const QChar c = at(text, begin);
    return isDigit(c) || ((isSign(c) || c == u'.') && isDigit(at(text, begin + 1)));
}

// The unit that begins at `begin`, after a number; only a name where a unit stood before the number
// ("¥12.3万元"). A symbol or code with another number right after it is that number's: "37 ¥12.50".
std::optional<UnitMatch> unitAfter(QStringView text, qsizetype begin, bool namesOnly)
{
    const auto startsWith = [&](QStringView shown) { return text.mid(begin).startsWith(shown); };
    for (const UnitName& name : Names)
        if (startsWith(name.shown))
            return UnitMatch{begin, begin + name.shown.size(), name};
    if (namesOnly)
        return std::nullopt;
    if (startsWith(Percent.shown))
        return UnitMatch{begin, begin + 1, Percent};
    for (const UnitName& name : Symbols)
        if (startsWith(name.shown) && !numberFollows(text, begin + name.shown.size()))
            return UnitMatch{begin, begin + name.shown.size(), name};
    for (const UnitName& name : Codes)
        if (startsWith(name.shown) && wordEdge(at(text, begin + name.shown.size())) &&
            !numberFollows(text, begin + name.shown.size()))
            return UnitMatch{begin, begin + name.shown.size(), name};
    return std::nullopt;
}

// The magnitude the number is written in, at `begin` just past its digits: 万亿, 亿, 万 a space apart or not,
// w and W stuck to it.
QStringView magnitudeAt(QStringView text, qsizetype begin)
{
    const QChar stuck = at(text, begin);
    if ((stuck == u'w' || stuck == u'W') && !isCodeLetter(at(text, begin + 1)))
        return text.mid(begin, 1);
    qsizetype i = begin;
    while (isSpaceMark(at(text, i)))
        ++i;
    for (QStringView magnitude : {QStringView(u"万亿"), QStringView(u"亿"), QStringView(u"万")})
        if (text.mid(i).startsWith(magnitude))
            return text.mid(i, magnitude.size());
    return QStringView();
}

// Times, dates and ages: never figures.
const QRegularExpression& momentPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            // 2026-12-13, 2026/12/13, 2026.12.13, 13.12.2026, 12/13/2026, 2026-12, 2026/12
            R"((?<![\d.,])\d{4}\s*([-/.])\s*\d{1,2}\s*\1\s*\d{1,2}(?![\d.,])|)"
            R"((?<![\d.,])\d{1,2}([-/.])\d{1,2}\2\d{4}(?![\d.,])|)"
            R"((?<![\d.,])\d{4}[-/]\d{1,2}(?![\d.,])|)"
            // 2026年12月13日, 2026年12月
            R"((?<![\d.])\d{4}\s*年\s*\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?|)"
            // 12-13, 12/13 (two digits each), 12月13日, 13日 (not 日元), 12月
            R"((?<![\d.])\d{2}[-/]\d{2}(?![\d./-])|\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?|\d{1,2}\s*[日号](?![\d元])|)"
            // 04:12:35.5, 04:12, 4:12 PM, 12时30分, 5分30秒
            R"((?<![\d.:])\d{1,2}[:：∶]\d{2}(?:[:：∶]\d{2})?(?:\.\d+)?(?:\s*[AaPp][Mm]\b)?(?![\d:])|)"
            R"(\d{1,2}\s*[时点]\s*\d{1,2}\s*分(?:\s*\d{1,2}\s*秒)?|\d{1,2}\s*分\s*\d{1,2}\s*秒|)"
            // 3分钟前, 2小时后, 近7天, 3 minutes ago
            R"(\d+\s*(?:秒钟?|分钟?|个?小时|天|周|星期|个?月|年)\s*(?:以前|之前|以后|之后|前|后|内)|)"
            R"((?:近|最近|过去)\s*\d+\s*(?:秒钟?|分钟?|个?小时|天|日|周|个?月|年)|)"
            R"(\d+\s*(?:s|secs?|seconds?|m|mins?|minutes?|h|hrs?|hours?|d|days?|weeks?|months?|years?)\s+ago\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A label that says the number after it is a date, a time or a number of something, not an amount.
const QRegularExpression& notAmountLabel()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:日期|时间|订单号|单号|编号|(?<![a-z])(?:date|time))\s*[:：#]?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Which mark a page writes decimals with: what decides "1,234" and "1.234", which the numbers alone do not.
enum class Marks { PointDecimal, CommaDecimal };

enum class Kind { Text, Figure, Other };

struct Token
{
    Kind kind = Kind::Text;
    qsizetype begin = 0;
    qsizetype end = 0;
    Figure figure;
    // The decimal mark the number shows by itself ("1,234.5", "12,50"); nullopt where it does not.
    std::optional<Marks> shows{};
};

// A node's part of its line's text.
struct LinePiece
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QRectF box;
    // Holds a figure, a time or a code: a value, not a header.
    bool value = false;
};

struct Line
{
    QString text;
    QList<LinePiece> pieces;
    QList<Token> tokens;
    bool placed = false;
};

// The digits of a number read with its marks.
struct Reading
{
    // ASCII, with a decimal point where the number has one: "1234.56".
    QByteArray number;
    qsizetype end = 0;
    int decimals = 0;
    // Written with marks: "1,234", "12.5".
    bool marked = false;
    std::optional<Marks> shows;
};

// The number whose first digit (or decimal point: "$.75") is at `first`. Groups of digits are joined
// as thousands when each after the first has three digits (or two, then three: lakhs) and all are joined
// by one mark; a point or
// comma after them, other than that mark, is the decimal mark. A lone point or comma before three digits
// is decided by `marks`; before any other count of digits it is the decimal mark. A plain space joins
// thousands only where the number goes on to its decimals or a currency stands before it, since
// numbers side by side are written a space apart.
Reading readDigits(QStringView text, qsizetype first, Marks marks, bool currencyBefore)
{
    QList<qsizetype> starts{first};
    QList<qsizetype> ends;
    const auto size = [&](qsizetype k) { return ends[k] - starts[k]; };
    const auto markBefore = [&](qsizetype k) { return at(text, starts[k] - 1); };
    // Whether group k may separate thousands: three digits after the mark of the first; or, in India's
    // lakhs and crores ("1,23,45,678"), two digits after a comma where all before have two or one.
    bool lakhs = true;
    const auto joinable = [&](qsizetype k) {
        if (markBefore(k) != markBefore(1))
            return false;
        lakhs = lakhs && markBefore(1) == u',' && size(k - 1) <= 2;
        return size(k) == 3 || (lakhs && size(k) == 2);
    };
    qsizetype i = first;
    // The groups up to the first that cannot separate thousands: no group past it counts, and a long run
    // of "1,1,1…" is read once.
    bool joining = true;
    qsizetype joined = 0;
    for (;;) {
        while (isDigit(at(text, i)))
            ++i;
        ends.append(i);
        const qsizetype k = ends.size() - 1;
        if (k == 0)
            joining = size(0) >= 1 && size(0) <= 3 && at(text, first) != u'0';
        else if (joining && joinable(k))
            joined = k;
        else
            break;
        if (!(isPointMark(at(text, i)) || isGroupMark(at(text, i))) || !isDigit(at(text, i + 1)))
            break;
        starts.append(++i);
    }
    const qsizetype groups = starts.size();
    // Lakhs end in thousands: two digits last are no group of them ("12,34").
    while (joined > 0 && size(joined) == 2)
        --joined;
    qsizetype fraction = -1;
    std::optional<Marks> shows;
    const auto decimalMark = [](QChar mark) {
        return mark == u'.' ? Marks::PointDecimal : Marks::CommaDecimal;
    };
    const QChar thousands = groups > 1 ? markBefore(1) : QChar();
    const QChar next = joined + 1 < groups ? markBefore(joined + 1) : QChar();
    if (joined >= 1 && isPointMark(next)) {
        // "1,234.56", "1 234,56"; "1,234,5" ends in a decimal comma.
        fraction = joined + 1;
        if (next != thousands)
            shows = decimalMark(next);
    } else if (joined == 1 && isPointMark(thousands)) {
        // "1,234", "1.234": the page decides.
        if (decimalMark(thousands) == marks) {
            fraction = 1;
            joined = 0;
        }
    } else if (joined >= 2 && isPointMark(thousands)) {
        shows = thousands == u'.' ? Marks::CommaDecimal : Marks::PointDecimal;
    } else if (joined == 0 && groups > 1 && isPointMark(thousands)) {
        fraction = 1;
        shows = decimalMark(thousands);
    }
    if (thousands == u' ' && joined >= 1 && fraction < 0 && !currencyBefore)
        joined = 0;

    Reading reading;
    const qsizetype last = fraction >= 0 ? fraction : joined;
    reading.end = ends[last];
    reading.marked = last > 0;
    reading.shows = shows;
    reading.number = "0";
    for (qsizetype k = 0; k <= joined; ++k)
        for (qsizetype c = starts[k]; c < ends[k]; ++c)
            reading.number += char(text[c].unicode());
    if (fraction >= 0) {
        reading.number += '.';
        for (qsizetype c = starts[fraction]; c < ends[fraction]; ++c)
            reading.number += char(text[c].unicode());
        reading.decimals = int(size(fraction));
    }
    return reading;
}

// Significant digits of a number read: without leading zeros, nor trailing zeros after the point.
qsizetype significantDigits(const QByteArray& number)
{
    const qsizetype point = number.indexOf('.');
    qsizetype first = 0;
    while (first < number.size() && (number[first] == '0' || number[first] == '.'))
        ++first;
    qsizetype last = number.size();
    if (point >= 0)
        while (last > point && (number[last - 1] == '0' || number[last - 1] == '.'))
            --last;
    if (first >= last)
        return 0;
    return last - first - (point > first && point < last ? 1 : 0);
}

// The figure, code or over-long number whose first digit is at `first`, in text up to the next time or
// date; its end is past its unit. Nothing before `floor`, the end of the token before it, is its own.
Token numberAt(QStringView text, qsizetype first, qsizetype floor, Marks marks)
{
    Token token;
    token.kind = Kind::Figure;
    // A sign and a unit before the digits, in either order, spaces after the unit.
    qsizetype lead = first;
    qsizetype sign = -1;
    qsizetype p = first - 1;
    if (p >= floor && signAt(text, p))
        sign = p--;
    qsizetype q = p;
    while (q >= floor && isSpaceMark(at(text, q)))
        --q;
    std::optional<UnitMatch> before = unitBefore(text, q + 1);
    if (before && before->begin < floor)
        before.reset();
    if (before) {
        lead = before->begin;
        if (sign < 0 && lead - 1 >= floor && signAt(text, lead - 1))
            sign = lead - 1;
    }
    if (sign >= 0)
        lead = std::min(lead, sign);

    const Reading reading = readDigits(text, first, marks, before.has_value());
    qsizetype end = reading.end;
    const QStringView magnitude = magnitudeAt(text, end);
    if (!magnitude.isEmpty())
        end = magnitude.end() - text.begin();
    qsizetype r = end;
    while (isSpaceMark(at(text, r)))
        ++r;
    const std::optional<UnitMatch> after = unitAfter(text, r, before.has_value());
    if (after)
        end = after->end;

    // Glued to letters: an order number or a code, read as a whole word.
    const QChar beforeLead = at(text, lead - 1);
    const bool gluedBefore = !before && (isCodeLetter(beforeLead) ||
                                         (isCodeJoiner(beforeLead) && isCodeLetter(at(text, lead - 2))));
    const QChar next = at(text, reading.end);
    const bool gluedAfter =
        end == reading.end &&
        (isCodeLetter(next) || ((next == u'-' || next == u'_') && isCodeLetter(at(text, end + 1))));
    if (gluedBefore || gluedAfter) {
        token.kind = Kind::Other;
        const auto inCode = [](QChar c) { return isCodeLetter(c) || isDigit(c) || isCodeJoiner(c); };
        qsizetype b = first;
        while (b > floor && inCode(at(text, b - 1)))
            --b;
        qsizetype e = reading.end;
        while (e < text.size() && inCode(at(text, e)))
            ++e;
        token.begin = b;
        token.end = e;
        return token;
    }
    token.begin = lead;
    token.end = end;
    const UnitName* unit = before ? &before->name : after ? &after->name : nullptr;
    if (significantDigits(reading.number) > MaxSignificantDigits ||
        (!unit && magnitude.isEmpty() && notAmountLabel().match(text.mid(floor, lead - floor)).hasMatch())) {
        token.kind = Kind::Other;
        return token;
    }
    bool negative = sign >= 0 && at(text, sign) != u'+';
    // Accounting writes a loss in parentheses: "(¥12.00)", "(1,234.50)"; "消息(3)" is a count.
    if (sign < 0 && lead - 1 >= floor && at(text, lead - 1) == u'(' && at(text, end) == u')' &&
        ((unit && unit->shown != Percent.shown) || reading.marked)) {
        negative = true;
        --token.begin;
        ++token.end;
    }
    QByteArray number = negative ? QByteArray("-") : QByteArray();
    number += reading.number;
    const int exponent = magnitudeExponent(magnitude.toString());
    if (exponent != 0)
        number += 'e' + QByteArray::number(exponent);
    double value = 0;
    const auto [ptr, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (error != std::errc() || !std::isfinite(value)) {
        token.kind = Kind::Other;
        return token;
    }
    token.figure.value = value == 0 ? 0.0 : value; // no negative zero
    token.figure.decimals = reading.decimals;
    token.figure.magnitude = magnitude.toString();
    if (unit) {
        token.figure.unit = unit->shown.toString();
        const bool shownAfter = !before;
        if (shownAfter != unitUsuallyAfter(token.figure.unit))
            token.figure.unitPlace = shownAfter ? UnitPlace::After : UnitPlace::Before;
        QStringView currency = before ? before->name.currency : QStringView();
        if (currency.isEmpty() && after)
            currency = after->name.currency;
        token.figure.currency = currency.toString();
    }
    token.shows = reading.shows;
    return token;
}

// The line's figures, codes and times, with the text between them as text tokens.
QList<Token> tokensOf(QStringView text, Marks marks)
{
    QList<Token> marked;
    QList<std::pair<qsizetype, qsizetype>> moments;
    auto matches = momentPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        moments.append({match.capturedStart(), match.capturedEnd()});
    }
    qsizetype i = 0;
    qsizetype nextMoment = 0;
    while (i < text.size()) {
        const qsizetype momentBegin = nextMoment < moments.size() ? moments[nextMoment].first : text.size();
        if (i >= momentBegin) {
            marked.append({Kind::Other, momentBegin, moments[nextMoment].second, {}});
            i = std::max(i, moments[nextMoment].second);
            ++nextMoment;
            continue;
        }
        // A number begins at a digit, or at a decimal point right after a sign or a unit: "$.75".
        const bool pointFirst = text[i] == u'.' && isDigit(at(text, i + 1)) &&
                                (isSign(at(text, i - 1)) || unitBefore(text, i).has_value());
        if (!isDigit(text[i]) && !pointFirst) {
            ++i;
            continue;
        }
        const qsizetype previousEnd = marked.isEmpty() ? 0 : marked.last().end;
        Token token = numberAt(text.left(momentBegin), i, previousEnd, marks);
        token.begin = std::max(token.begin, previousEnd);
        if (token.kind == Kind::Other && !marked.isEmpty() && marked.last().kind == Kind::Other &&
            token.begin <= marked.last().end) {
            marked.last().end = std::max(marked.last().end, token.end);
        } else {
            marked.append(token);
        }
        // Past the digits at least, whatever the token took.
        qsizetype next = std::max(token.end, i + 1);
        while (next < momentBegin && isDigit(at(text, next)))
            ++next;
        i = next;
    }
    QList<Token> tokens;
    qsizetype done = 0;
    for (const Token& token : marked) {
        if (token.begin > done)
            tokens.append({Kind::Text, done, token.begin, {}});
        tokens.append(token);
        done = std::max(done, token.end);
    }
    if (done < text.size())
        tokens.append({Kind::Text, done, text.size(), {}});
    return tokens;
}

bool isLabelSeparator(QChar c)
{
    static const QString separators = QStringLiteral("，,。;；!！?？|、\n") + ColumnBreak;
    return separators.contains(c);
}

bool isLabelTrim(QChar c)
{
    static const QString trimmed = QStringLiteral(":：-—–·•()（）[]【】<>《》=*\"'“”‘’~～#¥￥$€£+/");
    return c.isSpace() || trimmed.contains(c);
}

// The label a piece of text gives the figure next to it: the part nearest the figure, up to a
// separator, without punctuation around it; empty when it has no letter.
QString labelFrom(QStringView text, bool figureAfter)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLabelSeparator(text[i])) {
            QStringView part = text.mid(start, i - start);
            while (!part.isEmpty() && isLabelTrim(part.front()))
                part = part.mid(1);
            while (!part.isEmpty() && isLabelTrim(part.back()))
                part.chop(1);
            if (!part.isEmpty())
                parts.append(part);
            start = i + 1;
        }
    }
    if (parts.isEmpty())
        return QString();
    QStringView label = figureAfter ? parts.last() : parts.first();
    if (!std::any_of(label.begin(), label.end(), [](QChar c) { return c.isLetter(); }))
        return QString();
    if (label.size() > MaxLabelLength)
        label = figureAfter ? label.right(MaxLabelLength) : label.left(MaxLabelLength);
    return label.trimmed().toString().simplified();
}

// Where on the page the character at offset lies across, from the box of its node.
double xAt(const Line& line, qsizetype offset)
{
    for (const LinePiece& piece : line.pieces) {
        if (offset <= piece.end || &piece == &line.pieces.last()) {
            const qsizetype length = std::max<qsizetype>(1, piece.end - piece.begin);
            const qsizetype within = std::clamp<qsizetype>(offset - piece.begin, 0, length);
            return piece.box.left() + piece.box.width() * double(within) / double(length);
        }
    }
    return 0;
}

std::pair<double, double> spanOf(const Line& line, const Token& token)
{
    return {xAt(line, token.begin), xAt(line, token.end)};
}

bool overlaps(std::pair<double, double> a, double left, double right)
{
    return a.first < right && left < a.second;
}

// The header of the column the figure lies in, looking up from line `index`.
QString columnHeader(const QList<Line>& lines, qsizetype index, const Token& figure)
{
    const Line& own = lines[index];
    if (!own.placed)
        return QString();
    const auto span = spanOf(own, figure);
    for (qsizetype above = index - 1; above >= 0 && above >= index - MaxHeaderDistance; --above) {
        const Line& line = lines[above];
        if (!line.placed)
            return QString();
        const LinePiece* header = nullptr;
        bool overValue = false;
        for (const LinePiece& piece : line.pieces) {
            if (!overlaps(span, piece.box.left(), piece.box.right()))
                continue;
            if (piece.value)
                overValue = true;
            else if (!header)
                header = &piece;
        }
        // A line of values in the same column (or nothing over the figure) lies inside the table.
        if (overValue || !header)
            continue;
        // A title over several figures of the line heads none of them.
        int under = 0;
        for (const Token& token : own.tokens)
            if (token.kind == Kind::Figure &&
                overlaps(spanOf(own, token), header->box.left(), header->box.right()))
                ++under;
        if (under != 1)
            return QString();
        return labelFrom(QStringView(line.text).mid(header->begin, header->end - header->begin), true);
    }
    return QString();
}

// Joins the nodes of one line into its text, a space or a column break where they stand apart.
Line lineOf(const QList<ShownText>& shown, qsizetype begin, qsizetype end, Marks marks)
{
    Line line;
    line.placed = true;
    for (qsizetype i = begin; i < end; ++i) {
        const ShownText& node = shown[i];
        if (i > begin) {
            const QRectF& previous = shown[i - 1].box;
            if (node.box.isEmpty() || previous.isEmpty())
                line.text += u' ';
            else if (node.box.left() - previous.right() > std::max(previous.height(), node.box.height()))
                line.text += ColumnBreak;
            else if (node.box.left() - previous.right() > TouchingGap)
                line.text += u' ';
        }
        line.placed = line.placed && !node.box.isEmpty();
        LinePiece piece;
        piece.begin = line.text.size();
        line.text += node.text;
        piece.end = line.text.size();
        piece.box = node.box;
        line.pieces.append(piece);
    }
    line.tokens = tokensOf(folded(line.text), marks);
    for (const Token& token : std::as_const(line.tokens)) {
        if (token.kind == Kind::Text)
            continue;
        for (LinePiece& piece : line.pieces)
            if (token.begin < piece.end && piece.begin < token.end)
                piece.value = true;
    }
    for (LinePiece& piece : line.pieces)
        if (!piece.value &&
            labelFrom(QStringView(line.text).mid(piece.begin, piece.end - piece.begin), true).isEmpty())
            piece.value = true;
    return line;
}

// The decimal mark of the page: the comma where its figures that show one by themselves all show the
// comma ("1.234,56", "12,50"), else the point.
Marks pageMarks(const QList<Line>& lines)
{
    bool point = false;
    bool comma = false;
    for (const Line& line : lines)
        for (const Token& token : line.tokens)
            if (token.kind == Kind::Figure && token.shows)
                (*token.shows == Marks::PointDecimal ? point : comma) = true;
    return comma && !point ? Marks::CommaDecimal : Marks::PointDecimal;
}

} // namespace

QList<Figure> readFigures(const QList<ShownText>& shown, int limit)
{
    QList<std::pair<qsizetype, qsizetype>> lineNodes;
    for (qsizetype begin = 0; begin < shown.size();) {
        qsizetype end = begin + 1;
        while (end < shown.size() && shown[end].line == shown[begin].line)
            ++end;
        lineNodes.append({begin, end});
        begin = end;
    }
    const auto linesRead = [&](Marks marks) {
        QList<Line> lines;
        for (const auto& [begin, end] : lineNodes)
            lines.append(lineOf(shown, begin, end, marks));
        return lines;
    };
    QList<Line> lines = linesRead(Marks::PointDecimal);
    if (pageMarks(lines) != Marks::PointDecimal)
        lines = linesRead(pageMarks(lines));

    QList<Figure> figures;
    for (qsizetype index = 0; index < lines.size() && figures.size() < limit; ++index) {
        const Line& line = lines[index];
        const QStringView text(line.text);
        QList<bool> claimed(line.tokens.size(), false);
        for (qsizetype k = 0; k < line.tokens.size() && figures.size() < limit; ++k) {
            const Token& token = line.tokens[k];
            if (token.kind != Kind::Figure)
                continue;
            Figure figure = token.figure;
            const auto textAt = [&](qsizetype j) {
                const Token& t = line.tokens[j];
                return text.mid(t.begin, t.end - t.begin);
            };
            figure.source = textAt(k).toString();
            if (k > 0 && line.tokens[k - 1].kind == Kind::Text && !claimed[k - 1]) {
                figure.label = labelFrom(textAt(k - 1), true);
                claimed[k - 1] = !figure.label.isEmpty();
            }
            if (figure.label.isEmpty() && k + 1 < line.tokens.size() &&
                line.tokens[k + 1].kind == Kind::Text) {
                const QStringView following = textAt(k + 1);
                // Only words that follow closely: not across a column break.
                const qsizetype breakAt = following.indexOf(ColumnBreak);
                const QStringView near = breakAt < 0 ? following : following.left(breakAt);
                figure.label = labelFrom(near, false);
                claimed[k + 1] = !figure.label.isEmpty();
            }
            if (figure.label.isEmpty())
                figure.label = columnHeader(lines, index, token);
            figures.append(figure);
        }
    }
    return figures;
}

QList<ShownText> linesOf(QStringView text)
{
    QList<ShownText> lines;
    int number = 0;
    for (QStringView line : text.split(u'\n'))
        lines.append({line.toString(), QRectF(), number++});
    return lines;
}

QList<Figure> readFigures(QStringView text, int limit)
{
    return readFigures(linesOf(text), limit);
}

} // namespace korvane
