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
// A figure is decimal digits with an optional sign before it or before its currency symbol (¥ ￥ $ € £;
// 元 after it), thousands separators (comma, thin space, apostrophe), a decimal point or a decimal comma,
// and maybe a percent sign, which leaves the value as shown, with as many decimals as it was shown with. A comma followed by exactly three digits
// separates thousands, any other comma between digits is a decimal comma, so one text always reads the
// same. Times, dates and ages ("04:12:35", "2026-12-13", "12-13 04:15", "12月13日", "3分钟前"), numbers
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
