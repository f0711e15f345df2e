#include "tests/support/FigureText.h"

#include <QLocale>

namespace korvane::test {

QStringList describedFigures(const QList<Figure>& figures)
{
    QStringList texts;
    for (const Figure& figure : figures)
        texts << QStringLiteral("%1|%2|%3")
                     .arg(figure.label, QString::number(figure.value, 'g', QLocale::FloatingPointShortest),
                          figure.unit);
    return texts;
}

} // namespace korvane::test
