/*
 * Writes figures as text for the user. The decimals are the page's own, or the ones the value
 * implies, and the value is scaled back to the magnitude the page wrote it in. The number is
 * formatted with Chinese-locale digit grouping. withUnit is the one place that decides where the
 * unit stands and whether a space goes with it. The formatFigure overloads, shownSource,
 * labelledFigure and figureAxisFormat all go through it. Figure equality compares the decimals
 * through shownDecimals, and the unit place is named here so it can be stored and read back.
 */
#include "core/FigureFormat.h"

#include <cmath>

namespace korvane {

namespace {

bool isLatinLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The unit before or after the number, as the page wrote it: a code a space apart, and a symbol after it
// ("RMB 88.00", "35.70 €"), Chinese and % stuck to it.
QString withUnit(const QString& number, const QString& unit, UnitPlace place = UnitPlace::Usual)
{
    // A count has no unit, so the number stands alone.
    if (unit.isEmpty())
        return number;
    // Chinese names and % are stuck to the number. They go after it unless the page put them
    // before.
    if (unitUsuallyAfter(unit))
        return place == UnitPlace::Before ? unit + number : number + unit;
    if (place == UnitPlace::After)
        return number + u' ' + unit;
    // A unit ending in a Latin letter gets a space: "RMB 88.00". A unit ending in a symbol does
    // not: "US$88.00", "¥88".
    return unit + (isLatinLetter(unit.back()) ? QStringLiteral(" ") : QString()) + number;
}

} // namespace

bool unitUsuallyAfter(const QString& unit)
{
    // Counts a unit as Chinese when its first character is a letter at or above U+2E80.
    return unit == u'%' || (!unit.isEmpty() && unit.front().unicode() >= 0x2E80 && unit.front().isLetter());
}

int magnitudeExponent(const QString& magnitude)
{
    if (magnitude == u"万" || magnitude == u"w" || magnitude == u"W")
        return 4;
    if (magnitude == u"亿")
        return 8;
    if (magnitude == u"万亿")
        return 12;
    return 0;
}

QString plainFigure(double value)
{
    // Fixed six decimals, then the trailing zeros and any bare point are trimmed. For example, 5
    // gives "5.000000", then "5." and finally "5". Digits past the sixth decimal are rounded away.
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

int impliedDecimals(double value, const QString& unit)
{
    const QString plain = plainFigure(value);
    const qsizetype point = plain.indexOf(u'.');
    // For 1362.5 the plain text is "1362.5", which gives 1 decimal. As money that becomes 2.
    const int decimals = point < 0 ? 0 : int(plain.size() - point - 1);
    // Money with cents shows both: ¥1,362.50.
    return isMoney(Figure{QString(), value, unit}) && decimals == 1 ? 2 : decimals;
}

bool operator==(const Figure& a, const Figure& b)
{
    // Two figures whose stored decimals differ are still equal when they are written alike. A
    // figure with -1 decimals and one with 2 decimals, both 1362.5 元, are equal.
    return a.value == b.value && a.label == b.label && a.unit == b.unit && a.magnitude == b.magnitude &&
           a.unitPlace == b.unitPlace && a.currency == b.currency &&
           (a.decimals == b.decimals || shownDecimals(a) == shownDecimals(b));
}

int shownDecimals(const Figure& figure)
{
    return figure.decimals >= 0 ? figure.decimals : impliedDecimals(figure.value, figure.unit);
}

QString unitPlaceName(UnitPlace place)
{
    switch (place) {
    case UnitPlace::Usual:
        break;
    case UnitPlace::Before:
        return QStringLiteral("before");
    case UnitPlace::After:
        return QStringLiteral("after");
    }
    // Usual is written as an empty name, which unitPlaceNamed reads back as Usual.
    return QString();
}

UnitPlace unitPlaceNamed(QStringView name)
{
    if (name == u"before")
        return UnitPlace::Before;
    if (name == u"after")
        return UnitPlace::After;
    return UnitPlace::Usual;
}

QLocale figureLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

namespace {

QString formatNumber(double value, int decimals)
{
    // Static, so the locale is built once, on the first call.
    static const QLocale locale = figureLocale();
    return locale.toString(value, 'f', decimals);
}

} // namespace

QString formatFigure(double value, const QString& unit, int decimals)
{
    return withUnit(formatNumber(value, decimals), unit);
}

QString formatFigure(const Figure& figure)
{
    // In the magnitude the page wrote it in: "12.3万元".
    const int exponent = magnitudeExponent(figure.magnitude);
    // A value of 123000 with 万 (exponent 4) is shown as 12.3, which is then written as "12.3万".
    const double shown = exponent == 0 ? figure.value : figure.value / std::pow(10.0, exponent);
    return withUnit(formatNumber(shown, shownDecimals(figure)) + figure.magnitude, figure.unit,
                    figure.unitPlace);
}

QString shownSource(const Figure& figure)
{
    return figure.source.isEmpty() ? formatFigure(figure) : figure.source;
}

QString labelledFigure(const Figure& figure)
{
    return figure.label.isEmpty() ? formatFigure(figure) : figure.label + u' ' + formatFigure(figure);
}

QString figureAxisFormat(const QString& unit, int decimals)
{
    // With 2 decimals this gives "%.2f", and withUnit then adds the unit, as in "¥%.2f".
    return withUnit(QStringLiteral("%.%1f").arg(decimals), unit);
}

} // namespace korvane
