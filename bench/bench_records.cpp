// Time of the first capture of a new day for a condition on a year's record (创新高, 365 days), on one
// page's history of a year of captures: by the judge that judged the day before, which asks the history
// for the day that ended only, beside a judge that reads the whole year again, as every new day did
// before. Also the samples each keeps: the year whole, or the last week whole and each earlier day's
// extremes. Medians over the rounds.
//
//   bench_records [MINUTES_BETWEEN_CAPTURES] [ROUNDS]     (default 5 and 5: 105,120 captures)
//
// No display is needed.

#include "core/AlertRules.h"
#include "core/DayPace.h"
#include "history/CaptureColumns.h"
#include "history/HistoryStore.h"
#include "tests/support/HistoryRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

const QString Page = QStringLiteral("https://example.com/earnings/today");
const QString Label = QStringLiteral("今日收入");
constexpr int Days = 365;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir folder;
    HistoryStore store(folder.filePath(QStringLiteral("history.sqlite")));
    const QDate today = QDate::currentDate();
    QList<test::NewRow> rows;
    for (QDateTime at = today.addDays(-Days).startOfDay(); at < today.startOfDay();
         at = at.addSecs(60 * minutes)) {
        const double value = QTime(0, 0).secsTo(at.time()) / 60.0 * 0.5 + at.date().dayOfYear();
        rows.append({at, at.toString(QStringLiteral("yyyy-MM-dd-HH-mm")), QStringLiteral("/tmp/x.jpg"), Page,
                     Label + QStringLiteral(" ¥%1").arg(value),
                     storedFigures({{Label, value, QStringLiteral("¥")}}), true});
    }
    if (!test::HistoryRows(store.path()).add(rows)) {
        std::fprintf(stderr, "could not fill the history\n");
        return 1;
    }
    const QList<AlertRule> rules =
        rulesOfPage(readRules(QStringLiteral(R"([{"page":"%1","figure":"%2","when":"newHigh","days":%3}])")
                                  .arg(Page, Label)
                                  .arg(Days)),
                    Page);
    const auto earlier = [&store](const QString& label, const QDateTime& from, const QDateTime& to) {
        return store.figureSamples(Page, QString(), label, from, to);
    };
    const QList<Figure> figures{{Label, 1.0, QStringLiteral("¥")}};
    const QDateTime lastEvening = today.addDays(-1).startOfDay().addSecs(23 * 3600 + 55 * 60);
    const QDateTime thisMorning = today.startOfDay().addSecs(5 * 60);

    std::vector<double> followed, whole;
    for (int round = 0; round < rounds; ++round) {
        ConditionJudge kept;
        kept.setEarlierCaptures(earlier);
        kept.reasons(rules, figures, lastEvening);
        QElapsedTimer clock;
        clock.start();
        kept.reasons(rules, figures, thisMorning);
        followed.push_back(double(clock.nsecsElapsed()) / 1e6);

        ConditionJudge fresh;
        fresh.setEarlierCaptures(earlier);
        clock.restart();
        fresh.reasons(rules, figures, thisMorning);
        whole.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const QList<FigureSample> year = earlier(Label, today.addDays(-Days).startOfDay(), today.startOfDay());
    const qsizetype extremes = extremesBefore(year, today.addDays(-WeekAverageDays)).size();
    std::printf("%lld captures over %d days, one every %d minutes; %d rounds\n", qlonglong(rows.size()), Days,
                minutes, rounds);
    std::printf("first capture of a new day: the year read again %.1f ms (median); the day that ended only "
                "%.1f ms\n",
                median(whole), median(followed));
    std::printf("samples kept: the year whole %lld; the last week whole and earlier days' extremes %lld\n",
                qlonglong(year.size()), qlonglong(extremes));
    return 0;
}
