#pragma once

#include <QString>

namespace korvane {

// Where a figure's unit stood: Usual is where most pages put it, 元, % and other Chinese names after the
// number, symbols and codes before it.
enum class UnitPlace { Usual, Before, After };

// One figure a page shows: its value (the whole amount: 12000 for "1.2万"), the label the page gives it,
// its unit, and what writes it back as the page showed it.
struct Figure
{
    // The words the page puts beside the figure or over its column; empty when none were found.
    QString label;
    double value = 0;
    // The unit as the page wrote it, full-width forms as their usual ones: "¥", "US$", "€", "EUR", "元",
    // "人民币", "%", or empty for a count.
    QString unit;
    // The digits the page showed after the decimal point: "¥4,938.00" has 2. -1 when not known (kept
    // before they were): the figure is then written with those its value implies.
    int decimals = -1;
    // "万", "亿", "万亿", "w" or "W" when the page wrote the number in them ("1.2万"): the value is then the
    // whole amount (12000), and the decimals those of the number shown.
    QString magnitude{};
    UnitPlace unitPlace = UnitPlace::Usual;
    // The ISO 4217 code of the currency the unit names: "EUR" for "€", "CNY" for "元"; empty where it names
    // none or several ("¥" is also the yen, "$" a dozen dollars).
    QString currency{};
    // The text the figure was read from, as the page showed it: "(¥12.00)", "１２.３万元"; empty where it is
    // not kept (shownSource()).
    QString source{};

    // Equal when shown the same, whatever text it was read from: a figure that does not know its decimals
    // equals one whose decimals are those its value implies.
    friend bool operator==(const Figure& a, const Figure& b);
    friend bool operator!=(const Figure& a, const Figure& b) { return !(a == b); }
};

// More decimals than a double has digits for, however small: what says so is no figure's count of digits.
constexpr int MaxFigureDecimals = 400;

// Whether a unit stands after the number on most pages: 元, % and other Chinese names do.
bool unitUsuallyAfter(const QString& unit);

// The power of ten a magnitude multiplies by: 4 for 万 and w, 8 for 亿, 12 for 万亿, 0 for none.
int magnitudeExponent(const QString& magnitude);

// Whether the figure is an amount of money.
inline bool isMoney(const Figure& figure)
{
    return !figure.unit.isEmpty() && figure.unit != u'%';
}

} // namespace korvane
