#include "core/FigureFormat.h"

namespace korvane {

namespace {

// The unit before or after the number, as pages write it.
QString withUnit(const QString& number, const QString& unit)
{
    if (unit.isEmpty())
        return number;
    if (unit == u'元' || unit == u'%')
        return number + unit;
    return unit + number;
}

} // namespace

QString plainFigure(double value)
{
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
    const int decimals = point < 0 ? 0 : int(plain.size() - point - 1);
    // Money with cents shows both: ¥1,362.50.
    return isMoney(Figure{QString(), value, unit}) && decimals == 1 ? 2 : decimals;
}

bool operator==(const Figure& a, const Figure& b)
{
    return a.value == b.value && a.label == b.label && a.unit == b.unit &&
           (a.decimals == b.decimals || shownDecimals(a) == shownDecimals(b));
}

int shownDecimals(const Figure& figure)
{
    return figure.decimals >= 0 ? figure.decimals : impliedDecimals(figure.value, figure.unit);
}

QLocale figureLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

QString formatFigure(double value, const QString& unit, int decimals)
{
    static const QLocale locale = figureLocale();
    return withUnit(locale.toString(value, 'f', decimals), unit);
}

QString formatFigure(const Figure& figure)
{
    return formatFigure(figure.value, figure.unit, shownDecimals(figure));
}

QString labelledFigure(const Figure& figure)
{
    return figure.label.isEmpty() ? formatFigure(figure) : figure.label + u' ' + formatFigure(figure);
}

QString figureAxisFormat(const QString& unit, int decimals)
{
    return withUnit(QStringLiteral("%.%1f").arg(decimals), unit);
}

} // namespace korvane
