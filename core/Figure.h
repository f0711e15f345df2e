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

    friend bool operator==(const Figure& a, const Figure& b)
    {
        return a.value == b.value && a.label == b.label && a.unit == b.unit;
    }
    friend bool operator!=(const Figure& a, const Figure& b) { return !(a == b); }
};

// Whether the figure is an amount of money.
inline bool isMoney(const Figure& figure)
{
    return !figure.unit.isEmpty() && figure.unit != u'%';
}

} // namespace korvane
