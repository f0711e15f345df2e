/*
 * Parses a QString as a signed 32-bit integer and throws Error on any text that is not one.
 * StrToInt skips leading spaces, takes at most one sign, and switches to base 16 after "$", "0x"
 * or "x". It then adds up the digits through digitValue and checks the running magnitude against a
 * limit that depends on the sign.
 */
#include "core/IntegerText.h"

#include "core/Handlers.h"

namespace korvane {

namespace {

// Only ASCII digits count: a full-width or other script's digit is not a number here.
int digitValue(QChar character, int base)
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (base == 16 && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (base == 16 && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isHexMark(QChar character)
{
    return character == u'x' || character == u'X';
}

} // namespace

qint32 StrToInt(const QString& text)
{
    const auto invalid = [&text] {
        return Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    const qsizetype length = text.size();
    qsizetype at = 0;
    while (at < length && text.at(at) == u' ')
        ++at;

    bool negative = false;
    if (at < length && (text.at(at) == u'-' || text.at(at) == u'+')) {
        negative = text.at(at) == u'-';
        ++at;
    }

    int base = 10;
    if (at < length && text.at(at) == u'$') {
        base = 16;
        at += 1;
    } else if (at + 1 < length && text.at(at) == u'0' && isHexMark(text.at(at + 1))) {
        base = 16;
        at += 2;
    } else if (at < length && isHexMark(text.at(at))) {
        base = 16;
        at += 1;
    }
    // Nothing left after the sign or prefix: "", "-", "$" and "0x" are all rejected here.
    if (at == length)
        throw invalid();

    // The magnitude of the most negative value is one more than the largest positive one.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 magnitude = 0;
    for (; at < length; ++at) {
        const int digit = digitValue(text.at(at), base);
        if (digit < 0)
            throw invalid();
        magnitude = magnitude * base + digit;
        // Checked after each digit, so the magnitude never exceeds limit times 16 plus 15 and fits
        // in qint64. "-2147483648" reaches exactly the limit of 2^31 and passes, while
        // "2147483648" exceeds 2^31 - 1 and throws. Trailing spaces also throw, since digitValue
        // gives -1 for them.
        if (magnitude > limit)
            throw invalid();
    }
    // Negating 2^31 gives -2^31, which qint32 holds.
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

} // namespace korvane
