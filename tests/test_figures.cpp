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
    void writesFiguresWithTheDecimalsThePageShowed_data();
    void writesFiguresWithTheDecimalsThePageShowed();
    void tracksTheChoiceElseTheMoneyElseTheMoneyLastShown_data();
    void tracksTheChoiceElseTheMoneyElseTheMoneyLastShown();
    void chartsEachTrackedFigureThroughTheCapturesShowingIt_data();
    void chartsEachTrackedFigureThroughTheCapturesShowingIt();
};

void TestFigures::parsesTheFiguresOfAText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("figures");

    QTest::newRow("no figures") << "暂无收入" << QStringList{};
    QTest::newRow("integer") << "1234" << QStringList{"|1234|"};
    QTest::newRow("decimal point") << "0.05" << QStringList{"|0.05|"};
    QTest::newRow("yen, thousands and decimals") << "¥1,234.56" << QStringList{"|1234.56|¥"};
    QTest::newRow("full-width yen") << "￥88.50" << QStringList{"|88.5|¥"};
    QTest::newRow("yuan after the figure") << "今日收入：1,234.5元" << QStringList{"今日收入|1234.5|元"};
    QTest::newRow("dollar") << "$12" << QStringList{"|12|$"};
    QTest::newRow("euro, thin spaces") << "€1\u2009234\u2009567" << QStringList{"|1234567|€"};
    QTest::newRow("pound, apostrophes") << "£1'234'567.8" << QStringList{"|1234567.8|£"};
    QTest::newRow("minus before the currency") << "-¥3.20" << QStringList{"|-3.2|¥"};
    QTest::newRow("minus after the currency") << "¥-3.20" << QStringList{"|-3.2|¥"};
    QTest::newRow("currency, space, figure after a minus") << "-$ 7" << QStringList{"|-7|$"};
    QTest::newRow("plus") << "+15" << QStringList{"|15|"};
    QTest::newRow("typographic minus") << "\u22125" << QStringList{"|-5|"};
    QTest::newRow("percent stays with its number") << "-3.2%" << QStringList{"|-3.2|%"};
    QTest::newRow("full-width percent, label after") << "12.5％ 昨日" << QStringList{"昨日|12.5|%"};
    QTest::newRow("comma before three digits separates thousands") << "1,234" << QStringList{"|1234|"};
    QTest::newRow("several thousands") << "1,234,567" << QStringList{"|1234567|"};
    QTest::newRow("comma before one digit is decimal") << "1,5" << QStringList{"|1.5|"};
    QTest::newRow("comma before two digits is decimal") << "12,34" << QStringList{"|12.34|"};
    QTest::newRow("comma before four digits is decimal") << "1,2345" << QStringList{"|1.2345|"};
    QTest::newRow("thousands, then a decimal comma") << "1,234,5" << QStringList{"|1234.5|"};
    QTest::newRow("apostrophe before two digits ends the figure") << "1'23" << QStringList{"|1|", "|23|"};
    QTest::newRow("space is no separator") << "1 234" << QStringList{"|1|", "|234|"};
    QTest::newRow("second point ends the figure") << "1.2.3" << QStringList{"|1.2|", "|3|"};
    QTest::newRow("several figures in reading order")
        << "今日 ¥1,234.56\n昨日 ¥987.00\n环比 +25.1%"
        << QStringList{"今日|1234.56|¥", "昨日|987|¥", "环比|25.1|%"};

    // Labels on one line.
    QTest::newRow("label, space, currency, figure")
        << "今日收入 ¥ 1,495.25 本月收入 ¥ 45,939.65 今日点击 875"
        << QStringList{"今日收入|1495.25|¥", "本月收入|45939.65|¥", "今日点击|875|"};
    QTest::newRow("labels after their figures")
        << "1,234 点击 56 展示" << QStringList{"点击|1234|", "展示|56|"};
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
    QTest::newRow("order number") << "订单 A1234 金额 ¥20" << QStringList{"金额|20|¥"};
    QTest::newRow("code with a dash") << "SN-2031" << QStringList{};
    QTest::newRow("unit glued to letters") << "12px" << QStringList{};
    QTest::newRow("400 digits") << "余额 " + QString(400, '9') << QStringList{};
    QTest::newRow("16 significant digits") << "1234567890123456" << QStringList{};
    QTest::newRow("15 significant digits") << "123456789012345" << QStringList{"|123456789012345|"};
    QTest::newRow("zeros are not significant") << "0.000000000000000001" << QStringList{"|1e-18|"};
}

void TestFigures::parsesTheFiguresOfAText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, figures);
    const QList<Figure> read = readFigures(text);
    QCOMPARE(describedFigures(read), figures);
    for (const Figure& figure : read)
        QVERIFY(std::isfinite(figure.value));
}

void TestFigures::writesFiguresWithTheDecimalsThePageShowed_data()
{
    QTest::addColumn<Figure>("figure");
    QTest::addColumn<QString>("written");

    const auto shown = [](const char* text) { return readFigures(QString::fromUtf8(text)).value(0); };
    QTest::newRow("page: whole amount") << shown("今日收入 ¥4,938") << "今日收入 ¥4,938";
    QTest::newRow("page: amount with zero cents") << shown("今日收入 ¥4,938.00") << "今日收入 ¥4,938.00";
    QTest::newRow("page: amount with cents") << shown("昨日收入 ¥3,703.50") << "昨日收入 ¥3,703.50";
    QTest::newRow("page: amount with one decimal") << shown("¥1,000.5") << "¥1,000.5";
    QTest::newRow("page: yuan after, decimal comma") << shown("收入 1234,5元") << "收入 1,234.5元";
    QTest::newRow("page: negative, sign before the symbol") << shown("退款 -¥12.50") << "退款 ¥-12.50";
    QTest::newRow("page: percent with a zero") << shown("环比 -3.20%") << "环比 -3.20%";
    QTest::newRow("page: count") << shown("今日点击 1024") << "今日点击 1,024";
    QTest::newRow("page: small amount") << shown("$0.05") << "$0.05";
    // Figures kept before their decimals were: as many as the value needs, money with cents showing both.
    QTest::newRow("kept: amount with cents")
        << Figure{QStringLiteral("今日收入"), 1362.5, QStringLiteral("¥")} << "今日收入 ¥1,362.50";
    QTest::newRow("kept: whole amount") << Figure{QString(), 4938, QStringLiteral("¥")} << "¥4,938";
    QTest::newRow("kept: count with a decimal") << Figure{QString(), 1000.5, QString()} << "1,000.5";
    QTest::newRow("kept: percent") << Figure{QString(), 12.5, QStringLiteral("%")} << "12.5%";
    QTest::newRow("kept: yuan, four decimals")
        << Figure{QString(), 1234.5678, QStringLiteral("元")} << "1,234.5678元";
}

void TestFigures::writesFiguresWithTheDecimalsThePageShowed()
{
    QFETCH(Figure, figure);
    QFETCH(QString, written);
    QCOMPARE(labelledFigure(figure), written);
}

void TestFigures::tracksTheChoiceElseTheMoneyElseTheMoneyLastShown_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rememberedMoney");
    QTest::addColumn<QStringList>("tracked");

    const QString dashboard = QStringLiteral("今日收入 ¥5 今日点击 8 本月收入 ¥9");
    const QStringList money = {"1:¥:今日收入", "1:¥:本月收入"};
    QTest::newRow("the user's choice") << QStringList{"1::今日点击"} << dashboard << money
                                       << QStringList{"1::今日点击"};
    QTest::newRow("the choice, though the page does not show it")
        << QStringList{"1::今日点击"} << "系统维护中" << QStringList() << QStringList{"1::今日点击"};
    QTest::newRow("the money figures") << QStringList() << dashboard << QStringList() << money;
    QTest::newRow("the money shown now, not the money shown last")
        << QStringList() << "今日收入 ¥5 今日点击 8" << money << QStringList{"1:¥:今日收入"};
    QTest::newRow("money lost: the money shown last, not the count")
        << QStringList() << "请登录 验证码 4821" << money << money;
    QTest::newRow("no money ever: every figure")
        << QStringList() << "今日点击 875 展示 12 转化率 3.5%" << QStringList()
        << QStringList{"1::今日点击", "1::展示", "1:%:转化率"};
    QTest::newRow("the same label twice") << QStringList() << "收入 ¥1 收入 ¥2" << QStringList()
                                          << QStringList{"1:¥:收入", "2:¥:收入"};
    QTest::newRow("nothing shown, nothing remembered") << QStringList() << "暂无收入" << QStringList()
                                                       << QStringList();
}

void TestFigures::tracksTheChoiceElseTheMoneyElseTheMoneyLastShown()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, text);
    QFETCH(QStringList, rememberedMoney);
    QFETCH(QStringList, tracked);
    QCOMPARE(trackedKeys(chosen, readFigures(text), rememberedMoney), tracked);
}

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
    QTest::newRow("one figure, wherever the page puts it")
        << QStringList{"今日收入 ¥5", "本月收入 ¥9 今日收入 ¥6", "-", "今日收入 ¥7"} << QStringList()
        << QStringList{income} << QStringList{income, month} << QList<QList<int>>{{0, 1, 3}}
        << QList<double>{5, 6, 7} << QString();
    QTest::newRow("the money shown last, though the latest shows none")
        << QStringList{"今日收入 ¥5 今日点击 7", "今日点击 8"} << QStringList() << QStringList{income}
        << QStringList{income, clicks} << QList<QList<int>>{{0}} << QList<double>{5} << QString();
    QTest::newRow("the user's choice, one of them not in the range")
        << QStringList{"今日收入 ¥5 今日点击 7", "今日收入 ¥6 今日点击 9"}
        << QStringList{clicks, "1::展示"} << QStringList{clicks, "1::展示"}
        << QStringList{income, clicks, "1::展示"} << QList<QList<int>>{{0, 1}, {}} << QList<double>{7, 9}
        << QString();
    QStringList channels;
    QStringList channelKeys;
    for (char c = 'A'; c < 'A' + 20; ++c) {
        channels << QStringLiteral("渠道%1 ¥%2").arg(QChar(c)).arg(100 + c - 'A');
        channelKeys << QStringLiteral("1:¥:渠道%1").arg(QChar(c));
    }
    QTest::newRow("twenty tracked, eight charted")
        << QStringList{channels.join(' ')} << QStringList() << channelKeys.mid(0, MaxChartedFigures)
        << channelKeys << QList<QList<int>>(MaxChartedFigures, {0}) << QList<double>{100} << "跟踪了 20 个数字，图上画出前 8 个。";
    QTest::newRow("nothing read") << QStringList{"-", "暂无收入"} << QStringList() << QStringList()
                                  << QStringList() << QList<QList<int>>() << QList<double>()
                                  << "这段时间的截图上没有读到数字。";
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
    const qint64 start = QDateTime(QDate(2026, 12, 13), QTime(9, 0)).toMSecsSinceEpoch();
    QVector<CaptureRow> rows;
    for (const QString& text : captures) {
        CaptureRow row;
        row.id = rows.size() + 1;
        row.msecs = start + 60000 * rows.size();
        row.read = text != "-";
        if (row.read)
            row.figures = readFigures(text);
        rows.append(row);
    }

    FigureSeries series;
    series.setRows(rows, chosen);

    QCOMPARE(series.chartedKeys(), charted);
    QCOMPARE(series.offeredKeys(), offered);
    QCOMPARE(series.note(), note);
    QList<QList<int>> drawnCaptures;
    QList<double> drawnValues;
    for (int chart = 0; chart < charted.size(); ++chart) {
        const DrawnChart drawn = series.chart(chart);
        QList<int> shown;
        for (int i = 0; i < drawn.line.size(); ++i) {
            shown << drawn.lineRows[i];
            // Each point lies at the time of the capture it stands for.
            QCOMPARE(drawn.line[i].x(), double(rows[drawn.lineRows[i]].msecs));
            if (chart == 0)
                drawnValues << drawn.line[i].y();
        }
        drawnCaptures << shown;
    }
    QCOMPARE(drawnCaptures, pointCaptures);
    QCOMPARE(drawnValues, firstValues);
}

QTEST_APPLESS_MAIN(TestFigures)
#include "test_figures.moc"
