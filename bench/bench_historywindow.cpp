// Time of opening the history window, and of switching its range, on two databases of one page's
// captures, one every 30 seconds up to now: by default 100,000 captures (about five weeks) of two labelled
// amounts, and 2,880 captures (a day) of 4,000 numbers each, as a wall of numbers was stored before
// captures kept at most 200 figures. Each step is timed to the end of the window's redraw; medians over
// the rounds are reported, of the time passed and of the processor time the program used (the latter
// tells the window's own work on a busy machine).
//
//   bench_historywindow [CAPTURES] [ROUNDS] [WALL_CAPTURES]
//
// Goal: the window opens in at most 300 ms on both. The exit status is 0 when it holds.
//
// Run it on a display (scripts/with-display bench/bench_historywindow).

#include "history/CaptureColumns.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "tests/support/HistoryRows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

using namespace korvane;

namespace {

const QString Page = QStringLiteral("https://example.com/earnings/today");

struct StoredCapture
{
    QString text;
    QString figures;
    bool changed = false;
};

// Captures of the page, one every 30 s up to now, as captureAt makes the i-th taken at a time.
bool fill(HistoryStore& store, int captures, const QString& folder,
          const std::function<StoredCapture(int, const QDateTime&)>& captureAt)
{
    QList<test::NewRow> rows;
    rows.reserve(captures);
    const QDateTime first = QDateTime::currentDateTime().addSecs(-30LL * (captures - 1));
    for (int i = 0; i < captures; ++i) {
        const QDateTime time = first.addSecs(30LL * i);
        const StoredCapture capture = captureAt(i, time);
        const QString stamp = time.toString(QStringLiteral("yyyy-MM-dd-HH-mm"));
        rows.append({time, stamp, folder + QStringLiteral("/tupian/") + stamp + QStringLiteral(".jpg"), Page,
                     capture.text, capture.figures, capture.changed});
    }
    return test::HistoryRows(store.path()).add(rows);
}

// Today's earnings grow through the day in steps every few minutes and start again at midnight; the
// month's total grows with them. A capture is changed when either figure moved.
bool fillEarnings(HistoryStore& store, int captures, const QString& folder)
{
    QString previous;
    double month = 0;
    return fill(store, captures, folder, [&](int i, const QDateTime& time) {
        const int step = QTime(0, 0).secsTo(time.time()) / 300;
        const double today = step * 1.25 + (step % 7) * 0.3;
        month += (i % 10 == 0) ? 1.25 : 0;
        StoredCapture capture;
        capture.text = QStringLiteral("今日收入 ¥%1\n本月收入 ¥%2").arg(today).arg(month);
        capture.figures = storedFigures({{QStringLiteral("今日收入"), today, QStringLiteral("¥")},
                                         {QStringLiteral("本月收入"), month, QStringLiteral("¥")}});
        capture.changed = capture.figures != previous;
        previous = capture.figures;
        return capture;
    });
}

// Captures of a page whose captured area showed 4,000 numbers, stored as an array of numbers.
bool fillWall(HistoryStore& store, int captures, const QString& folder)
{
    return fill(store, captures, folder, [](int i, const QDateTime&) {
        StoredCapture capture;
        capture.figures = QStringLiteral("[");
        for (int n = 0; n < 4000; ++n)
            capture.figures += QString::number(1000 + n * 7 + i / 10) + (n < 3999 ? u',' : u']');
        capture.changed = i % 10 == 0;
        return capture;
    });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Lets the window take in what changed and paints it all before returning.
void redraw(QWidget& window)
{
    QCoreApplication::processEvents();
    window.repaint();
}

// Opens the window on the store's captures, then switches through the ranges, rounds times; returns the
// median time to open.
double timeWindow(HistoryStore& store, int rounds)
{
    const std::vector<std::pair<HistoryRange, const char*>> switches = {
        {HistoryRange::SevenDays, "switch to 7 days"},
        {HistoryRange::ThirtyDays, "switch to 30 days"},
        {HistoryRange::All, "switch to all"},
        {HistoryRange::Today, "switch to today"}};
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> cpuTimes;
    std::map<HistoryRange, std::pair<int, int>> drawn;
    int charts = 0;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        double cpu = cpuMs();
        HistoryWindow window(store);
        window.showPage(Page);
        redraw(window);
        times["open (today)"].push_back(timer.nsecsElapsed() / 1e6);
        cpuTimes["open (today)"].push_back(cpuMs() - cpu);
        charts = window.lineCount();
        for (const auto& [range, name] : switches) {
            timer.start();
            cpu = cpuMs();
            window.rangeButton(range)->click();
            redraw(window);
            times[name].push_back(timer.nsecsElapsed() / 1e6);
            cpuTimes[name].push_back(cpuMs() - cpu);
            drawn[range] = {int(window.captures().size()), window.lineCount() ? window.line(0)->count() : 0};
        }
    }

    std::printf(
        "medians of %d rounds, each to the end of the redraw: time passed, processor time (%d charts)\n",
        rounds, charts);
    std::printf("  %-20s %8.1f ms %8.1f ms\n", "open (today)", median(times["open (today)"]),
                median(cpuTimes["open (today)"]));
    for (const auto& [range, name] : switches)
        std::printf("  %-20s %8.1f ms %8.1f ms   (%d captures, %d points per chart)\n", name,
                    median(times[name]), median(cpuTimes[name]), drawn[range].first, drawn[range].second);
    return median(times["open (today)"]);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int captures = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    const int wallCaptures = argc > 3 ? std::max(1, atoi(argv[3])) : 2880;
    constexpr double MaxOpenMs = 300;

    QTemporaryDir folder;
    HistoryStore store(folder.filePath(QStringLiteral("history.sqlite")));
    QElapsedTimer timer;
    timer.start();
    if (!fillEarnings(store, captures, folder.path())) {
        std::fprintf(stderr, "could not fill the database: %s\n", qPrintable(store.problem()));
        return 1;
    }
    std::printf("database: %d captures of one page, one every 30 s, written in %lld ms\n", captures,
                timer.elapsed());
    const double labelledOpen = timeWindow(store, rounds);

    HistoryStore wall(folder.filePath(QStringLiteral("wall.sqlite")));
    timer.start();
    if (!fillWall(wall, wallCaptures, folder.path())) {
        std::fprintf(stderr, "could not fill the database: %s\n", qPrintable(wall.problem()));
        return 1;
    }
    std::printf("database: %d captures of 4,000 numbers each, one every 30 s, written in %lld ms\n",
                wallCaptures, timer.elapsed());
    const double wallOpen = timeWindow(wall, rounds);

    const bool held = labelledOpen <= MaxOpenMs && wallOpen <= MaxOpenMs;
    std::printf("open: %.1f ms and %.1f ms (goal <= %.0f ms): goal %s\n", labelledOpen, wallOpen, MaxOpenMs,
                held ? "held" : "MISSED");
    return held ? 0 : 1;
}
