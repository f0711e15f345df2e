#pragma once

#include "core/Figure.h"

#include <QLocale>
#include <QString>

namespace korvane {

// How a figure is written for the user, wherever it is shown: the list and captions of 收入历史, its charts'
// axes and every alert. Thousands are separated, the unit stands where pages put it, and the decimals are
// those the page showed: "¥4,938", "¥3,703.50", "1,234.5元", "12.5%", "875".

// The decimals a figure is written with: the page's own; for a figure that does not know them (stored
// before they were kept), those its value implies.
int shownDecimals(const Figure& figure);
// As many decimals as the value needs, money with cents showing both: 2 for ¥1,362.5, 0 for ¥4,938.
int impliedDecimals(double value, const QString& unit);

QString formatFigure(double value, const QString& unit, int decimals);
QString formatFigure(const Figure& figure);
// The text the figure was read from; for one that does not keep it (stored where it is written the same,
// or before it was kept), the figure as written.
QString shownSource(const Figure& figure);
// The figure after its label: "今日收入 ¥1,495.25"; the figure alone when it has none.
QString labelledFigure(const Figure& figure);

// The same written by a chart's value axis, which takes a printf format and numbers it in figureLocale():
// "¥%.2f".
QString figureAxisFormat(const QString& unit, int decimals);
QLocale figureLocale();

// Where a unit stood, as figures are written out to be read back (the history, alerts): "" for
// UnitPlace::Usual, "before", "after"; any other name reads as Usual.
QString unitPlaceName(UnitPlace place);
UnitPlace unitPlaceNamed(QStringView name);

// A value as a plain number, as many digits as it has, with neither an exponent nor separators: what a
// spreadsheet reads back.
QString plainFigure(double value);

} // namespace korvane
