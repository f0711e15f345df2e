#pragma once

#include <QString>

namespace korvane {

// One figure a page shows: its value as shown, the label the page gives it, and its unit.
struct Figure
{
    // The words the page puts beside the figure or over its column; empty when none were found.
    QString label;
    double value = 0;
    // "¥", "$", "€", "£", "元", "%", or empty for a count.
    QString unit;
    // The digits the page showed after the decimal point: "¥4,938.00" has 2. -1 when not known (kept
    // before they were): the figure is then written with those its value implies.
    int decimals = -1;

    // Equal when shown the same: a figure that does not know its decimals equals one whose decimals are
    // those its value implies.
    friend bool operator==(const Figure& a, const Figure& b);
    friend bool operator!=(const Figure& a, const Figure& b) { return !(a == b); }
};

// More decimals than a double has digits for, however small: what says so is no figure's count of digits.
constexpr int MaxFigureDecimals = 400;

// Whether the figure is an amount of money.
inline bool isMoney(const Figure& figure)
{
    return !figure.unit.isEmpty() && figure.unit != u'%';
}

} // namespace korvane
