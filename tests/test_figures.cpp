/*
 * Tests how text from captured pages becomes figures, how figures are written back, which figures
 * get tracked and how tracked figures are charted across captures. Each slot pairs with a _data
 * function, and QTest feeds it one row at a time. readFigures is where every test starts. Its
 * result goes on to describedFigures, labelledFigure, trackedKeys or a FigureSeries. Tracking keys
 * here join an occurrence count, a unit and a label with colons, so a label seen twice yields
 * 1:¥:收入 and 2:¥:收入.
 */
#include "core/FigureFormat.h"
#include "core/Figures.h"
#include "core/TrackedFigures.h"
#include "history/FigureSeries.h"
#include "tests/support/FigureText.h"

#include <QTest>

#include <cmath>

using namespace korvane;
using namespace korvane::test;

class TestFigures : public QObject
{
    Q_OBJECT
private slots:
    void parsesTheFiguresOfAText_data();
    void parsesTheFiguresOfAText();
    void readsEachSeparatorStyleAlike_data();
    void readsEachSeparatorStyleAlike();
    void keepsTheCurrencyAndTheTextReadFrom_data();
    void keepsTheCurrencyAndTheTextReadFrom();
    void writesFiguresWithTheDecimalsThePageShowed_data();
    void writesFiguresWithTheDecimalsThePageShowed();
    void tracksTheChoiceElseTheMoneyElseTheMoneyLastShown_data();
    void tracksTheChoiceElseTheMoneyElseTheMoneyLastShown();
    void chartsEachTrackedFigureThroughTheCapturesShowingIt_data();
    void chartsEachTrackedFigureThroughTheCapturesShowingIt();
};

// Each expected entry is a label, a value and a unit joined by bars. The value is printed in
// shortest form, so 987.00 becomes 987 and 1.23 亿 becomes 1.23e+08.
void TestFigures::parsesTheFiguresOfAText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("figures");

    // Text with no digits at all gives an empty list, not a zero figure.
    QTest::newRow("no figures") << "暂无收入" << QStringList{};
    QTest::newRow("integer") << "1234" << QStringList{"|1234|"};
    QTest::newRow("decimal point") << "0.05" << QStringList{"|0.05|"};
    QTest::newRow("yen, thousands and decimals") << "¥1,234.56" << QStringList{"|1234.56|¥"};
    // The full-width yen sign is reported as the plain ¥, and the trailing zero of 88.50 is
    // dropped from the value.
    QTest::newRow("full-width yen") << "￥88.50" << QStringList{"|88.5|¥"};
    // The label is the text before the figure, without its full-width colon, and 元 after the
    // figure becomes the unit.
    QTest::newRow("yuan after the figure") << "今日收入：1,234.5元" << QStringList{"今日收入|1234.5|元"};
    QTest::newRow("dollar") << "$12" << QStringList{"|12|$"};
    QTest::newRow("euro, thin spaces") << "€1\u2009234\u2009567" << QStringList{"|1234567|€"};
    QTest::newRow("pound, apostrophes") << "£1'234'567.8" << QStringList{"|1234567.8|£"};
    // A minus before or after the currency sign gives the same negative value.
    QTest::newRow("minus before the currency") << "-¥3.20" << QStringList{"|-3.2|¥"};
    QTest::newRow("minus after the currency") << "¥-3.20" << QStringList{"|-3.2|¥"};
    QTest::newRow("currency, space, figure after a minus") << "-$ 7" << QStringList{"|-7|$"};
    QTest::newRow("plus") << "+15" << QStringList{"|15|"};
    QTest::newRow("typographic minus") << "\u22125" << QStringList{"|-5|"};
    // The percent sign is kept as the unit, so a percentage stays apart from a plain count.
    QTest::newRow("percent stays with its number") << "-3.2%" << QStringList{"|-3.2|%"};
    // With nothing before it, the figure takes the words that follow it as its label.
    QTest::newRow("full-width percent, label after") << "12.5％ 昨日" << QStringList{"昨日|12.5|%"};
    QTest::newRow("comma before three digits separates thousands") << "1,234" << QStringList{"|1234|"};
    QTest::newRow("several thousands") << "1,234,567" << QStringList{"|1234567|"};
    // Only a comma followed by exactly three digits groups thousands. Here one digit follows, so
    // 1,5 reads as 1.5, and the same holds for two or four digits in the rows below.
    QTest::newRow("comma before one digit is decimal") << "1,5" << QStringList{"|1.5|"};
    QTest::newRow("comma before two digits is decimal") << "12,34" << QStringList{"|12.34|"};
    QTest::newRow("comma before four digits is decimal") << "1,2345" << QStringList{"|1.2345|"};
    // The first comma has three digits after it and groups thousands; the second has one and is
    // decimal, giving 1234.5.
    QTest::newRow("thousands, then a decimal comma") << "1,234,5" << QStringList{"|1234.5|"};
    // An apostrophe groups thousands only before three digits. Before two it splits 1'23 into the
    // figures 1 and 23.
    QTest::newRow("apostrophe before two digits ends the figure") << "1'23" << QStringList{"|1|", "|23|"};
    QTest::newRow("space is no separator") << "1 234" << QStringList{"|1|", "|234|"};
    // A second point cannot join the figure, so 1.2.3 reads as 1.2 and then 3.
    QTest::newRow("second point ends the figure") << "1.2.3" << QStringList{"|1.2|", "|3|"};
    QTest::newRow("several figures in reading order")
        << "今日 ¥1,234.56\n昨日 ¥987.00\n环比 +25.1%"
        << QStringList{"今日|1234.56|¥", "昨日|987|¥", "环比|25.1|%"};

    // Labels on one line.
    QTest::newRow("label, space, currency, figure")
        << "今日收入 ¥ 1,495.25 本月收入 ¥ 45,939.65 今日点击 875"
        << QStringList{"今日收入|1495.25|¥", "本月收入|45939.65|¥", "今日点击|875|"};
    // Each figure takes the words right after it: 1,234 takes 点击 and 56 takes 展示.
    QTest::newRow("labels after their figures")
        << "1,234 点击 56 展示" << QStringList{"点击|1234|", "展示|56|"};
    // Only the words after the last comma and before the colon become the label.
    QTest::newRow("the part of a sentence next to the figure")
        << "欢迎回来，您本月的收入：¥88" << QStringList{"您本月的收入|88|¥"};
    QTest::newRow("negative amount") << "退款 -¥12.50" << QStringList{"退款|-12.5|¥"};

    // Times, dates, ages, codes and over-long numbers stay text.
    QTest::newRow("clock") << "更新时间 04:12:35" << QStringList{};
    QTest::newRow("clock without seconds, then an amount")
        << "04:12 今日收入 ¥5" << QStringList{"今日收入|5|¥"};
    QTest::newRow("date with dashes") << "2026-12-13" << QStringList{};
    QTest::newRow("date with slashes") << "2026/12/13" << QStringList{};
    QTest::newRow("date and time") << "更新于 2026-12-13 04:15:05" << QStringList{};
    QTest::newRow("ISO time") << "2026-12-13T04:15:05Z" << QStringList{};
    QTest::newRow("month, day and time") << "12-13 04:15" << QStringList{};
    QTest::newRow("date in Chinese") << "12月13日" << QStringList{};
    QTest::newRow("full date in Chinese") << "2026年12月13日 收入 ¥3" << QStringList{"收入|3|¥"};
    QTest::newRow("minutes ago") << "3分钟前" << QStringList{};
    QTest::newRow("hours ago") << "更新于 2 小时前" << QStringList{};
    QTest::newRow("English age") << "updated 5 minutes ago" << QStringList{};
    QTest::newRow("afternoon clock") << "4:12 PM" << QStringList{};
    // A digit run glued to letters, like A1234, is a code and yields nothing, while the amount
    // later in the text is still read.
    QTest::newRow("order number") << "订单 A1234 金额 ¥20" << QStringList{"金额|20|¥"};
    QTest::newRow("code with a dash") << "SN-2031" << QStringList{};
    QTest::newRow("unit glued to letters") << "12px" << QStringList{};
    // Over-long digit runs are dropped rather than read as huge or infinite values.
    QTest::newRow("400 digits") << "余额 " + QString(400, '9') << QStringList{};
    // Sixteen significant digits are too many; fifteen are kept, as the next row shows.
    QTest::newRow("16 significant digits") << "1234567890123456" << QStringList{};
    QTest::newRow("15 significant digits") << "123456789012345" << QStringList{"|123456789012345|"};
    // Leading zeros do not count toward the limit, so 1e-18 has one significant digit and is read.
    QTest::newRow("zeros are not significant") << "0.000000000000000001" << QStringList{"|1e-18|"};
    // The text is 1,1,1,… and it reads as 1.1 again and again, since each comma has one digit
    // after it. The result stops at MaxFiguresKept entries however long the text is.
    QTest::newRow("a long run of commas reads number by number")
        << "1" + QString(",1").repeated(20000) << QStringList(MaxFiguresKept, "|1.1|");

    // Four digits and more without separators are amounts, not years and months.
    QTest::newRow("four digits, yen, label") << "今日收入 ¥1234.56" << QStringList{"今日收入|1234.56|¥"};
    QTest::newRow("four digits, yuan after") << "1234.5元" << QStringList{"|1234.5|元"};
    QTest::newRow("four nines") << "¥9999.99" << QStringList{"|9999.99|¥"};
    // 2025.5 after a balance label is an amount, not a year and a month.
    QTest::newRow("balance like a year and a month") << "余额 2025.5" << QStringList{"余额|2025.5|"};
    QTest::newRow("five digits") << "¥12345.67" << QStringList{"|12345.67|¥"};
    QTest::newRow("year-like, yen, zero cents") << "¥2025.00" << QStringList{"|2025|¥"};
    QTest::newRow("year-like, yuan") << "2025.5元" << QStringList{"|2025.5|元"};
    QTest::newRow("year-like count") << "收入 2025" << QStringList{"收入|2025|"};

    // Magnitudes multiply the value.
    QTest::newRow("wan") << "1.2万" << QStringList{"|12000|"};
    // 12.3 × 10000 = 123000, with ¥ as the unit and the 元 after 万 taken up without changing it.
    QTest::newRow("wan, yen before, yuan after") << "¥12.3万元" << QStringList{"|123000|¥"};
    QTest::newRow("yi a space apart") << "1.23 亿" << QStringList{"|1.23e+08|"};
    // Lowercase or uppercase w acts like 万: 1.2w is 12000 and 3W is 30000.
    QTest::newRow("w") << "1.2w" << QStringList{"|12000|"};
    QTest::newRow("W, label") << "粉丝 3W" << QStringList{"粉丝|30000|"};
    // The two magnitudes stack: 3.5 × 10^4 × 10^8 = 3.5e+12.
    QTest::newRow("wan yi") << "3.5万亿" << QStringList{"|3.5e+12|"};
    // 999999999999999 × 10^12 gives 9.99999999999999e+26, still finite, which the finite check in
    // the test slot also confirms.
    QTest::newRow("fifteen digits of wan yi stay finite")
        << "999999999999999万亿" << QStringList{"|9.99999999999999e+26|"};
    // A w followed by more letters makes the run a code, so nothing is read.
    QTest::newRow("w glued to a word is a code") << "12wh" << QStringList{};

    // Full-width digits and marks.
    QTest::newRow("full-width digits and marks") << "３，４５６．７８" << QStringList{"|3456.78|"};
    QTest::newRow("full-width digits, yen") << "¥１２.３４" << QStringList{"|12.34|¥"};
    QTest::newRow("full-width dollar") << "＄99" << QStringList{"|99|$"};
    QTest::newRow("full-width percent and minus") << "－１２．５％" << QStringList{"|-12.5|%"};
    // A full-width comma between ASCII digits does not group thousands; it separates two figures.
    QTest::newRow("full-width comma between ASCII digits lists them")
        << "1，234" << QStringList{"|1|", "|234|"};

    // Signs.
    QTest::newRow("accounting parentheses") << "(¥12.00)" << QStringList{"|-12|¥"};
    QTest::newRow("accounting parentheses, no unit") << "净利 (1,234.50)" << QStringList{"净利|-1234.5|"};
    // A count in parentheses right after a word stays positive.
    QTest::newRow("a count in parentheses") << "消息(3)" << QStringList{"消息|3|"};
    QTest::newRow("en dash") << "\u20135" << QStringList{"|-5|"};
    QTest::newRow("plus percent") << "+12.5%" << QStringList{"|12.5|%"};

    // Units after the amount, codes before it, stuck or spaced.
    QTest::newRow("euro after, decimal comma") << "35,70 €" << QStringList{"|35.7|€"};
    QTest::newRow("code after, decimal comma") << "249,00 EUR" << QStringList{"|249|EUR"};
    QTest::newRow("code after") << "12,345.67 CNY" << QStringList{"|12345.67|CNY"};
    QTest::newRow("name after") << "1,234.56 人民币" << QStringList{"|1234.56|人民币"};
    // 日元 after a number is the currency, not 日 as a day.
    QTest::newRow("yen's name after, not a day") << "500日元" << QStringList{"|500|日元"};
    QTest::newRow("code before") << "RMB 88.00" << QStringList{"|88|RMB"};
    QTest::newRow("code before, label") << "余额 USD 12" << QStringList{"余额|12|USD"};
    QTest::newRow("code stuck") << "RMB88.00" << QStringList{"|88|RMB"};
    QTest::newRow("code stuck, two decimals") << "SGD4.90" << QStringList{"|4.9|SGD"};
    QTest::newRow("two-letter code stuck") << "RM50" << QStringList{"|50|RM"};
    // US$ and HK$ stay whole as units, whether stuck to the figure or spaced from it.
    QTest::newRow("dollar with its country") << "US$12.50 HK$ 100" << QStringList{"|12.5|US$", "|100|HK$"};
    // A currency code counts only when it is not the tail of a longer word, so FORM50 yields
    // nothing.
    QTest::newRow("a code inside a word is none") << "FORM50" << QStringList{};
    // A unit between two numbers goes with the one after it: USD binds to 9 and leaves 8 bare.
    QTest::newRow("a symbol before the next number is its")
        << "37 ¥12.50 8 USD 9" << QStringList{"|37|", "|12.5|¥", "|8|", "|9|USD"};

    // Separators by evidence.
    QTest::newRow("dot thousands, decimal comma") << "1.234,56" << QStringList{"|1234.56|"};
    // A space groups thousands here, backed by a decimal comma or a currency before the figure,
    // unlike the lone 1 234 in an earlier row.
    QTest::newRow("space thousands, decimal comma") << "1 234,56" << QStringList{"|1234.56|"};
    QTest::newRow("space thousands after a currency") << "€ 1 234" << QStringList{"|1234|€"};
    // A figure may begin at its point: $.75 is 0.75.
    QTest::newRow("dollar, point first") << "$.75" << QStringList{"|0.75|$"};
    // A thousands group starts with one to three digits, so after 1234 the point is decimal.
    QTest::newRow("point before three digits after four is decimal")
        << "1234.567" << QStringList{"|1234.567|"};
    // A comma after a lone zero cannot group thousands, so 0,125 is 0.125.
    QTest::newRow("comma after a zero is decimal") << "0,125" << QStringList{"|0.125|"};
    // Several points, each before three digits, group thousands; a single one, as in a row below,
    // reads as decimal.
    QTest::newRow("dot thousands, several") << "1.234.567" << QStringList{"|1234567|"};
    // Indian grouping, with two digits between commas after the first group, is accepted:
    // ₹1,23,45,678.50 is 12345678.5.
    QTest::newRow("lakhs and crores")
        << "₹1,23,45,678.50 ₹12,34,567" << QStringList{"|12345678.5|₹", "|1234567|₹"};
    // Two digits after a lakh-style group end as decimals: 12,34 becomes 12.34 and the trailing 5
    // stands alone.
    QTest::newRow("two digits after lakhs are decimals") << "12,34,5" << QStringList{"|12.34|", "|5|"};
    QTest::newRow("lone point before three digits: decimal") << "1.234" << QStringList{"|1.234|"};
    // A decimal comma elsewhere in the text makes a lone point before three digits group
    // thousands, so 1.234 becomes 1234.
    QTest::newRow("neighbours with a decimal comma: the point separates thousands")
        << "小计 1.234 €\n合计 10.234,56 €" << QStringList{"小计|1234|€", "合计|10234.56|€"};
    // In the same way, a decimal comma in a neighbour turns 1,234 into 1.234.
    QTest::newRow("neighbours with a decimal comma: the comma is decimal")
        << "点击 1,234\n单价 12,50" << QStringList{"点击|1.234|", "单价|12.5|"};
    // A point-decimal neighbour and a comma-decimal neighbour cancel out, and each figure is read
    // as it would be alone.
    QTest::newRow("neighbours disagree: as without them")
        << "1.234\n1,5\n2.5" << QStringList{"|1.234|", "|1.5|", "|2.5|"};

    // Dates, times and numbers of things, written as such, stay out.
    QTest::newRow("full date with dashes") << "2026-12-14" << QStringList{};
    QTest::newRow("full date with points") << "2026.12.14" << QStringList{};
    QTest::newRow("day first") << "14.12.2026" << QStringList{};
    QTest::newRow("month and day") << "12/14" << QStringList{};
    QTest::newRow("clock, short") << "04:12" << QStringList{};
    QTest::newRow("year and month with their words") << "2026年12月" << QStringList{};
    QTest::newRow("long order number") << "订单号 2026121404120001" << QStringList{};
    // A label naming an order number or a date discards the figure after it.
    QTest::newRow("label says order number") << "订单号：20261214" << QStringList{};
    QTest::newRow("label says date") << "日期 20261214" << QStringList{};
    QTest::newRow("label says Date") << "Date: 20261214" << QStringList{};
    // Only whole label words count, so Last update keeps its 5.
    QTest::newRow("a word ending in date says nothing") << "Last update: 5" << QStringList{"Last update|5|"};
    // A currency unit outweighs a time-like label.
    QTest::newRow("a unit makes it an amount though the label says time")
        << "时间 ¥1234" << QStringList{"时间|1234|¥"};
}

// The same amount in ten separator styles, including non-breaking, thin and narrow spaces and two
// kinds of apostrophe. Each text also serves as its row's tag.
void TestFigures::readsEachSeparatorStyleAlike_data()
{
    QTest::addColumn<QString>("text");
    for (const char* text :
         {"1,234,567.89", "1.234.567,89", "1 234 567,89", "1\u00a0234\u00a0567,89", "1\u2009234\u2009567.89",
          "1\u202f234\u202f567,89", "1'234'567.89", "1\u2019234\u2019567.89", "1234567.89", "1234567,89"})
        QTest::newRow(text) << QString::fromUtf8(text);
}

void TestFigures::readsEachSeparatorStyleAlike()
{
    QFETCH(QString, text);
    // A label before and a euro sign after wrap each style, so every row must read the one figure
    // 1234567.89 in euros.
    QCOMPARE(describedFigures(readFigures("收入 " + text + " €")), QStringList{"收入|1234567.89|€"});
}

// Checks what a figure keeps besides its label and value: a currency code, empty when the symbol
// fits several currencies, and the exact slice of text it came from.
void TestFigures::keepsTheCurrencyAndTheTextReadFrom_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("source");

    // ¥ alone gives no code, and the source leaves out the label.
    QTest::newRow("yen names no one currency") << "今日收入 ¥1234.56"
                                               << ""
                                               << "¥1234.56";
    // 元 after the figure settles the code as CNY, and the source spans the whole of ¥12.3万元.
    QTest::newRow("yuan after the yen") << "本月 ¥12.3万元"
                                        << "CNY"
                                        << "¥12.3万元";
    // The source keeps full-width characters as they were shown.
    QTest::newRow("full-width, as shown") << "收入 ＄９９"
                                          << ""
                                          << "＄９９";
    QTest::newRow("euro after") << "35,70 €"
                                << "EUR"
                                << "35,70 €";
    // RMB, like 人民币 in a later row, maps to CNY.
    QTest::newRow("code for the yuan") << "RMB88.00"
                                       << "CNY"
                                       << "RMB88.00";
    QTest::newRow("ringgit") << "RM50"
                             << "MYR"
                             << "RM50";
    QTest::newRow("dollar with its country") << "HK$ 100"
                                             << "HKD"
                                             << "HK$ 100";
    QTest::newRow("name") << "1,234.56 人民币"
                          << "CNY"
                          << "1,234.56 人民币";
    // The parentheses that made the value negative belong to the source.
    QTest::newRow("parentheses") << "亏损 (¥12.00)"
                                 << ""
                                 << "(¥12.00)";
}

void TestFigures::keepsTheCurrencyAndTheTextReadFrom()
{
    QFETCH(QString, text);
    QFETCH(QString, currency);
    QFETCH(QString, source);
    const QList<Figure> read = readFigures(text);
    // Each row's text holds exactly one figure.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].currency, currency);
    QCOMPARE(read[0].source, source);
}

// Besides matching the expected list, every value read must be finite, so over-long digits or
// stacked magnitudes can never yield inf or NaN.
void TestFigures::parsesTheFiguresOfAText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, figures);
    const QList<Figure> read = readFigures(text);
    QCOMPARE(describedFigures(read), figures);
    for (const Figure& figure : read)
        QVERIFY(std::isfinite(figure.value));
}

// Figures read from a page must be written back with the decimals the page showed, using comma
// thousands and point decimals. Figures built directly get as many decimals as the value needs.
void TestFigures::writesFiguresWithTheDecimalsThePageShowed_data()
{
    QTest::addColumn<Figure>("figure");
    QTest::addColumn<QString>("written");

    // value(0) gives a default Figure when the text yields none.
    const auto shown = [](const char* text) { return readFigures(QString::fromUtf8(text)).value(0); };
    QTest::newRow("page: whole amount") << shown("今日收入 ¥4,938") << "今日收入 ¥4,938";
    QTest::newRow("page: amount with zero cents") << shown("今日收入 ¥4,938.00") << "今日收入 ¥4,938.00";
    QTest::newRow("page: amount with cents") << shown("昨日收入 ¥3,703.50") << "昨日收入 ¥3,703.50";
    QTest::newRow("page: amount with one decimal") << shown("¥1,000.5") << "¥1,000.5";
    // The decimal comma comes back as a point, with a comma added for thousands: 1234,5 is written
    // as 1,234.5.
    QTest::newRow("page: yuan after, decimal comma") << shown("收入 1234,5元") << "收入 1,234.5元";
    // The minus moves after the currency symbol.
    QTest::newRow("page: negative, sign before the symbol") << shown("退款 -¥12.50") << "退款 ¥-12.50";
    QTest::newRow("page: percent with a zero") << shown("环比 -3.20%") << "环比 -3.20%";
    // A count gains a thousands comma: 1024 becomes 1,024.
    QTest::newRow("page: count") << shown("今日点击 1024") << "今日点击 1,024";
    QTest::newRow("page: small amount") << shown("$0.05") << "$0.05";
    QTest::newRow("page: wan, yuan") << shown("本月收入 12.3万元") << "本月收入 12.3万元";
    // The magnitude and the trailing zero come back as shown: 1.20w, not 12000.
    QTest::newRow("page: w") << shown("1.20w") << "1.20w";
    // The space before 亿 is dropped.
    QTest::newRow("page: yi, yen") << shown("¥1.5 亿") << "¥1.5亿";
    QTest::newRow("page: symbol after") << shown("35,70 €") << "35.70 €";
    QTest::newRow("page: code after") << shown("249,00 EUR") << "249.00 EUR";
    // A code stuck before the figure is written with a space; a name after the figure, as in the
    // next row, is written without one.
    QTest::newRow("page: code before, stuck") << shown("RMB88.00") << "RMB 88.00";
    QTest::newRow("page: name after") << shown("1234.56 人民币") << "1,234.56人民币";
    QTest::newRow("page: dollar with its country") << shown("US$12.50") << "US$12.50";
    // Accounting parentheses come back as a plain minus.
    QTest::newRow("page: accounting parentheses") << shown("(¥12.00)") << "¥-12.00";
    // Figures kept before their decimals were: as many as the value needs, money with cents showing both.
    QTest::newRow("kept: amount with cents")
        << Figure{QStringLiteral("今日收入"), 1362.5, QStringLiteral("¥")} << "今日收入 ¥1,362.50";
    QTest::newRow("kept: whole amount") << Figure{QString(), 4938, QStringLiteral("¥")} << "¥4,938";
    // Without a currency, 1000.5 keeps its single decimal, while 1362.5 with ¥ above is padded to
    // 1,362.50.
    QTest::newRow("kept: count with a decimal") << Figure{QString(), 1000.5, QString()} << "1,000.5";
    QTest::newRow("kept: percent") << Figure{QString(), 12.5, QStringLiteral("%")} << "12.5%";
    // 元 is money, yet a value needing four decimals keeps all four rather than being cut to cents.
    QTest::newRow("kept: yuan, four decimals")
        << Figure{QString(), 1234.5678, QStringLiteral("元")} << "1,234.5678元";
}

void TestFigures::writesFiguresWithTheDecimalsThePageShowed()
{
    QFETCH(Figure, figure);
    QFETCH(QString, written);
    QCOMPARE(labelledFigure(figure), written);
}

// Each row gives the user's chosen keys, the current capture's text and the text of the newest
// capture that showed money. Tracking prefers the choice, then the money shown now, then the money
// shown last, then every figure.
void TestFigures::tracksTheChoiceElseTheMoneyElseTheMoneyLastShown_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("text");
    // What the newest capture that showed money showed.
    QTest::addColumn<QString>("moneyShownLast");
    QTest::addColumn<QStringList>("tracked");

    const QString dashboard = QStringLiteral("今日收入 ¥5 今日点击 8 本月收入 ¥9");
    // The keys of the two ¥ figures on the dashboard. The count 今日点击 has an empty unit between its
    // colons.
    const QStringList money = {"1:¥:今日收入", "1:¥:本月收入"};
    QTest::newRow("the user's choice")
        << QStringList{"1::今日点击"} << dashboard << dashboard << QStringList{"1::今日点击"};
    QTest::newRow("the choice, though the page does not show it")
        << QStringList{"1::今日点击"} << "系统维护中" << QString() << QStringList{"1::今日点击"};
    QTest::newRow("the money figures") << QStringList() << dashboard << QString() << money;
    // Money on the current page wins, so 本月收入 from the older capture drops out.
    QTest::newRow("the money shown now, not the money shown last")
        << QStringList() << "今日收入 ¥5 今日点击 8" << dashboard << QStringList{"1:¥:今日收入"};
    // The current page shows only a count, so the money from the last capture that showed money is
    // tracked instead.
    QTest::newRow("money lost: the money shown last, not the count")
        << QStringList() << "请登录 验证码 4821" << dashboard << money;
    // When no money was ever shown, every figure is tracked, percentages included.
    QTest::newRow("no money ever: every figure")
        << QStringList() << "今日点击 875 展示 12 转化率 3.5%" << QString()
        << QStringList{"1::今日点击", "1::展示", "1:%:转化率"};
    // The leading number counts occurrences of a label, which keeps repeated labels apart.
    QTest::newRow("the same label twice")
        << QStringList() << "收入 ¥1 收入 ¥2" << QString() << QStringList{"1:¥:收入", "2:¥:收入"};
    QTest::newRow("nothing shown, nothing remembered")
        << QStringList() << "暂无收入" << QString() << QStringList();
}

void TestFigures::tracksTheChoiceElseTheMoneyElseTheMoneyLastShown()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, text);
    QFETCH(QString, moneyShownLast);
    QFETCH(QStringList, tracked);
    // RecentFigures pairs the figures read now with those read from the last capture that showed
    // money.
    QCOMPARE(trackedKeys(chosen, RecentFigures{readFigures(text), readFigures(moneyShownLast)}), tracked);
}

// Captures are texts in time order. Each row checks the charted keys, the keys offered for
// choosing, the note, which captures each chart's points come from, and the values of the first
// chart.
void TestFigures::chartsEachTrackedFigureThroughTheCapturesShowingIt_data()
{
    QTest::addColumn<QStringList>("captures");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("charted");
    QTest::addColumn<QStringList>("offered");
    // For each chart, the captures its points stand for; for the first, the values drawn.
    QTest::addColumn<QList<QList<int>>>("pointCaptures");
    QTest::addColumn<QList<double>>("firstValues");
    QTest::addColumn<QString>("note");

    // A capture the history could not read is written "-".
    const QString income = QStringLiteral("1:¥:今日收入"), month = QStringLiteral("1:¥:本月收入"),
                  clicks = QStringLiteral("1::今日点击");
    // With no choice, the latest capture shows only 今日收入 as money, so only it is charted, though
    // 本月收入 is offered. Its points skip the unread capture and come from captures 0, 1 and 3, with
    // values 5, 6 and 7.
    QTest::newRow("one figure, wherever the page puts it")
        << QStringList{"今日收入 ¥5", "本月收入 ¥9 今日收入 ¥6", "-", "今日收入 ¥7"} << QStringList()
        << QStringList{income} << QStringList{income, month} << QList<QList<int>>{{0, 1, 3}}
        << QList<double>{5, 6, 7} << QString();
    // The latest capture shows only a count, so the money shown last, 今日收入 in capture 0, is
    // charted alone.
    QTest::newRow("the money shown last, though the latest shows none")
        << QStringList{"今日收入 ¥5 今日点击 7", "今日点击 8"} << QStringList() << QStringList{income}
        << QStringList{income, clicks} << QList<QList<int>>{{0}} << QList<double>{5} << QString();
    // A chosen key that is never shown still gets a chart, with an empty point list, and is still
    // offered.
    QTest::newRow("the user's choice, one of them not in the range")
        << QStringList{"今日收入 ¥5 今日点击 7", "今日收入 ¥6 今日点击 9"}
        << QStringList{clicks, "1::展示"} << QStringList{clicks, "1::展示"}
        << QStringList{income, clicks, "1::展示"} << QList<QList<int>>{{0, 1}, {}} << QList<double>{7, 9}
        << QString();
    // Twenty channels, A to T, with amounts 100 to 119, all on one capture.
    QStringList channels;
    QStringList channelKeys;
    for (char c = 'A'; c < 'A' + 20; ++c) {
        channels << QStringLiteral("渠道%1 ¥%2").arg(QChar(c)).arg(100 + c - 'A');
        channelKeys << QStringLiteral("1:¥:渠道%1").arg(QChar(c));
    }
    // All twenty are tracked and offered, but only the first MaxChartedFigures are charted, each
    // with one point at capture 0, and the note says so. The first chart's value is channel A's
    // 100.
    QTest::newRow("twenty tracked, eight charted")
        << QStringList{channels.join(' ')} << QStringList() << channelKeys.mid(0, MaxChartedFigures)
        << channelKeys << QList<QList<int>>(MaxChartedFigures, {0}) << QList<double>{100} << "跟踪了 20 个数字，图上画出前 8 个。";
    // Captures exist but none yields a figure: one is unread and one has no digits.
    QTest::newRow("nothing read") << QStringList{"-", "暂无收入"} << QStringList() << QStringList()
                                  << QStringList() << QList<QList<int>>() << QList<double>()
                                  << "这段时间的截图上没有读到数字。";
    // With no captures at all, the note differs from the one for the nothing-read case.
    QTest::newRow("no captures") << QStringList() << QStringList() << QStringList() << QStringList()
                                 << QList<QList<int>>() << QList<double>() << "这段时间没有截图。";
}

void TestFigures::chartsEachTrackedFigureThroughTheCapturesShowingIt()
{
    QFETCH(QStringList, captures);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, charted);
    QFETCH(QStringList, offered);
    QFETCH(QList<QList<int>>, pointCaptures);
    QFETCH(QList<double>, firstValues);
    QFETCH(QString, note);
    // Rows start at a fixed local time and follow one minute apart. Ids begin at 1, while lineRows
    // index the vector from 0.
    const qint64 start = QDateTime(QDate(2026, 12, 13), QTime(9, 0)).toMSecsSinceEpoch();
    QVector<CaptureRow> rows;
    for (const QString& text : captures) {
        CaptureRow row;
        row.id = rows.size() + 1;
        row.msecs = start + 60000 * rows.size();
        // An unread row keeps no figures.
        row.read = text != "-";
        if (row.read)
            row.figures = readFigures(text);
        rows.append(row);
    }

    FigureSeries series;
    // setRows takes the rows and the chosen keys together, and every query below reads what it
    // computed.
    series.setRows(rows, chosen);

    QCOMPARE(series.chartedKeys(), charted);
    QCOMPARE(series.offeredKeys(), offered);
    QCOMPARE(series.note(), note);
    QList<QList<int>> drawnCaptures;
    QList<double> drawnValues;
    for (int chart = 0; chart < charted.size(); ++chart) {
        // Charts are asked for only up to the charted count.
        const DrawnChart drawn = series.chart(chart);
        QList<int> shown;
        for (int i = 0; i < drawn.line.size(); ++i) {
            shown << drawn.lineRows[i];
            // Each point lies at the time of the capture it stands for.
            QCOMPARE(drawn.line[i].x(), double(rows[drawn.lineRows[i]].msecs));
            // Values are collected for the first chart only, to match firstValues.
            if (chart == 0)
                drawnValues << drawn.line[i].y();
        }
        drawnCaptures << shown;
    }
    QCOMPARE(drawnCaptures, pointCaptures);
    QCOMPARE(drawnValues, firstValues);
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestFigures)
#include "test_figures.moc"
