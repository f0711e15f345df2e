#pragma once

#include <QList>
#include <QStringView>

namespace korvane {

// The figures a page's text shows, in the order they appear. A figure is decimal digits with an optional
// sign before it or before its currency symbol (¥ ￥ $ € £; 元 after it), thousands separators (comma,
// thin space, apostrophe), a decimal point or a decimal comma, and maybe a percent sign, which leaves the
// value as shown. A comma followed by exactly three digits separates thousands, any other comma between
// digits is a decimal comma, so one text always reads the same. A sign counts only where it does not
// follow a letter or digit: "2021-03-05" is three figures, all positive.
QList<double> parseFigures(QStringView text);

} // namespace korvane
