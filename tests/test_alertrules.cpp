// The conditions a capture alerts on, without a display: thresholds that fire once a crossing and re-arm,
// rises, falls and changes by a percentage against the previous capture, the stall that fires once and
// re-arms when the figure moves, hours of the day, and alerts/rules read as input from outside.

#include "core/AlertRules.h"
#include "core/DayPace.h"
#include "core/DayReport.h"
#include "core/Figures.h"
#include "core/Handlers.h"

#include <QTest>
#include <QTimeZone>

using namespace korvane;

namespace {

const QString Page = QStringLiteral("https://earnings.example/today");

// Captures written "HH:mm text": the text as the page shows it, "/" between its lines; a time earlier than
// the one before is on the next day, unless written "<HH:mm": the clock was set back. "yyyy-MM-dd HH:mm
// text" is on that day.
struct Capture
{
    QDateTime at;
    QList<Figure> figures;
};

QList<Capture> capturesOf(const QStringList& written)
{
    QList<Capture> captures;
    QDate day(2026, 12, 14);
    for (QString line : written) {
        if (const QDate dated = QDate::fromString(line.section(' ', 0, 0), Qt::ISODate); dated.isValid()) {
            day = dated;
            line = line.section(' ', 1);
        } else if (!captures.isEmpty() && !line.startsWith('<') &&
                   QTime::fromString(line.left(5), "HH:mm") < captures.last().at.time()) {
            day = day.addDays(1);
        }
        const QString at = line.section(' ', 0, 0);
        const QTime time = QTime::fromString(at.startsWith('<') ? at.mid(1) : at, "HH:mm");
        captures.append({QDateTime(day, time), readFigures(linesOf(line.section(' ', 1).replace('/', '\n')))});
    }
    return captures;
}

// The history of the captures, as the judge asks it for earlier days.
ConditionJudge::EarlierCaptures historyOf(const QList<Capture>& captures)
{
    return [captures](const QString& label, const QDateTime& from, const QDateTime& to) {
        QList<FigureSample> samples;
        for (const Capture& capture : captures) {
            const auto figure = std::find_if(capture.figures.cbegin(), capture.figures.cend(),
                                             [&label](const Figure& shown) { return shown.label == label; });
            if (figure != capture.figures.cend() && capture.at >= from && capture.at < to)
                samples.append({capture.at, figure->value});
        }
        return samples;
    };
}

// JSON written with single quotes, which read more easily here.
QString json(QString text)
{
    return text.replace('\'', '"');
}

// A figure's captures in a zone that changes its clocks: "yyyy-MM-dd HH:mm value", or with the offset,
// "yyyy-MM-dd HH:mm+01 value", for a time the clocks show twice.
QList<FigureSample> samplesOf(const QStringList& written)
{
    const QTimeZone berlin("Europe/Berlin");
    QList<FigureSample> samples;
    for (const QString& line : written) {
        const QString date = line.section(' ', 0, 0);
        const QString time = line.section(' ', 1, 1);
        const QDateTime at =
            time.contains('+')
                ? QDateTime::fromString(date + 'T' + time + ":00", Qt::ISODate).toTimeZone(berlin)
                : QDateTime(QDate::fromString(date, Qt::ISODate), QTime::fromString(time, "HH:mm"), berlin);
        samples.append({at, line.section(' ', 2).toDouble()});
    }
    return samples;
}

QString ruleOn(const QString& figure, const QString& when, const QString& rest = QString())
{
    return QStringLiteral("[{'page':'%1','figure':'%2','when':'%3'%4}]").arg(Page, figure, when, rest);
}

} // namespace

class TestAlertRules : public QObject
{
    Q_OBJECT

private slots:
    void earlierDaysReadAtTheSameTime_data();
    void earlierDaysReadAtTheSameTime();
    void conditionsFireAsTheFigureMoves_data();
    void conditionsFireAsTheFigureMoves();
    void aReasonTellsWhichConditionFired_data();
    void aReasonTellsWhichConditionFired();
    void rulesAreReadAsInputFromOutside_data();
    void rulesAreReadAsInputFromOutside();
    void rulesAddedAndRemovedKeepTheRestAsWritten();
    void theReportDueIsTheLatestDayOnce_data();
    void theReportDueIsTheLatestDayOnce();
    void whatAlertsWithAndWithoutConditions_data();
    void whatAlertsWithAndWithoutConditions();
};

void TestAlertRules::earlierDaysReadAtTheSameTime_data()
{
    QTest::addColumn<QStringList>("samples");
    // "at DAY TIME", "week DAY TIME", "highest DAY TIME DAYS", "lowest DAY TIME DAYS", "final DAY"; "resets":
    // the captures that begin a new day, by their number.
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<QStringList>("answers");

    QTest::newRow("captures at irregular times, interpolated within their day")
        << QStringList{"2026-12-14 09:07 100", "2026-12-14 09:52 190", "2026-12-14 11:00 400"}
        << QStringList{"at 2026-12-14 09:37", "at 2026-12-14 09:52", "at 2026-12-14 10:26",
                       "at 2026-12-14 09:00", "at 2026-12-14 11:30", "at 2026-12-13 10:00"}
        << QStringList{"160.00", "190.00", "295.00", "none", "none", "none"};
    QTest::newRow("a reset without a capture at 00:00: never interpolated across")
        << QStringList{"2026-12-13 23:50 1200", "2026-12-14 00:10 3",    "2026-12-14 00:40 30",
                       "2026-12-14 23:55 1500", "2026-12-15 00:20 1400", "2026-12-15 00:30 61"}
        << QStringList{"at 2026-12-14 00:05", "at 2026-12-13 23:55", "at 2026-12-14 00:20",
                       "final 2026-12-13", "resets"}
        << QStringList{"none", "none", "12.00", "1200.00", "1"};
    QTest::newRow("a reset with a capture at 00:00, which opens its day")
        << QStringList{"2026-12-13 23:50 1200", "2026-12-14 00:00 0",  "2026-12-14 00:30 30",
                       "2026-12-14 23:50 1000", "2026-12-15 00:00 50", "2026-12-15 00:10 0"}
        << QStringList{"at 2026-12-14 00:15", "at 2026-12-13 23:59", "final 2026-12-13", "resets"}
        << QStringList{"15.00", "none", "1200.00", "1 4"};
    QTest::newRow("a week with a missing day")
        << QStringList{"2026-12-07 09:00 0",   "2026-12-07 11:00 20000", "2026-12-08 09:00 0",
                       "2026-12-08 11:00 200", "2026-12-09 09:00 0",     "2026-12-09 11:00 400",
                       "2026-12-10 09:00 0",   "2026-12-10 11:00 600",   "2026-12-12 09:00 0",
                       "2026-12-12 11:00 800", "2026-12-13 09:00 0",     "2026-12-13 11:00 1000",
                       "2026-12-14 09:00 0",   "2026-12-14 11:00 1200",  "2026-12-15 09:00 0",
                       "2026-12-15 11:00 9999"}
        << QStringList{"week 2026-12-15 10:00", "week 2026-12-15 08:00", "week 2026-12-08 10:00",
                       "week 2026-12-07 10:00"}
        << QStringList{"350.00", "none", "10000.00", "none"};
    QTest::newRow("records of the days before, a new high after 30 days")
        << QStringList{"2026-11-14 12:00 5000", "2026-11-15 12:00 1300", "2026-11-15 18:00 1250",
                       "2026-11-15 20:00 1280", "2026-12-01 08:00 2",    "2026-12-14 23:50 1210",
                       "2026-12-15 09:00 2000"}
        << QStringList{"highest 2026-12-15 10:00 30",
                       "highest 2026-12-15 10:00 31",
                       "highest 2026-12-15 10:00 1",
                       "lowest 2026-12-15 10:00 30",
                       "lowest 2026-12-15 10:00 1",
                       "highest 2026-11-14 13:00 30",
                       "final 2026-12-14",
                       "final 2026-12-10"}
        << QStringList{"1300.00", "5000.00", "1210.00", "2.00", "1210.00", "none", "1210.00", "none"};
    // 01:00 and 04:00 are two real hours apart: 02:00 to 03:00 is skipped, the jump stands for it.
    QTest::newRow("the day the clocks go forward")
        << QStringList{"2026-03-28 23:00 900", "2026-03-29 01:00 20", "2026-03-29 04:00 420"}
        << QStringList{"at 2026-03-29 03:00",   "at 2026-03-29 01:30", "at 2026-03-29 02:30",
                       "week 2026-03-30 03:00", "final 2026-03-28",    "resets"}
        << QStringList{"220.00", "120.00", "220.00", "220.00", "900.00", "1"};
    // 02:00 to 03:00 is shown twice: a time in it is its first showing.
    QTest::newRow("the day the clocks go back")
        << QStringList{"2026-10-25 02:00+02 100", "2026-10-25 02:00+01 200", "2026-10-25 04:00 400"}
        << QStringList{"at 2026-10-25 02:30", "at 2026-10-25 03:00", "at 2026-10-25 02:00",
                       "week 2026-10-26 02:30"}
        << QStringList{"150.00", "300.00", "100.00", "150.00"};
}

void TestAlertRules::earlierDaysReadAtTheSameTime()
{
    QFETCH(QStringList, samples);
    QFETCH(QStringList, queries);
    QFETCH(QStringList, answers);
    const QList<FigureSample> read = samplesOf(samples);
    const QTimeZone berlin("Europe/Berlin");
    QStringList answered;
    for (const QString& query : queries) {
        const QStringList words = query.split(' ');
        const QDate day = QDate::fromString(words.value(1), Qt::ISODate);
        const QDateTime at(day, QTime::fromString(words.value(2), "HH:mm"), berlin);
        std::optional<double> value;
        if (words[0] == "at")
            value = valueAtTimeOfDay(read, day, at.time());
        else if (words[0] == "week")
            value = weekAverageAt(read, at);
        else if (words[0] == "highest" || words[0] == "lowest") {
            const auto best = words[0] == "highest" ? highestOfDaysBefore : lowestOfDaysBefore;
            value = best(read, at, words[3].toInt());
            // The days before cut to their extremes tell the same records.
            QCOMPARE(best(extremesBefore(read, day), at, words[3].toInt()), value);
        } else if (words[0] == "final")
            value = finalValueOf(read, day);
        if (words[0] == "resets") {
            QStringList resets;
            for (qsizetype i = 1; i < read.size(); ++i) {
                if (isMidnightReset(read[i - 1], read[i]))
                    resets.append(QString::number(i));
            }
            answered.append(resets.join(' '));
            continue;
        }
        answered.append(value ? QString::number(*value, 'f', 2) : QStringLiteral("none"));
    }
    QCOMPARE(answered, answers);
}

void TestAlertRules::conditionsFireAsTheFigureMoves_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("captures");
    // The reasons of each capture, joined by " | "; empty for a capture that fires nothing.
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("below: once a crossing, re-armed above")
        << ruleOn("今日收入", "below", ",'value':50")
        << QStringList{"09:00 今日收入 ¥60.00", "09:10 今日收入 ¥45.00", "09:20 今日收入 ¥40.00",
                       "09:30 今日收入 ¥55.00", "09:40 今日收入 ¥37.50"}
        << QStringList{"", "今日收入 ¥45.00 低于 ¥50", "", "", "今日收入 ¥37.50 低于 ¥50"};
    QTest::newRow("above: past it from the first capture")
        << ruleOn("今日收入", "above", ",'value':1000")
        << QStringList{"09:00 今日收入 ¥1,200", "09:10 今日收入 ¥1,300", "09:20 今日收入 ¥900",
                       "09:30 今日收入 ¥1,000.01"}
        << QStringList{"今日收入 ¥1,200 高于 ¥1,000", "", "", "今日收入 ¥1,000.01 高于 ¥1,000"};
    QTest::newRow("rises and falls against the previous capture")
        << QStringLiteral("[{'page':'%1','figure':'今日收入','when':'rises'},"
                          "{'page':'%1','figure':'今日收入','when':'falls'}]")
               .arg(Page)
        << QStringList{"09:00 今日收入 ¥10.00", "09:10 今日收入 ¥12.00", "09:20 今日收入 ¥12.00",
                       "09:30 今日收入 ¥11.50"}
        << QStringList{"", "今日收入 ¥12.00 上升（此前 ¥10.00）", "", "今日收入 ¥11.50 下降（此前 ¥12.00）"};
    QTest::newRow("changes by more than a percentage, either way")
        << ruleOn("今日收入", "changesBy", ",'value':10")
        << QStringList{"09:00 今日收入 ¥100.00", "09:10 今日收入 ¥110.00", "09:20 今日收入 ¥121.50",
                       "09:30 今日收入 ¥100.00", "09:40 今日收入 ¥0.00", "09:50 今日收入 ¥5.00"}
        << QStringList{"", "", "今日收入 ¥121.50 变化超过 10%（此前 ¥110.00）",
                       "今日收入 ¥100.00 变化超过 10%（此前 ¥121.50）", "今日收入 ¥0.00 变化超过 10%（此前 ¥100.00）",
                       "今日收入 ¥5.00 变化超过 10%（此前 ¥0.00）"};
    QTest::newRow("stall: once when the time is up, re-armed by a move")
        << ruleOn("今日收入", "still", ",'value':60")
        << QStringList{"09:00 今日收入 ¥40.00", "09:30 今日收入 ¥40.00", "10:00 今日收入 ¥40.00",
                       "10:30 今日收入 ¥40.00", "10:40 今日收入 ¥41.00", "11:39 今日收入 ¥41.00",
                       "11:40 今日收入 ¥41.00"}
        << QStringList{"", "", "今日收入 已 60 分钟没有变化", "", "", "", "今日收入 已 60 分钟没有变化"};
    QTest::newRow("stall within hours: the night does not count")
        << ruleOn("今日收入", "still", ",'value':60,'hours':'08:00-23:00'")
        << QStringList{"22:00 今日收入 ¥40.00", "23:30 今日收入 ¥40.00", "08:30 今日收入 ¥40.00",
                       "09:00 今日收入 ¥40.00", "09:30 今日收入 ¥40.00"}
        << QStringList{"", "", "", "今日收入 已 60 分钟没有变化", ""};
    QTest::newRow("stall: a clock set back an hour counts from then")
        << ruleOn("今日收入", "still", ",'value':60")
        << QStringList{"10:00 今日收入 ¥40.00", "<09:00 今日收入 ¥40.00", "09:30 今日收入 ¥40.00",
                       "10:00 今日收入 ¥40.00"}
        << QStringList{"", "", "", "今日收入 已 60 分钟没有变化"};
    QTest::newRow("a rule written with the page's login")
        << QStringLiteral(
               "[{'page':'https://me:secret@earnings.example/today','figure':'今日收入','when':'below',"
               "'value':50}]")
        << QStringList{"09:00 今日收入 ¥40.00"} << QStringList{"今日收入 ¥40.00 低于 ¥50"};
    QTest::newRow("hours past midnight")
        << ruleOn("今日收入", "below", ",'value':50,'hours':'22:00-02:00'")
        << QStringList{"21:00 今日收入 ¥40.00", "23:00 今日收入 ¥40.00", "03:00 今日收入 ¥60.00",
                       "03:10 今日收入 ¥40.00", "01:00 今日收入 ¥40.00"}
        << QStringList{"", "今日收入 ¥40.00 低于 ¥50", "", "", "今日收入 ¥40.00 低于 ¥50"};
    QTest::newRow("a figure the page does not show, another page's rule")
        << QStringLiteral("[{'page':'%1','figure':'昨日收入','when':'below','value':50},"
                          "{'page':'https://other.example/','figure':'今日收入','when':'below','value':50}]")
               .arg(Page)
        << QStringList{"09:00 今日收入 ¥40.00", "09:10 今日收入 ¥30.00"} << QStringList{"", ""};
    QTest::newRow("two figures, each its own")
        << QStringLiteral("[{'page':'%1','figure':'今日收入','when':'falls'},"
                          "{'page':'%1','figure':'本月收入','when':'above','value':100}]")
               .arg(Page)
        << QStringList{"09:00 今日收入 ¥20.00/本月收入 ¥90.00", "09:10 今日收入 ¥10.00/本月收入 ¥101.00"}
        << QStringList{"", "今日收入 ¥10.00 下降（此前 ¥20.00） | 本月收入 ¥101.00 高于 ¥100"};
    QTest::newRow("a figure in 万: its value, written as the page writes it")
        << QStringLiteral("[{'page':'%1','figure':'本月收入','when':'rises'},"
                          "{'page':'%1','figure':'本月收入','when':'above','value':100000}]")
               .arg(Page)
        << QStringList{"09:00 本月收入 9.8万元", "09:10 本月收入 12.3万元"}
        << QStringList{"", "本月收入 12.3万元 上升（此前 9.8万元） | 本月收入 12.3万元 高于 100,000元"};
    QTest::newRow("midnight resets: no fall, no change, with and without a capture at 00:00")
        << QStringLiteral("[{'page':'%1','figure':'今日收入','when':'falls'},"
                          "{'page':'%1','figure':'今日收入','when':'changesBy','value':10}]")
               .arg(Page)
        << QStringList{"23:50 今日收入 ¥1,210.00", "00:10 今日收入 ¥3.00", "00:20 今日收入 ¥2.00",
                       "23:55 今日收入 ¥1,000.00", "00:00 今日收入 ¥0.00", "23:55 今日收入 ¥1,000.00",
                       "00:05 今日收入 ¥900.00"}
        << QStringList{"",
                       "",
                       "今日收入 ¥2.00 下降（此前 ¥3.00） | 今日收入 ¥2.00 变化超过 10%（此前 ¥3.00）",
                       "今日收入 ¥1,000.00 变化超过 10%（此前 ¥2.00）",
                       "",
                       "今日收入 ¥1,000.00 变化超过 10%（此前 ¥0.00）",
                       "今日收入 ¥900.00 下降（此前 ¥1,000.00）"};
    // Yesterday stood at ¥1,210.00 at 10:00, between its captures at 08:00 and 12:00.
    QTest::newRow("a day behind yesterday, then catching up")
        << ruleOn("今日收入", "vsYesterday", ",'value':-30")
        << QStringList{"08:00 今日收入 ¥200.00", "12:00 今日收入 ¥2,220.00", "23:50 今日收入 ¥3,000.00",
                       "00:10 今日收入 ¥3.00",   "08:00 今日收入 ¥150.00",   "10:00 今日收入 ¥812.40",
                       "11:00 今日收入 ¥900.00", "12:00 今日收入 ¥2,300.00", "13:00 今日收入 ¥1,500.00"}
        << QStringList{"", "", "",
                       "", "", "今日收入 ¥812.40，比昨天同一时间（¥1,210.00）低 33%",
                       "", "", "今日收入 ¥1,500.00，比昨天同一时间（¥2,285.92）低 34%"};
    QTest::newRow("ahead of a week's average, with missing days")
        << ruleOn("今日收入", "vsWeek", ",'value':50")
        << QStringList{"09:00 今日收入 ¥0.00", "11:00 今日收入 ¥200.00", "09:00 今日收入 ¥0.00",
                       "11:00 今日收入 ¥250.00", "2026-12-17 10:00 今日收入 ¥200.00"}
        << QStringList{"", "", "", "", "今日收入 ¥200.00，比近7天同一时间平均（¥112.50）高 78%"};
    QTest::newRow("a new high after 30 days, once a day")
        << ruleOn("今日收入", "newHigh", ",'days':30")
        << QStringList{"2026-11-13 12:00 今日收入 ¥5,000.00",
                       "2026-11-14 12:00 今日收入 ¥1,300.00",
                       "2026-12-13 23:50 今日收入 ¥1,210.00",
                       "2026-12-14 10:00 今日收入 ¥1,250.00",
                       "11:00 今日收入 ¥1,300.50",
                       "12:00 今日收入 ¥1,400.00",
                       "00:10 今日收入 ¥5.00",
                       "09:00 今日收入 ¥1,500.00"}
        << QStringList{"",
                       "",
                       "",
                       "",
                       "今日收入 ¥1,300.50 创新高（近 30 天，此前最高 ¥1,300.00）",
                       "",
                       "",
                       "今日收入 ¥1,500.00 创新高（近 30 天，此前最高 ¥1,400.00）"};
    QTest::newRow("a new low of the day before")
        << ruleOn("余额", "newLow", ",'days':1")
        << QStringList{"09:00 余额 ¥500.00", "18:00 余额 ¥300.00", "09:00 余额 ¥400.00", "10:00 余额 ¥250.00",
                       "11:00 余额 ¥200.00"}
        << QStringList{"", "", "", "余额 ¥250.00 创新低（近 1 天，此前最低 ¥300.00）", ""};
    QTest::newRow("today passes yesterday's whole day")
        << ruleOn("今日收入", "passesYesterday")
        << QStringList{"23:50 今日收入 ¥1,210.00", "00:10 今日收入 ¥3.00",     "20:00 今日收入 ¥1,210.00",
                       "21:00 今日收入 ¥1,300.00", "22:00 今日收入 ¥1,400.00", "00:05 今日收入 ¥0.00",
                       "23:00 今日收入 ¥1,500.00"}
        << QStringList{"",
                       "",
                       "",
                       "今日收入 ¥1,300.00 已超过昨天全天（¥1,210.00）",
                       "",
                       "",
                       "今日收入 ¥1,500.00 已超过昨天全天（¥1,400.00）"};
}

void TestAlertRules::conditionsFireAsTheFigureMoves()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, captures);
    QFETCH(QStringList, reasons);
    const QList<AlertRule> ofPage = rulesOfPage(readRules(json(rules)), Page);
    const QList<Capture> taken = capturesOf(captures);
    ConditionJudge judge;
    judge.setEarlierCaptures(historyOf(taken));
    QStringList fired;
    for (const Capture& capture : taken)
        fired.append(judge.reasons(ofPage, capture.figures, capture.at).join(" | "));
    QCOMPARE(fired, reasons);
}

void TestAlertRules::aReasonTellsWhichConditionFired_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("reason");
    // The part of the reason that tells the rule fired; empty when none does.
    QTest::addColumn<QString>("firing");

    const QString behind = QStringLiteral("今日收入 ¥812.40，比昨天同一时间（¥1,210.00）低 33%");
    const QString high = QStringLiteral("今日收入 ¥1,300.50 创新高（近 30 天，此前最高 ¥1,300.00）");
    QTest::newRow("behind yesterday by more")
        << ruleOn("今日收入", "vsYesterday", ",'value':-30") << "本月收入 ¥9.00 上升；" + behind << behind;
    QTest::newRow("behind yesterday by less")
        << ruleOn("今日收入", "vsYesterday", ",'value':-40") << behind << "";
    QTest::newRow("ahead of yesterday") << ruleOn("今日收入", "vsYesterday", ",'value':30") << behind << "";
    QTest::newRow("against the week") << ruleOn("今日收入", "vsWeek", ",'value':-30") << behind << "";
    QTest::newRow("another figure") << ruleOn("本月收入", "vsYesterday", ",'value':-30") << behind << "";
    QTest::newRow("a new high") << ruleOn("今日收入", "newHigh", ",'days':30") << high << high;
    QTest::newRow("a new high of other days") << ruleOn("今日收入", "newHigh", ",'days':3") << high << "";
    QTest::newRow("a new low") << ruleOn("今日收入", "newLow", ",'days':30") << high << "";
    QTest::newRow("past yesterday") << ruleOn("今日收入", "passesYesterday")
                                    << QStringLiteral("今日收入 ¥1,300.00 已超过昨天全天（¥1,210.00）")
                                    << QStringLiteral("今日收入 ¥1,300.00 已超过昨天全天（¥1,210.00）");
}

void TestAlertRules::aReasonTellsWhichConditionFired()
{
    QFETCH(QString, rule);
    QFETCH(QString, reason);
    QFETCH(QString, firing);
    QCOMPARE(firingOf(reason, *readRules(json(rule)).first().rule, "¥"), firing);
}

void TestAlertRules::rulesAreReadAsInputFromOutside_data()
{
    QTest::addColumn<QString>("text");
    // Each entry's caption, or its problem.
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("none") << QString() << QStringList{};
    QTest::newRow("every kind")
        << QStringLiteral("[{'page':'p','figure':'今日收入','when':'above','value':1000},"
                          "{'page':'p','figure':'今日收入','when':'below','value':50.5},"
                          "{'page':'p','figure':'今日收入','when':'rises'},"
                          "{'page':'p','figure':'今日收入','when':'falls','value':'ignored'},"
                          "{'page':'p','figure':'今日收入','when':'changesBy','value':12.5},"
                          "{'page':'p','figure':'今日收入','when':'still','value':60,'hours':'8:00-23:00'},"
                          "{'page':'p','figure':'今日收入','when':'vsYesterday','value':-30},"
                          "{'page':'p','figure':'今日收入','when':'vsWeek','value':50},"
                          "{'page':'p','figure':'今日收入','when':'newHigh','days':30},"
                          "{'page':'p','figure':'今日收入','when':'newLow','days':365},"
                          "{'page':'p','figure':'今日收入','when':'passesYesterday'}]")
        << QStringList{"高于 ¥1,000",
                       "低于 ¥50.50",
                       "上升",
                       "下降",
                       "变化超过 12.5%",
                       "超过 60 分钟没有变化（08:00-23:00）",
                       "比昨天同一时间 低 30%",
                       "比近7天同一时间平均 高 50%",
                       "创新高（近 30 天）",
                       "创新低（近 365 天）",
                       "已超过昨天全天"};
    QTest::newRow("not an array")
        << QStringLiteral("{'page':'p'}")
        << QStringList{"提醒条件整体的写法有误（应是方括号括起的一组条件），其中的条件都没有生效"};
    QTest::newRow("an element left open")
        << QStringLiteral("[{'page':'p','figure':'今日收入','when':'rises'},{'page':'p',")
        << QStringList{"上升", "写法有误，读不出这一条（第 13 个字符处）"};
    QTest::newRow("one element with a JSON error, the others apply")
        << QStringLiteral("[{'page':'p','figure':'今日收入','when':'above','value':1000},"
                          "{'page':'p','figure':'今日收入','when':'below','value':NaN},"
                          "{'page':'p','figure':'今日收入','when':'below','hours':x},"
                          "{'page':'p,]','figure':'今日收入','when':'rises'}]")
        << QStringList{"高于 ¥1,000", "数值写得不对：文字要加双引号，数值只写数字",
                       "时段写得不对：文字要加双引号，数值只写数字", "上升"};
    QTest::newRow("values out of bounds, long texts")
        << QStringLiteral("[{'page':'p','figure':'今日收入','when':'still','value':1e300},"
                          "{'page':'p','figure':'今日收入','when':'still','value':525601},"
                          "{'page':'p','figure':'今日收入','when':'above','value':-1e16},"
                          "{'page':'p','figure':'今日收入','when':'changesBy','value':2000000},"
                          "{'page':'%1','figure':'今日收入','when':'rises'},"
                          "{'page':'p','figure':'%2','when':'rises'},"
                          "{'page':'p','figure':'今日收入','when':'still','value':525600}]")
               .arg(QString(2049, 'x'), QString(201, 'x'))
        << QStringList{"“超过 N 分钟没有变化”的分钟数超出范围：应大于 0，最多 525600，即一年",
                       "“超过 N 分钟没有变化”的分钟数超出范围：应大于 0，最多 525600，即一年",
                       "“高于”的金额超出范围：可以是绝对值不超过 1000 万亿的任何数",
                       "“变化超过”的百分比超出范围：应大于 0，最多 1000000",
                       "网页地址太长，最多 2048 个字符",
                       "数字名称太长，最多 200 个字符",
                       "超过 525,600 分钟没有变化"};
    QTest::newRow("each element checked, none dropped")
        << QStringLiteral("[3,{'figure':'今日收入','when':'rises'},{'page':'p','when':'rises'},"
                          "{'page':'p','figure':'今日收入','when':'drops'},"
                          "{'page':'p','figure':'今日收入','when':'below'},"
                          "{'page':'p','figure':'今日收入','when':'still','value':-5},"
                          "{'page':'p','figure':'今日收入','when':'below','value':1,'hours':'25:00-26:00'},"
                          "{'page':'p','figure':'今日收入','when':'below','value':1,'hours':'; rm -rf /'},"
                          "{'page':'p','figure':'今日收入','when':'rises'}]")
        << QStringList{
               "不是一条条件：每条条件应写明网页地址、数字名称和条件种类",
               "没有写网页地址（条件对哪个网页有效）",
               "没有写数字名称（网页上数字前的字，如 今日收入）",
               "条件种类没有写或写得不对，只能是：高于、低于、上升、下降、变化超过、超过 N 分钟没有变化、"
               "比昨天同一时间、比近7天同一时间平均、创新高、创新低、已超过昨天全天",
               "“低于”的金额没有写或不是数字：可以是绝对值不超过 1000 万亿的任何数",
               "“超过 N 分钟没有变化”的分钟数超出范围：应大于 0，最多 525600，即一年",
               "时段写得不对，应写作“开始-结束”，如 08:00-23:00",
               "时段写得不对，应写作“开始-结束”，如 08:00-23:00",
               "上升"};
    QTest::newRow("comparisons with earlier days out of bounds")
        << QStringLiteral("[{'page':'p','figure':'今日收入','when':'vsYesterday','value':0},"
                          "{'page':'p','figure':'今日收入','when':'vsWeek','value':-101},"
                          "{'page':'p','figure':'今日收入','when':'vsWeek','value':1000.5},"
                          "{'page':'p','figure':'今日收入','when':'newHigh','days':366},"
                          "{'page':'p','figure':'今日收入','when':'newLow','days':2.5},"
                          "{'page':'p','figure':'今日收入','when':'newHigh','value':30},"
                          "{'page':'p','figure':'今日收入','when':'newLow','days':x},"
                          "{'page':'p','figure':'今日收入','when':'vsWeek','value':-100},"
                          "{'page':'p','figure':'今日收入','when':'newHigh','days':1}]")
        << QStringList{
               "“比昨天同一时间”的百分比超出范围：应在 -100 到 1000 之间且不为 0，负数为落后，正数为领先",
               "“比近7天同一时间平均”的百分比超出范围：应在 -100 到 1000 之间且不为 "
               "0，负数为落后，正数为领先",
               "“比近7天同一时间平均”的百分比超出范围：应在 -100 到 1000 之间且不为 "
               "0，负数为落后，正数为领先",
               "“创新高”的天数超出范围：应是 1 到 365 之间的整数",
               "“创新低”的天数超出范围：应是 1 到 365 之间的整数",
               "“创新高”的天数没有写或不是数字：应是 1 到 365 之间的整数",
               "天数写得不对：文字要加双引号，数值只写数字",
               "比近7天同一时间平均 低 100%",
               "创新高（近 1 天）"};
    // Past the cap each is listed as not applied.
    QStringList many;
    for (int i = 0; i < 1500; ++i)
        many.append(QStringLiteral("{'page':'p','figure':'今日收入','when':'rises'}"));
    QTest::newRow("1,500 rules") << '[' + many.join(',') + ']'
                                 << QStringList(1000, QStringLiteral("上升")) +
                                        QStringList(500, QStringLiteral("超过 1000 条的上限，没有生效"));
}

void TestAlertRules::rulesAreReadAsInputFromOutside()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QStringList read;
    for (const RuleEntry& entry : readRules(json(text))) {
        QCOMPARE(entry.rule.has_value(), entry.problem.isEmpty());
        read.append(entry.rule ? ruleCaption(*entry.rule, "¥") : entry.problem);
        QVERIFY(!entry.written.isEmpty());
    }
    QCOMPARE(read, entries);
}

void TestAlertRules::rulesAddedAndRemovedKeepTheRestAsWritten()
{
    const QList<AlertRule> rules{{Page, "今日收入", RuleKind::Below, 50, std::nullopt},
                                 {Page, "本月收入", RuleKind::Still, 90, readHours("08:00-23:00")}};
    const QString handWritten = json("[{'page':'p','when':'rises'}]");
    QString text = handWritten;
    for (const AlertRule& rule : rules)
        text = withRuleAdded(text, rule);
    const QList<RuleEntry> entries = readRules(text);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].written, readRules(handWritten)[0].written);
    QCOMPARE(rulesOfPage(entries, Page), rules);
    QCOMPARE(rulesOfPage(readRules(withoutEntry(text, 1)), Page), rules.mid(1));
    // An element with an error stays as written through both.
    const QString broken = json("{'page':'p','figure':'今日收入','when':'below','value':NaN}");
    const QString kept = withoutEntry(withRuleAdded('[' + broken + ']', rules[0]), 1);
    QCOMPARE(kept, '[' + broken + ']');
    QVERIFY_THROWS_EXCEPTION(Error, withRuleAdded("{'page':'p'}", rules[0]));
}

void TestAlertRules::theReportDueIsTheLatestDayOnce_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("lastSent"); // empty: never
    QTest::addColumn<QString>("due");      // empty: none
    QTest::addColumn<QString>("next");

    QTest::newRow("never sent, before the time") << "2026-12-14 23:49" << "" << "" << "2026-12-14 23:50";
    QTest::newRow("never sent, at the time") << "2026-12-14 23:50" << "" << "2026-12-14" << "2026-12-15 23:50";
    QTest::newRow("sent today") << "2026-12-14 23:55" << "2026-12-14" << "" << "2026-12-15 23:50";
    QTest::newRow("missed yesterday's") << "2026-12-15 08:00" << "2026-12-13" << "2026-12-14" << "2026-12-15 23:50";
    QTest::newRow("missed days: the latest, once") << "2026-12-20 08:00" << "2026-12-10" << "2026-12-19"
                                                   << "2026-12-20 23:50";
}

void TestAlertRules::theReportDueIsTheLatestDayOnce()
{
    QFETCH(QString, now);
    QFETCH(QString, lastSent);
    QFETCH(QString, due);
    QFETCH(QString, next);
    const QDateTime at = QDateTime::fromString(now, "yyyy-MM-dd HH:mm");
    const QTime time(23, 50);
    const std::optional<QDate> sent =
        lastSent.isEmpty() ? std::nullopt : std::optional<QDate>(QDate::fromString(lastSent, Qt::ISODate));
    const std::optional<QDate> dueDay = reportDueDay(at, time, sent);
    QCOMPARE(dueDay ? dueDay->toString(Qt::ISODate) : QString(), due);
    QCOMPARE(nextReportTime(at, time).toString("yyyy-MM-dd HH:mm"), next);
}

void TestAlertRules::whatAlertsWithAndWithoutConditions_data()
{
    QTest::addColumn<bool>("trackedFound");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("onlyOnChange");
    // Empty without conditions; with them, a first entry that says so, then the reasons that fired.
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<bool>("alerts");
    QTest::addColumn<QString>("reason");

    const QStringList noRules;
    QTest::newRow("option off, unchanged") << true << false << false << noRules << true << "";
    QTest::newRow("option off, nothing tracked found") << false << false << false << noRules << true << "";
    QTest::newRow("option on, unchanged") << true << false << true << noRules << false << "";
    QTest::newRow("option on, changed") << true << true << true << noRules << true << "";
    QTest::newRow("option on, nothing tracked found") << false << false << true << noRules << true << "";
    QTest::newRow("conditions, none fires, changed")
        << true << true << false << QStringList{""} << false << "";
    QTest::newRow("conditions, two fire, unchanged, option on")
        << true << false << true << QStringList{"", "a", "b"} << true << "a；b";
    QTest::newRow("conditions, nothing tracked found")
        << false << true << false << QStringList{""} << true << noTrackedFiguresReason();
}

void TestAlertRules::whatAlertsWithAndWithoutConditions()
{
    QFETCH(bool, trackedFound);
    QFETCH(bool, changed);
    QFETCH(bool, onlyOnChange);
    QFETCH(QStringList, reasons);
    QFETCH(bool, alerts);
    QFETCH(QString, reason);
    const bool hasRules = !reasons.isEmpty();
    const CaptureVerdict verdict = judgeCapture(trackedFound, changed, onlyOnChange, hasRules, reasons.mid(1));
    QCOMPARE(verdict.alerts, alerts);
    QCOMPARE(verdict.reason, reason);
}

QTEST_GUILESS_MAIN(TestAlertRules)
#include "test_alertrules.moc"
