#pragma once

#include "core/CapturedPage.h"
#include "core/Figure.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace korvane {

// The most figures a capture keeps: the first ones in reading order.
constexpr int MaxFiguresKept = 200;

// The figures of the text nodes a capture showed, in reading order, at most `limit`.
//
// A figure is decimal digits, full-width ones too, with its marks, sign, unit and magnitude:
// - Marks: groups of three digits joined by one of , . ' ’ or a space (plain, no-break, thin) separate
//   thousands; a point or comma after them, or before other than three digits, is the decimal mark. A
//   lone point or comma before three digits ("1.234", "1,234") separates decimals if it is the page's
//   decimal mark: the comma where the page's other figures show the comma so and none shows the point,
//   else the point. A plain space joins thousands only before decimals or after a currency.
// - Units: symbols (¥ $ € £ ₩ ₹ ₽ and their full-width forms, US$ HK$ ...) and codes (CNY RMB USD EUR
// ...,
//   stuck or spaced) before or after; names (元 人民币 美元 ...) and % after.
// - Magnitudes: 万 亿 万亿, and w or W stuck to the number, multiply the value.
// - Signs: - − – or + before the number or its unit; a figure in parentheses with a unit other than % or
//   with marks is a loss: "(¥12.00)".
// The value is that of the number as shown, with as many decimals as it was shown with. Times, dates and
// ages written as such ("04:12:35", "2026-12-13", "12/13", "2026年12月", "3分钟前"), numbers after a label
// that names a date, a time or an order number (日期, 时间, 订单号, Date) unless they have a unit, numbers
// glued to Latin letters ("A1234", "SN-20"), and numbers of more than 15 significant digits, which no
// double holds exactly, are no figures.
//
// The label is the text just before the figure on its line, back to the previous figure; a figure with
// none there takes the text right after it when that follows closely. A figure still without a label, in
// a column of values under a header row, takes the header of its column: the nearest text above it that
// lies over it and over no other figure of its line. Places come from the nodes' boxes; nodes without
// boxes are read line by line.
QList<Figure> readFigures(const QList<ShownText>& shown, int limit = MaxFiguresKept);
// The same for plain text: each line of it a line of its own.
QList<Figure> readFigures(QStringView text, int limit = MaxFiguresKept);

// Plain text as nodes without places, one a line.
QList<ShownText> linesOf(QStringView text);

} // namespace korvane
