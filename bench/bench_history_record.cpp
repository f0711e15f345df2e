// Reading and storing: what reading the captured text and recording the capture in the history adds to
// a monitoring cycle. The real main window and capture popup watch loopback pages through two cycles
// built on the same window: the program's own, which reads and records into a history of 100,000 earlier
// captures, and one built without the history, as the cycle was before it. They run in alternation, in
// one run, with the shortest waits a test may set; then the two steps are also timed alone, many times,
// on the same page. The cycle reads and records within its wait before the popup, so the steps alone may
// take longer than what they add to the cycle. Three pages: a dashboard (a table of figures, half of them
// changing on every other load), a wall of 4,000 numbers in the captured area, and 10 MiB of text.
//
// usage: bench_history_record [PAIRS]    (default 40; run it on a display: scripts/with-display)
// Goals: on the dashboard the median cycle with reading and storing takes at most 10 ms longer than the
// median without; on every page, recording alone (reading the figures and writing the row) takes at most
// 5 ms at the median. The exit status is 0 when the goals hold.

#include "app/CapturePipeline.h"
#include "app/Program.h"
#include "app/RendererProbe.h"
#include "app/TForm1.h"
#include "core/Handlers.h"
#include "core/PumpDelay.h"
#include "history/HistoryStore.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/Snapshot.h"
#include "tests/support/BenchMain.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ProgramWindows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int DefaultPairs = 40;
constexpr int WarmUpPairs = 3;
constexpr int StepRepeats = 200;
// Each load of 10 MiB of text takes the engine seconds: that page gets fewer rounds.
constexpr int HeavyPairs = 4;
constexpr int HeavyStepRepeats = 20;
constexpr int EarlierCaptures = 100000;
constexpr double MaxAddedMs = 10.0;
constexpr double MaxRecordingMs = 5.0;

// A dashboard: banner, a table of 30 days by 6 figures, a scrolled list of payouts, a long footer.
QByteArray earningsPage(int request)
{
    QString rows;
    for (int day = 1; day <= 30; ++day) {
        rows += QStringLiteral("<tr><td>12-%1</td>").arg(day, 2, 10, QChar('0'));
        for (int column = 0; column < 6; ++column)
            rows +=
                QStringLiteral("<td>¥%L1</td>").arg(1000.0 * column + day + 0.25 * (request / 2), 0, 'f', 2);
        rows += QStringLiteral("</tr>");
    }
    QString payouts;
    for (int i = 0; i < 40; ++i)
        payouts += QStringLiteral("<div>第 %1 笔 ¥%2.00</div>").arg(i + 1).arg(100 + i);
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
               "<body style='margin:0;font:14px sans-serif;width:1400px'>"
               "<div style='height:300px;background:#2d5f8b;color:#fff;padding:24px'><h1>Site statistics</h1>"
               "<p>今日收入 ¥%1 · 本月 ¥%2</p></div>"
               "<table style='border-collapse:collapse'><tr><th>日期</th><th>展示</th><th>点击</th>"
               "<th>收入</th><th>分成</th><th>结算</th><th>余额</th></tr>%3</table>"
               "<div style='height:120px;overflow:auto;width:300px'>%4</div>"
               "<div style='height:2000px'>%5</div></body></html>")
        .arg(12.5 * (request / 2), 0, 'f', 2)
        .arg(3000 + 12.5 * request, 0, 'f', 2)
        .arg(rows, payouts, QStringLiteral("页脚 说明文字 ").repeated(300))
        .toUtf8();
}

// 4,000 numbers in small print, each in a node of its own, all inside the captured area.
QByteArray numbersPage(int request)
{
    QString numbers;
    for (int i = 0; i < 4000; ++i)
        numbers += QStringLiteral("<span>%1</span> ").arg(1000 + i * 7 + request % 2);
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                          "<body style='margin:0;font:5px monospace;line-height:6px'>%1</body></html>")
        .arg(numbers)
        .toUtf8();
}

// 10 MiB of text in paragraphs, figures among the words.
QByteArray textPage(int request)
{
    QByteArray page =
        "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body style='font:14px sans-serif'>"
        "<p>今日收入 ¥" +
        QByteArray::number(1495 + request % 2) + ".25</p>";
    const QByteArray paragraph =
        QStringLiteral("<p>说明文字 第 %1 段，收入 ¥12.50，点击 875 次。</p>\n").toUtf8();
    for (int i = 0; page.size() < 10 * 1024 * 1024; ++i)
        page += QString::fromUtf8(paragraph).arg(i).toUtf8();
    return page + "</body></html>";
}

// The same numbers as plain text, one line of 50 each.
QString wallOfNumbers()
{
    QString text;
    for (int i = 0; i < 4000; ++i)
        text += QString::number(1000 + i * 7) + (i % 50 == 49 ? u'\n' : u' ');
    return text;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

double timedMs(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

// Earlier captures of another page, as five weeks at 30 s leave them.
bool fillHistory(HistoryStore& history)
{
    QList<NewRow> rows;
    rows.reserve(EarlierCaptures);
    const QDateTime start = QDateTime::currentDateTime().addDays(-36);
    for (int i = 0; i < EarlierCaptures; ++i)
        rows.append({start.addSecs(30 * i), "2026-01-01-00-00", "/tmp/x.jpg", "http://earlier.example/",
                     "今日收入 ¥1", QStringLiteral(R"([{"label":"今日收入","unit":"¥","value":%1}])").arg(i / 10),
                     i % 10 == 0});
    return HistoryRows(history.path()).add(rows);
}

struct Measured
{
    double added = 0;
    double recordingMs = 0;
};

// Runs the pairs of cycles and the steps alone on the page at path.
Measured measure(const QString& name, const QString& address, int pairs, int repeats, ProgramWindows& windows,
                 MonitoringCycle& withoutHistory)
{
    TForm1& form = windows.form();
    HistoryStore& history = windows.history();
    if (!form.Button4->isEnabled() || !form.Edit1->isEnabled())
        QTest::mouseClick(form.Button5, Qt::LeftButton);
    form.Edit3->setText(address);
    form.State.PageLoaded = 0;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    if (!PumpUntil([&] { return form.State.PageLoaded == 1; }, 60000))
        std::fprintf(stderr, "%s: the page did not load\n", qPrintable(name));
    QTest::mouseClick(form.Button4, Qt::LeftButton);

    const auto plainCycle = [&] {
        return timedMs([&] { runHandler([&] { withoutHistory.Timer1Timer(); }); });
    };
    const auto recordingCycle = [&] {
        return timedMs([&] { runHandler([&] { form.Cycle->Timer1Timer(); }); });
    };
    QList<double> with, without, pairedDifference;
    for (int pair = 0; pair < WarmUpPairs + pairs; ++pair) {
        // Alternating which goes first keeps a drift of the machine out of the difference.
        double plainMs = 0;
        double recordingMs = 0;
        if (pair % 2) {
            plainMs = plainCycle();
            recordingMs = recordingCycle();
        } else {
            recordingMs = recordingCycle();
            plainMs = plainCycle();
        }
        if (pair >= WarmUpPairs) {
            with.append(recordingMs);
            without.append(plainMs);
            pairedDifference.append(recordingMs - plainMs);
        }
    }

    // The two steps alone, on the page as the last cycle left it.
    BrowserView* browser = form.WebBrowser1;
    const QRect captured(0, 0, browser->width() - SnapshotCutEdge, browser->height() - SnapshotCutEdge);
    QList<double> reading, storing;
    std::optional<QList<ShownText>> shown;
    for (int i = 0; i < repeats; ++i)
        reading.append(timedMs([&] { runHandler([&] { shown = browser->visibleText(captured); }); }));
    CapturedPage capture{QDateTime::currentDateTime(),
                         form.State.CaptureStamp,
                         "/tmp/x.jpg",
                         browser->url().toString(),
                         shown ? std::optional(joinedText(*shown)) : std::nullopt};
    capture.shown = shown.value_or(QList<ShownText>());
    DecidingHistory recorder(history);
    DecidingHistory::Recorded recorded;
    for (int i = 0; i < repeats; ++i)
        storing.append(timedMs([&] { recorded = recorder.record(capture); }));

    Measured measured{median(with) - median(without), median(storing)};
    std::printf("%s (%s)\n", qPrintable(name), qPrintable(address));
    std::printf("  cycle without the history: median %.1f ms; reading and storing: median %.1f ms\n",
                median(without), median(with));
    std::printf("  added at the median: %+.1f ms; median of the pairs' differences %+.1f ms\n",
                measured.added, median(pairedDifference));
    std::printf("  alone, median of %d: reading %.2f ms (%d nodes, %d characters), recording %.2f ms "
                "(%d figures kept)\n",
                repeats, median(reading), shown ? int(shown->size()) : 0,
                capture.text ? int(capture.text->size()) : 0, measured.recordingMs,
                recorded.decided.figures ? int(recorded.decided.figures->size()) : 0);
    return measured;
}

int run(int pairs)
{
    // Each line as it is written: a long run shows its progress.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    HttpServer server;
    WorkingDirectory workDir;
    if (!server.listen() || !workDir.isValid())
        return 2;
    serveProductSite(server);
    int requests = 0;
    server.setHandler("/earnings", [&](const HttpRequest&) {
        HttpResponse response;
        response.body = earningsPage(requests++);
        return response;
    });
    server.setHandler("/numbers", [&](const HttpRequest&) {
        HttpResponse response;
        response.body = numbersPage(requests++);
        return response;
    });
    server.setHandler("/text", [&](const HttpRequest&) {
        HttpResponse response;
        response.body = textPage(requests++);
        return response;
    });

    MessageBoxWatcher boxes;
    ProgramWindows windows;
    TForm1& form = windows.form();
    HistoryStore& history = windows.history();
    if (!fillHistory(history)) {
        std::fprintf(stderr, "could not fill the history: %s\n", qPrintable(history.problem()));
        return 2;
    }
    const MonitoringCycle::Waits waits{300, 200, 300, 100};
    form.Cycle->setWaits(waits);
    CapturePipeline shownOnly(windows.popup(), nullptr, nullptr, *form.Turns);
    MonitoringCycle withoutHistory(form.monitorWidgets(), form.State, *form.Timer1, shownOnly);
    withoutHistory.setWaits(waits);
    form.edt2->setText("1");

    std::printf("reading and storing: %d pairs of cycles per page, history of %d earlier captures\n", pairs,
                EarlierCaptures);
    const Measured dashboard =
        measure("dashboard", server.url("/earnings"), pairs, StepRepeats, windows, withoutHistory);
    const Measured numbers =
        measure("4,000 numbers", server.url("/numbers"), pairs, HeavyStepRepeats, windows, withoutHistory);
    const Measured text =
        measure("10 MiB of text", server.url("/text"), HeavyPairs, HeavyStepRepeats, windows, withoutHistory);

    // The store alone, handed more than the page reading ever hands it: it keeps what it may and no more.
    for (const auto& [name, handed] :
         {std::pair<const char*, QString>{"4,000 numbers as text", wallOfNumbers()},
          {"10 MiB of text", QString::fromUtf8(textPage(0))}}) {
        const CapturedPage capture{QDateTime::currentDateTime(), "s", "/tmp/x.jpg", "http://text.example/",
                                   handed, {}};
        QList<double> storing;
        for (int i = 0; i < HeavyStepRepeats; ++i)
            storing.append(timedMs([&] { DecidingHistory(history).record(capture); }));
        std::printf("recording %s handed whole (%lld characters): median %.2f ms\n", name,
                    qlonglong(handed.size()), median(storing));
    }

    // Boxes are told, not judged: the open button asks for the coordinates on each page, and at the
    // shortest waits the 10 MiB page keeps its renderer too busy to answer some cycles' steps in time.
    QMap<QString, int> boxTexts;
    for (const SeenBox& box : boxes.boxes())
        ++boxTexts[box.text];
    std::printf("history problem: %s; boxes: %d\n",
                history.problem().isEmpty() ? "none" : qPrintable(history.problem()),
                int(boxes.boxes().size()));
    for (auto it = boxTexts.cbegin(); it != boxTexts.cend(); ++it)
        std::printf("  %d x %s\n", it.value(), qPrintable(it.key()));
    const double slowestRecording = std::max({dashboard.recordingMs, numbers.recordingMs, text.recordingMs});
    std::printf("dashboard added %+.1f ms (goal <= %.0f ms); slowest recording %.2f ms (goal <= %.0f ms)\n",
                dashboard.added, MaxAddedMs, slowestRecording, MaxRecordingMs);
    const bool held =
        dashboard.added <= MaxAddedMs && slowestRecording <= MaxRecordingMs && history.problem().isEmpty();
    std::printf("goal %s\n", held ? "held" : "MISSED");
    return held ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Before the arguments are read: the bench is its own renderer probe, as the program is.
    answerIfRendererProbe(argc, argv);
    const int pairs = argc > 1 ? QByteArray(argv[1]).toInt() : DefaultPairs;
    if (pairs <= 0) {
        std::fprintf(stderr, "usage: bench_history_record [PAIRS]\n");
        return 2;
    }
    return runBenchMain(argc, argv, [pairs] { return run(pairs); });
}
