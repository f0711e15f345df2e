#include "history/Figures.h"

#include <QString>

namespace korvane {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSign(QChar c)
{
    return c == u'-' || c == u'+' || c == u'\u2212';
}

bool isCurrencySymbol(QChar c)
{
    return c == u'¥' || c == u'￥' || c == u'$' || c == u'€' || c == u'£';
}

bool isThousandsSeparator(QChar c)
{
    // Comma, thin space, narrow no-break space, apostrophe, right single quotation mark.
    return c == u',' || c == u'\u2009' || c == u'\u202F' || c == u'\'' || c == u'\u2019';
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

// A sign at i that stands alone, not joining two words or numbers.
bool signAt(QStringView text, qsizetype i)
{
    return isSign(at(text, i)) && !at(text, i - 1).isLetterOrNumber();
}

// Whether the figure whose first digit is at `first` is negative: a minus right before it, or before
// its currency symbol and the spaces after the symbol.
bool negativeBefore(QStringView text, qsizetype first)
{
    qsizetype sign = first - 1;
    if (!signAt(text, sign)) {
        qsizetype symbol = first - 1;
        while (at(text, symbol) == u' ')
            --symbol;
        if (!isCurrencySymbol(at(text, symbol)) || !signAt(text, symbol - 1))
            return false;
        sign = symbol - 1;
    }
    return at(text, sign) != u'+';
}

} // namespace

QList<double> parseFigures(QStringView text)
{
    QList<double> figures;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        QString number = negativeBefore(text, i) ? QStringLiteral("-") : QString();
        while (isDigit(at(text, i)))
            number += text[i++];
        while (isThousandsSeparator(at(text, i)) && threeDigitsAt(text, i + 1)) {
            number += text.mid(i + 1, 3);
            i += 4;
        }
        if ((at(text, i) == u'.' || at(text, i) == u',') && isDigit(at(text, i + 1))) {
            number += u'.';
            ++i;
            while (isDigit(at(text, i)))
                number += text[i++];
        }
        figures.append(number.toDouble());
    }
    return figures;
}

} // namespace korvane
