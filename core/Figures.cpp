#include "core/Figures.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>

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

bool isSign(QChar c)
{
    return c == u'-' || c == u'+' || c == u'\u2212';
}

QString currencyUnit(QChar c)
{
    switch (c.unicode()) {
    case u'¥':
    case u'￥':
        return QStringLiteral("¥");
    case u'$':
        return QStringLiteral("$");
    case u'€':
        return QStringLiteral("€");
    case u'£':
        return QStringLiteral("£");
    default:
        return QString();
    }
}

bool isThousandsSeparator(QChar c)
{
    // Comma, thin space, narrow no-break space, apostrophe, right single quotation mark.
    return c == u',' || c == u'\u2009' || c == u'\u202F' || c == u'\'' || c == u'\u2019';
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

QChar at(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() ? text[i] : QChar();
}

// Exactly three digits from i on, and no fourth.
bool threeDigitsAt(QStringView text, qsizetype i)
{
    return isDigit(at(text, i)) && isDigit(at(text, i + 1)) && isDigit(at(text, i + 2)) &&
           !isDigit(at(text, i + 3));
}

// A sign at i that stands alone, not joining two codes or numbers; Chinese runs into it without a space.
bool signAt(QStringView text, qsizetype i)
{
    const QChar before = at(text, i - 1);
    return isSign(at(text, i)) && !isCodeLetter(before) && !before.isNumber();
}

// Times, dates and ages: never figures.
const QRegularExpression& momentPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            // 2026-12-13, 2026/12/13, 2026.12.13, 2026年12月13日, 2026-12
            R"((?<![\d.])\d{4}\s*[-/.年]\s*\d{1,2}(?:\s*[-/.月]\s*\d{1,2}\s*[日号]?|\s*月)?(?![\d.])|)"
            // 12-13, 12/13 (two digits each), 12月13日, 13日, 12月
            R"((?<![\d.])\d{2}[-/]\d{2}(?![\d./-])|\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?|\d{1,2}\s*[日号](?!\d)|)"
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

enum class Kind { Text, Figure, Other };

struct Token
{
    Kind kind = Kind::Text;
    qsizetype begin = 0;
    qsizetype end = 0;
    Figure figure;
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

// The figure, code or over-long number whose first digit is at `first`; its end is past its unit.
Token numberAt(QStringView text, qsizetype first, qsizetype limit)
{
    qsizetype i = first;
    QByteArray digits;
    qsizetype fractionAt = -1;
    while (i < limit && isDigit(at(text, i)))
        digits += char(text[i++].unicode());
    while (i + 4 <= limit && isThousandsSeparator(at(text, i)) && threeDigitsAt(text, i + 1)) {
        for (int k = 1; k <= 3; ++k)
            digits += char(text[i + k].unicode());
        i += 4;
    }
    if (i + 1 < limit && (at(text, i) == u'.' || at(text, i) == u',') && isDigit(at(text, i + 1))) {
        fractionAt = digits.size();
        ++i;
        while (i < limit && isDigit(at(text, i)))
            digits += char(text[i++].unicode());
    }
    const qsizetype digitsEnd = i;

    Token token;
    token.kind = Kind::Figure;
    // A sign and a currency symbol before the digits, in either order, spaces after the symbol.
    qsizetype lead = first;
    qsizetype sign = -1;
    qsizetype p = first - 1;
    if (signAt(text, p))
        sign = p--;
    qsizetype q = p;
    while (at(text, q) == u' ')
        --q;
    QString unit = currencyUnit(at(text, q));
    if (!unit.isEmpty()) {
        lead = q;
        if (sign < 0 && signAt(text, q - 1))
            sign = q - 1;
    }
    if (sign >= 0)
        lead = std::min(lead, sign);
    qsizetype end = digitsEnd;
    if (unit.isEmpty()) {
        qsizetype r = digitsEnd;
        while (r < limit && at(text, r) == u' ')
            ++r;
        if (r < limit && at(text, r) == u'元')
            unit = QStringLiteral("元");
        else if (r < limit && (at(text, r) == u'%' || at(text, r) == u'％'))
            unit = QStringLiteral("%");
        if (!unit.isEmpty())
            end = r + 1;
    }

    // Glued to letters: an order number or a code, read as a whole word.
    const bool symbolBefore = !currencyUnit(at(text, q)).isEmpty();
    const QChar before = at(text, lead - 1);
    const bool gluedBefore =
        !symbolBefore && (isCodeLetter(before) || (isCodeJoiner(before) && isCodeLetter(at(text, lead - 2))));
    const QChar after = at(text, digitsEnd);
    const bool gluedAfter =
        end == digitsEnd &&
        (isCodeLetter(after) || ((after == u'-' || after == u'_') && isCodeLetter(at(text, digitsEnd + 1))));
    if (gluedBefore || gluedAfter) {
        token.kind = Kind::Other;
        const auto inCode = [](QChar c) { return isCodeLetter(c) || isDigit(c) || isCodeJoiner(c); };
        qsizetype b = first;
        while (b > 0 && inCode(at(text, b - 1)))
            --b;
        qsizetype e = digitsEnd;
        while (e < limit && inCode(at(text, e)))
            ++e;
        token.begin = b;
        token.end = e;
        return token;
    }
    token.begin = lead;
    token.end = end;

    // Significant digits: without leading zeros, nor trailing zeros after the point.
    qsizetype firstSignificant = 0;
    while (firstSignificant < digits.size() && digits[firstSignificant] == '0')
        ++firstSignificant;
    qsizetype lastSignificant = digits.size();
    if (fractionAt >= 0)
        while (lastSignificant > fractionAt && digits[lastSignificant - 1] == '0')
            --lastSignificant;
    if (lastSignificant - firstSignificant > MaxSignificantDigits) {
        token.kind = Kind::Other;
        return token;
    }
    QByteArray number = sign >= 0 && at(text, sign) != u'+' ? QByteArray("-") : QByteArray();
    number += fractionAt >= 0 ? digits.left(fractionAt) + '.' + digits.mid(fractionAt) : digits;
    double value = 0;
    const auto [ptr, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (error != std::errc() || !std::isfinite(value)) {
        token.kind = Kind::Other;
        return token;
    }
    token.figure.value = value == 0 ? 0.0 : value; // no negative zero
    token.figure.unit = unit;
    token.figure.decimals = fractionAt >= 0 ? int(digits.size() - fractionAt) : 0;
    return token;
}

// The line's figures, codes and times, with the text between them as text tokens.
QList<Token> tokensOf(QStringView text)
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
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        Token token = numberAt(text, i, momentBegin);
        const qsizetype previousEnd = marked.isEmpty() ? 0 : marked.last().end;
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
Line lineOf(const QList<ShownText>& shown, qsizetype begin, qsizetype end)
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
    line.tokens = tokensOf(line.text);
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

} // namespace

QList<Figure> readFigures(const QList<ShownText>& shown, int limit)
{
    QList<Figure> figures;
    QList<Line> lines;
    for (qsizetype begin = 0; begin < shown.size() && figures.size() < limit;) {
        qsizetype end = begin + 1;
        while (end < shown.size() && shown[end].line == shown[begin].line)
            ++end;
        lines.append(lineOf(shown, begin, end));
        begin = end;
        const Line& line = lines.last();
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
                figure.label = columnHeader(lines, lines.size() - 1, token);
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
