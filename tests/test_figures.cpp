#include "history/Figures.h"
#include "history/HistoryStore.h"

#include <QTest>

using namespace korvane;

using Figures = QList<double>;

class TestFigures : public QObject
{
    Q_OBJECT
private slots:
    void parsesTheFiguresOfAText_data();
    void parsesTheFiguresOfAText();
    void alertsUnlessReadFiguresStayedTheSame_data();
    void alertsUnlessReadFiguresStayedTheSame();
};

void TestFigures::parsesTheFiguresOfAText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Figures>("figures");

    QTest::newRow("no figures") << "暂无收入" << Figures{};
    QTest::newRow("integer") << "1234" << Figures{1234};
    QTest::newRow("decimal point") << "0.05" << Figures{0.05};
    QTest::newRow("yen, thousands and decimals") << "¥1,234.56" << Figures{1234.56};
    QTest::newRow("full-width yen") << "￥88.50" << Figures{88.5};
    QTest::newRow("yuan after the figure") << "今日收入：1,234.5元" << Figures{1234.5};
    QTest::newRow("dollar") << "$12" << Figures{12};
    QTest::newRow("euro, thin spaces") << "€1\u2009234\u2009567" << Figures{1234567};
    QTest::newRow("pound, apostrophes") << "£1'234'567.8" << Figures{1234567.8};
    QTest::newRow("minus before the currency") << "-¥3.20" << Figures{-3.2};
    QTest::newRow("minus after the currency") << "¥-3.20" << Figures{-3.2};
    QTest::newRow("currency, space, figure after a minus") << "-$ 7" << Figures{-7};
    QTest::newRow("plus") << "+15" << Figures{15};
    QTest::newRow("typographic minus") << "\u22125" << Figures{-5};
    QTest::newRow("percent stays with its number") << "-3.2%" << Figures{-3.2};
    QTest::newRow("full-width percent") << "12.5％ 昨日" << Figures{12.5};
    QTest::newRow("comma before three digits separates thousands") << "1,234" << Figures{1234};
    QTest::newRow("several thousands") << "1,234,567" << Figures{1234567};
    QTest::newRow("comma before one digit is decimal") << "1,5" << Figures{1.5};
    QTest::newRow("comma before two digits is decimal") << "12,34" << Figures{12.34};
    QTest::newRow("comma before four digits is decimal") << "1,2345" << Figures{1.2345};
    QTest::newRow("thousands, then a decimal comma") << "1,234,5" << Figures{1234.5};
    QTest::newRow("apostrophe before two digits ends the figure") << "1'23" << Figures{1, 23};
    QTest::newRow("space is no separator") << "1 234" << Figures{1, 234};
    QTest::newRow("second point ends the figure") << "1.2.3" << Figures{1.2, 3};
    QTest::newRow("dashes of a date are no signs") << "2021-03-05" << Figures{2021, 3, 5};
    QTest::newRow("dash after a letter is no sign") << "A-1" << Figures{1};
    QTest::newRow("several figures in reading order")
        << "今日 ¥1,234.56\n昨日 ¥987.00\n环比 +25.1%" << Figures{1234.56, 987, 25.1};
}

void TestFigures::parsesTheFiguresOfAText()
{
    QFETCH(QString, text);
    QFETCH(Figures, figures);
    QCOMPARE(parseFigures(text), figures);
}

void TestFigures::alertsUnlessReadFiguresStayedTheSame_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<Figures>("figures");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("onlyOnChange");
    QTest::addColumn<bool>("alerts");

    QTest::newRow("option off, unchanged") << true << Figures{1} << false << false << true;
    QTest::newRow("option off, unreadable") << false << Figures{} << false << false << true;
    QTest::newRow("option on, unchanged") << true << Figures{1} << false << true << false;
    QTest::newRow("option on, changed") << true << Figures{2} << true << true << true;
    QTest::newRow("option on, unreadable") << false << Figures{} << false << true << true;
    QTest::newRow("option on, no figures on the page") << true << Figures{} << false << true << true;
}

void TestFigures::alertsUnlessReadFiguresStayedTheSame()
{
    QFETCH(bool, read);
    QFETCH(Figures, figures);
    QFETCH(bool, changed);
    QFETCH(bool, onlyOnChange);
    QFETCH(bool, alerts);
    RecordedCapture capture;
    if (read)
        capture.figures = figures;
    capture.changed = changed;
    QCOMPARE(captureAlerts(capture, onlyOnChange), alerts);
}

QTEST_APPLESS_MAIN(TestFigures)
#include "test_figures.moc"
