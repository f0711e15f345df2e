// The history window on a database of its own: the ranges and the points they draw, the thinning of a
// long range, a click on a point and the snapshot it shows, the CSV export, the alert option, a store in
// trouble, and the two ways the program opens the window.

#include "app/TForm1.h"
#include "core/FigureFormat.h"
#include "core/Figures.h"
#include "core/Settings.h"
#include "core/TrackedFigures.h"
#include "core/WatchId.h"
#include "history/CaptureColumns.h"
#include "history/CaptureListModel.h"
#include "history/ChartScales.h"
#include "history/DrawnSamples.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/BackgroundWatch.h"
#include "popup/TForm2.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MonitorPane.h"
#include "tests/support/MovedClock.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QValueAxis>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// Every capture is filed under this page unless another is passed, and showAndWait opens the
// window on it, so captures filed under any other page show whether the window keeps to its own
// page.
const QString Page = QStringLiteral("http://127.0.0.1:8080/earnings");

// A CSV as Excel and WPS on a Chinese Windows read it: as UTF-8 when it starts with a byte-order mark,
// which they drop, and otherwise in the ANSI code page, GBK.
QString asASpreadsheetReadsIt(const QByteArray& bytes)
{
    // The three bytes of a UTF-8 byte-order mark. They are cut off before decoding, so the first
    // header cell compares equal to the expected text and does not begin with an invisible
    // character.
    const QByteArray mark("\xEF\xBB\xBF");
    if (bytes.startsWith(mark))
        return QString::fromUtf8(bytes.mid(mark.size()));
    // If this Qt build has no GBK codec, the bytes are read as Latin-1 instead. Chinese text
    // written without the mark then comes back garbled, so comparisons against the expected text
    // fail rather than the test stopping.
    QStringDecoder ansi("GBK");
    return ansi.isValid() ? QString(ansi(bytes)) : QString::fromLatin1(bytes);
}

// The cells of a CSV text, as a spreadsheet splits them: quoted cells may hold commas, quotes and line
// breaks; records end with CR LF.
QList<QStringList> csvCells(const QString& text)
{
    // Finished records, the record being filled and the cell being filled. A cell moves into the
    // record at each comma, and a record moves into the result only at a CR LF outside quotes.
    QList<QStringList> records;
    QStringList record;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, two quotes in a row stand for one literal quote. The pre-increment
            // skips the second of the pair, so it is neither added twice nor taken for the closing
            // quote.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                cell += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                cell += c;
        } else if (c == u'"') {
            // A quote outside a quoted stretch opens one even in the middle of a cell. Characters
            // before and after the quoted stretch land in the same cell.
            quoted = true;
        } else if (c == u',') {
            // std::exchange hands over the finished cell and leaves an empty one in its place. A
            // comma at the very start of a line therefore yields an empty first cell.
            record << std::exchange(cell, QString());
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << std::exchange(cell, QString());
            records << std::exchange(record, QStringList());
            // Skips the LF of the pair, which has already been handled together with the CR.
            ++i;
        } else {
            // Any other character, including a lone CR, is added to the current cell.
            cell += c;
        }
    }
    // Text after the last CR LF never makes it into the result. The export ends each line with CR
    // LF, so one header and one data line give exactly two records.
    return records;
}

// A database of captures, and the snapshot files they name, in a folder of their own.
class History
{
public:
    // The members are built in the order they are declared: the temporary folder first, then the
    // store inside it, then the row writer on the store's path. The folder therefore exists before
    // the database is opened, and it is removed last, after both have closed.
    History()
        : store(std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.sqlite")))),
          rows(store->path())
    {
    }

    // A capture; figures is the stored JSON, a null string when reading failed.
    NewRow capture(const QDateTime& takenAt, const QString& figures, bool changed, const QString& page = Page,
                   const QString& fileName = QString()) const
    {
        // This stamp serves both as the capture's stamp and as its default file name. Two captures
        // taken in the same second therefore share a file unless a fileName is passed, which is
        // why addThreeWatches passes its own names.
        const QString stamp = takenAt.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
        const QString file = folder.filePath(fileName.isEmpty() ? stamp + QStringLiteral(".jpg") : fileName);
        // The fifth field is the text the page showed. Every capture made here carries the same
        // fixed text, so only the figures, times, pages and changed flags differ between rows.
        return {takenAt, stamp, file, page, QStringLiteral("今日收入"), figures, changed};
    }

    // Adds a capture, as capture() makes it. Returns its file.
    QString add(const QDateTime& takenAt, const QString& figures, bool changed, const QString& page = Page,
                const QString& fileName = QString())
    {
        // The row is built once and both stored and returned from. The file the caller receives is
        // exactly the one recorded, and tests use it to write an image there or to check the
        // export rows.
        const NewRow row = capture(takenAt, figures, changed, page, fileName);
        rows.add({row});
        return row.file;
    }

    // The QTemporaryDir removes the folder and everything in it when the History goes out of
    // scope. The snapshot files and exported CSVs each test writes there go with it.
    QTemporaryDir folder;
    // The store is held by pointer so it can be built from the folder's path in the initializer
    // list. It is handed by reference to each HistoryWindow, which must not outlive the History
    // that owns it.
    std::unique_ptr<HistoryStore> store;
    // This writes rows straight into the database behind the store's path, so tests can set up
    // captures without going through the recording path.
    HistoryRows rows;
};

// Spread over today, so the captures fall between midnight and now whenever the test runs.
QDateTime today(int part, int parts)
{
    // The result is midnight plus part/parts of the time already elapsed today. At 16:00, today(1,
    // 4) is 04:00 and today(3, 4) is 12:00. Right after midnight the captures fall close together
    // but stay in order, and part equal to parts gives now. The arguments must keep parts above
    // zero.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date(), QTime(0, 0));
    return midnight.addMSecs(midnight.msecsTo(now) * part / parts);
}

// Where a drawn point of a line is in the chart view's viewport.
QPoint placeOf(HistoryWindow& window, int position, int point)
{
    QChart* chart = window.chartView(position)->chart();
    QLineSeries* line = window.line(position);
    // Converts the value of the point into the chart item's own coordinates, using that line's
    // axes.
    const QPointF onChart = chart->mapToPosition(line->at(point), line);
    // Chart-item coordinates go to scene coordinates and then into the view's viewport, which is
    // where the mouse event must land. This only gives the right place once the window has been
    // shown and laid out.
    return window.chartView(position)->mapFromScene(chart->mapToScene(onChart));
}

// The texts a chart shows: its title and its axes' labels.
QStringList chartTexts(QChartView* view)
{
    QStringList texts;
    // Qt Charts draws the title and the axis labels as both plain and simple text items, so both
    // kinds are collected. Hidden items are skipped, so labels the chart hides for lack of room
    // are not counted.
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            texts << text->toPlainText();
        else if (auto* simple = dynamic_cast<QGraphicsSimpleTextItem*>(item); simple && simple->isVisible())
            texts << simple->text();
    return texts;
}

// Shows the window on Page and waits until it is exposed. It returns false if the window never
// becomes exposed, and each caller wraps the call in QVERIFY.
bool showAndWait(HistoryWindow& window)
{
    window.showPage(Page);
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

// QtTest runs each private slot as one test function. A slot ending in _data supplies the rows for
// the slot of the same name without the suffix, and that slot runs once for each row.
class TestHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void samplesToDraw_data();
    void samplesToDraw();
    void storedTimes_data();
    void storedTimes();
    void figuresColumn_data();
    void figuresColumn();
    void axisScales_data();
    void axisScales();
    void timeAxisTicksReadOnce_data();
    void timeAxisTicksReadOnce();

    // QtTest calls init before every test function, and before every data row, wherever it sits in
    // this list. The functions listed before it are therefore preceded by it as well.
    void init();
    void rangesDrawTheirCaptures_data();
    void rangesDrawTheirCaptures();
    void longRangeIsDrawnFromAFewPointsPerColumn();
    void chartsTheTrackedFigures();
    void chartsAtMostEightFigures();
    void eachWatchShowsItsOwnCaptures_data();
    void eachWatchShowsItsOwnCaptures();
    void eachWatchKeepsItsOwnChoice();
    void anEmptyHistorySaysWhatToDo();
    void aLongWatchNameIsElidedNotWidened();
    void listShowsFiguresAsThePageShowedThem_data();
    void listShowsFiguresAsThePageShowedThem();
    void axesReadAsTheUserWritesFigures_data();
    void axesReadAsTheUserWritesFigures();
    void timeAxisOverMinutesReadsEachMinuteOnce();
    void clickOnAPointShowsItsSnapshot_data();
    void clickOnAPointShowsItsSnapshot();
    void exportHoldsTheRangeRows();
    void exportKeepsPageTextFromBeingTakenForAFormula_data();
    void exportKeepsPageTextFromBeingTakenForAFormula();
    void alertOptionPersists();
    void showsWhatIsWrongWithTheHistory();
    void opensOnTheMonitoredPage_data();
    void opensOnTheMonitoredPage();
    void unprovenCapturesAreMarked();
    void todayIsChartedBesideTheDaysBefore();
};

void TestHistoryWindow::samplesToDraw_data()
{
    QTest::addColumn<QVector<QPointF>>("samples");
    QTest::addColumn<QVector<int>>("marked");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QVector<int>>("kept");

    // Ten samples over two columns: the expectation is that every index is kept, because nothing
    // needs thinning.
    QVector<QPointF> few;
    for (int i = 0; i < 10; ++i)
        few << QPointF(i, i % 3);
    QTest::newRow("no more than the columns keep")
        << few << QVector<int>{} << 2 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    // A thousand flat samples give no highest or lowest point of their own. With flat data, what
    // is kept depends only on the first and last samples and on the marks.
    QVector<QPointF> flat;
    for (int i = 0; i < 1000; ++i)
        flat << QPointF(i, 0);
    QVector<QPointF> spikes = flat;
    // One spike up at index 500 and one down at 700. A single column must keep them beside the
    // first and last samples, giving {0, 500, 700, 999}.
    spikes[500].ry() = 100;
    spikes[700].ry() = -50;
    QTest::newRow("first, highest, lowest, last")
        << spikes << QVector<int>{} << 1 << QVector<int>{0, 500, 700, 999};
    // On flat data with samples 300 and 600 marked, the single column keeps only the first marked
    // one, 300, besides the ends.
    QTest::newRow("first marked of a column")
        << flat << QVector<int>{300, 600} << 1 << QVector<int>{0, 300, 999};

    // 150 samples in the first tenth of the time, 50 at its end: columns cut the time, not the count.
    QVector<QPointF> clustered;
    // The x values run from 0 to 149 and then from 1450 to 1499, so the time span is 0 to 1499.
    // Two columns split that span near 750. The first column holds indices 0 to 149 and keeps 0
    // and 149; the second holds 150 to 199 and keeps 150 and 199. Columns cut by count would
    // instead have split at index 100.
    for (int i = 0; i < 150; ++i)
        clustered << QPointF(i, i);
    for (int i = 0; i < 50; ++i)
        clustered << QPointF(1450 + i, 150 + i);
    QTest::newRow("columns of equal time")
        << clustered << QVector<int>{} << 2 << QVector<int>{0, 149, 150, 199};
}

void TestHistoryWindow::samplesToDraw()
{
    QFETCH(QVector<QPointF>, samples);
    QFETCH(QVector<int>, marked);
    QFETCH(int, columns);
    QFETCH(QVector<int>, kept);
    // The flags run in parallel to the samples, with only the indices listed in marked set true.
    // The expected result lists kept positions as indices into samples, not as points.
    QVector<bool> flags(samples.size(), false);
    for (int i : marked)
        flags[i] = true;
    QCOMPARE(korvane::samplesToDraw(samples, flags, columns), kept);
}

void TestHistoryWindow::storedTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("msecs");
    // Each valid row names the same instant, noon UTC, written with a different offset or as Z. A
    // text that parses must give exactly this number of milliseconds.
    const qint64 noon = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("east of UTC") << QStringLiteral("2026-12-13T20:00:00+08:00") << noon;
    QTest::newRow("west of UTC") << QStringLiteral("2026-12-13T06:30:00-05:30") << noon;
    QTest::newRow("UTC written out") << QStringLiteral("2026-12-13T12:00:00+00:00") << noon;
    QTest::newRow("UTC as Z") << QStringLiteral("2026-12-13T12:00:00Z") << noon;
    // A time with no offset cannot be placed on the UTC line. It must be rejected, which the test
    // sees as the -1 that value_or supplies.
    QTest::newRow("no offset") << QStringLiteral("2026-12-13T12:00:00") << qint64(-1);
    // February 30 does not exist, so a well-formed text with an impossible date is rejected too.
    QTest::newRow("no such day") << QStringLiteral("2026-02-30T12:00:00+08:00") << qint64(-1);
    QTest::newRow("not a time") << QStringLiteral("yesterday") << qint64(-1);
}

void TestHistoryWindow::storedTimes()
{
    QFETCH(QString, text);
    QFETCH(qint64, msecs);
    QCOMPARE(storedTimeMsecs(text).value_or(-1), msecs);

    // What the store writes reads back as the same second.
    const QDateTime now = QDateTime::currentDateTime();
    // Stored times keep whole seconds only. The comparison therefore uses toSecsSinceEpoch() *
    // 1000, which drops the milliseconds of now.
    QCOMPARE(storedTimeMsecs(storedTime(now)).value_or(-1), now.toSecsSinceEpoch() * 1000);
}

void TestHistoryWindow::figuresColumn_data()
{
    using Figures = QList<Figure>;
    QTest::addColumn<QVariant>("column");
    QTest::addColumn<Figures>("figures");
    QTest::addColumn<bool>("read");
    const Figures labelled = {{QStringLiteral("今日收入"), 1495.25, QStringLiteral("¥")},
                              {QStringLiteral("说 \"引号\"\n"), -0.25, QStringLiteral("%")},
                              {QString(), 1e21, QString()}};
    // A QVariant of type QString holding no value, the way a NULL column arrives. It must give no
    // result at all, which is different from an empty list of figures.
    QTest::newRow("NULL: not read") << QVariant(QMetaType::fromType<QString>()) << Figures() << false;
    QTest::newRow("as the store writes them")
        << QVariant(korvane::storedFigures(labelled)) << labelled << true;
    QTest::newRow("none on the page") << QVariant(QStringLiteral("[]")) << Figures() << true;
    QTest::newRow("numbers, as written before labels")
        << QVariant(QStringLiteral("[1234.5,-0.25,7]"))
        << Figures{{QString(), 1234.5, QString()}, {QString(), -0.25, QString()}, {QString(), 7, QString()}}
        << true;
    QTest::newRow("spaced") << QVariant(QStringLiteral(" [ 1 , 2.5 ] "))
                            << Figures{{QString(), 1, QString()}, {QString(), 2.5, QString()}} << true;
    QTest::newRow("null of an infinite number left out")
        << QVariant(QStringLiteral("[1,null,2]"))
        << Figures{{QString(), 1, QString()}, {QString(), 2, QString()}} << true;
    QTest::newRow("object without a value left out")
        << QVariant(QStringLiteral(R"([{"label":"a","value":null},{"label":"b","value":3,"unit":""}])"))
        << Figures{{QStringLiteral("b"), 3, QString()}} << true;
    // Text that is not valid JSON still counts as read, but it yields no figures. Only NULL means
    // that reading failed.
    QTest::newRow("a hole") << QVariant(QStringLiteral("[1,,2]")) << Figures() << true;
    QTest::newRow("not numbers") << QVariant(QStringLiteral("[\"1\"]")) << Figures() << true;
    QTest::newRow("not an array") << QVariant(QStringLiteral("12")) << Figures() << true;
    // The expected figures come from readFigures, so this row checks that figures, together with
    // the decimals the page showed, survive storedFigures and figuresFromStored unchanged.
    const Figures shown = readFigures(QStringLiteral("今日 ¥4,938.00 昨日 ¥3,703.50 点击 12"));
    QTest::newRow("with the decimals the page showed") << QVariant(storedFigures(shown)) << shown << true;
    const Figures written =
        readFigures(QStringLiteral("本月 ¥12.3万元 欧洲 35,70 € 亏损 (¥12.00) 余额 RMB88.00"));
    // An object carrying a magnitude outside what readFigures produces keeps its label and value.
    // The test expects the unknown magnitude to be dropped rather than the figure.
    QTest::newRow("a magnitude the reader never writes")
        << QVariant(QStringLiteral(R"([{"label":"a","value":3,"unit":"","magnitude":"亿亿"}])"))
        << Figures{{QStringLiteral("a"), 3, QString()}} << true;
    QTest::newRow("with the magnitude, the unit's place, the currency and the text read")
        << QVariant(storedFigures(written)) << written << true;
    QTest::newRow("decimals that are no count of digits")
        << QVariant(QStringLiteral(R"([{"label":"a","value":3,"unit":"","decimals":2.5},)"
                                   R"({"label":"b","value":4,"unit":"","decimals":-1}])"))
        << Figures{{QStringLiteral("a"), 3, QString()}, {QStringLiteral("b"), 4, QString()}} << true;
    // Builds "[0,1,...,3999]": the test on i < 3999 puts a comma after every number but the last
    // and closes the bracket after it.
    QString many = QStringLiteral("[");
    Figures first;
    for (int i = 0; i < 4000; ++i) {
        many += QString::number(i) + (i < 3999 ? QStringLiteral(",") : QStringLiteral("]"));
        // Only the first MaxFiguresKept numbers are expected back, in order, so the cap must drop
        // the tail rather than any other part.
        if (i < MaxFiguresKept)
            first.append({QString(), double(i), QString()});
    }
    QTest::newRow("4,000 numbers: the first ones kept") << QVariant(many) << first << true;
}

void TestHistoryWindow::figuresColumn()
{
    using Figures = QList<Figure>;
    QFETCH(QVariant, column);
    QFETCH(Figures, figures);
    QFETCH(bool, read);
    // Twice: the second read shares the labels of the first.
    for (int pass = 0; pass < 2; ++pass) {
        const std::optional<Figures> stored = figuresFromStored(column);
        QCOMPARE(stored.has_value(), read);
        QCOMPARE(stored.value_or(Figures()), figures);
        // Besides the values, the source text of each figure is compared through shownSource. This
        // checks that the text a figure was read from comes back as well.
        QStringList sources;
        for (const Figure& figure : stored.value_or(Figures()))
            sources << shownSource(figure);
        QStringList shownSources;
        for (const Figure& figure : figures)
            shownSources << shownSource(figure);
        QCOMPARE(sources, shownSources);
    }
}

void TestHistoryWindow::axisScales_data()
{
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("decimals");
    // From 1495.25 to 1512.75 the axis is expected to round out to 1495 to 1515, with 5 ticks.
    // That gives a step of (1515 - 1495) / 4 = 5 and labels without decimals.
    QTest::newRow("daily earnings") << 1495.25 << 1512.75 << 1495.0 << 1515.0 << 5 << 0;
    // Equal lowest and highest values must still give an axis with width: 1490 to 1505 with 4
    // ticks, a step of 5.
    QTest::newRow("flat") << 1495.25 << 1495.25 << 1490.0 << 1505.0 << 4 << 0;
    // All zeros must give -0.5 to 0.5 with 3 ticks. The step of 0.5 then needs one decimal.
    QTest::newRow("zero") << 0.0 << 0.0 << -0.5 << 0.5 << 3 << 1;
    QTest::newRow("wide, negative") << -2292.7825 << 48236.4325 << -20000.0 << 60000.0 << 5 << 0;
    // From 0.012 to 0.047 the axis becomes 0.01 to 0.05 with 5 ticks, a step of 0.01, which needs
    // 2 decimals.
    QTest::newRow("small") << 0.012 << 0.047 << 0.01 << 0.05 << 5 << 2;
}

void TestHistoryWindow::axisScales()
{
    QFETCH(double, lowest);
    QFETCH(double, highest);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, ticks);
    QFETCH(int, decimals);
    const ValueAxisScale scale = valueAxisScale(lowest, highest);
    // The bounds are doubles built from sums, so they are checked within 1e-9 rather than for
    // exact equality.
    QVERIFY(qAbs(scale.from - from) < 1e-9);
    QVERIFY(qAbs(scale.to - to) < 1e-9);
    QCOMPARE(scale.ticks, ticks);
    QCOMPARE(scale.decimals, decimals);

    // A local-time noon on a fixed date, so the expected formats do not depend on the day the test
    // runs.
    const qint64 noon = QDateTime(QDate(2026, 12, 13), QTime(12, 0)).toMSecsSinceEpoch();
    const TimeAxisScale day = timeAxisScale(noon - 6 * 3600 * 1000, noon);
    QCOMPARE(day.format, QStringLiteral("HH:mm"));
    // The axis must reach past both ends of the six hours, so the first and last points do not sit
    // on its edges.
    QVERIFY(day.from < noon - 6 * 3600 * 1000 && day.to > noon);
    QCOMPARE(timeAxisScale(noon - 3 * 24 * 3600 * 1000LL, noon).format, QStringLiteral("MM-dd"));
    // One instant alone must still get an axis that reaches beyond it.
    QVERIFY(timeAxisScale(noon, noon).to > noon);
}

void TestHistoryWindow::timeAxisTicksReadOnce_data()
{
    QTest::addColumn<qint64>("spanSecs");
    QTest::addColumn<QString>("format");
    const QString clock = QStringLiteral("HH:mm");
    // The spans run from no width at all to twenty years. Up to eighteen hours the labels are
    // expected to show clock times, from nearly a day to forty days dates without the year, and
    // from two years on the full date.
    QTest::newRow("one capture") << qint64(0) << clock;
    QTest::newRow("ten seconds") << qint64(10) << clock;
    QTest::newRow("two minutes") << qint64(120) << clock;
    QTest::newRow("three minutes") << qint64(180) << clock;
    QTest::newRow("an hour and a half") << qint64(5400) << clock;
    QTest::newRow("eighteen hours") << qint64(18 * 3600) << clock;
    QTest::newRow("nearly a day") << qint64(23 * 3600 + 1800) << QStringLiteral("MM-dd");
    QTest::newRow("three days") << qint64(3 * 86400) << QStringLiteral("MM-dd");
    QTest::newRow("forty days") << qint64(40 * 86400) << QStringLiteral("MM-dd");
    QTest::newRow("two years") << qint64(730 * 86400) << QStringLiteral("yyyy-MM-dd");
    QTest::newRow("twenty years") << qint64(7305 * 86400) << QStringLiteral("yyyy-MM-dd");
}

void TestHistoryWindow::timeAxisTicksReadOnce()
{
    QFETCH(qint64, spanSecs);
    QFETCH(QString, format);
    // The first time, 10:20:17, falls between minutes on purpose, so the ends of the axis have to
    // be rounded out to whole units.
    const qint64 first = QDateTime(QDate(2026, 12, 13), QTime(10, 20, 17)).toMSecsSinceEpoch();
    const qint64 last = first + spanSecs * 1000;
    const TimeAxisScale scale = timeAxisScale(first, last);
    QCOMPARE(scale.format, format);
    QVERIFY(scale.from < first && scale.to > last);
    QVERIFY2(scale.ticks >= 2 && scale.ticks <= 7, qPrintable(QString::number(scale.ticks)));
    // The axis puts its ticks evenly from one end to the other: each on a whole unit of its labels.
    QCOMPARE((scale.to - scale.from) % (scale.ticks - 1), 0);
    const qint64 step = (scale.to - scale.from) / (scale.ticks - 1);
    QStringList labels;
    for (int tick = 0; tick < scale.ticks; ++tick) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(scale.from + tick * step);
        // With the clock format, each tick must fall on a whole minute with no seconds or
        // milliseconds. With the date formats it must fall at local midnight, so every label names
        // its tick exactly.
        QVERIFY2(format == QStringLiteral("HH:mm") ? at.time().second() == 0 && at.time().msec() == 0
                                                  : at.time() == QTime(0, 0),
                 qPrintable(at.toString(Qt::ISODateWithMs)));
        labels << at.toString(format);
    }
    // Every label must be unique. Over two minutes starting at 10:20:17, ticks every 30 seconds
    // would print 10:20 twice, and this check rejects that.
    QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()).size(), labels.size());
}

void TestHistoryWindow::init()
{
    // Clears the stored choices, such as the tracked figures for each page and the alert option.
    // Each test then starts from the defaults, and no choice left by one test shows up in the
    // next.
    QSettings().clear();
}

void TestHistoryWindow::rangesDrawTheirCaptures_data()
{
    QTest::addColumn<HistoryRange>("range");
    QTest::addColumn<int>("captures");
    QTest::addColumn<QVector<int>>("points");
    QTest::addColumn<QVector<int>>("changedMarks");

    // Only the three captures of Page taken today count. Both lines have 3 points, and 2 captures
    // are marked as changed, because the third was stored as unchanged.
    QTest::newRow("今天") << HistoryRange::Today << 3 << QVector<int>{3, 3} << QVector<int>{2, 2};
    // Adds the capture from 3 days ago, [5]. It gives the first line a fourth point but has no
    // second figure, so the second line stays at 3 points.
    QTest::newRow("7天") << HistoryRange::SevenDays << 4 << QVector<int>{4, 3} << QVector<int>{3, 2};
    // Adds the capture from 20 days ago, which has no figures read. The count of captures grows to
    // 5, but no line gains a point.
    QTest::newRow("30天") << HistoryRange::ThirtyDays << 5 << QVector<int>{4, 3} << QVector<int>{3, 2};
    // Adds the capture from 60 days ago, [7,70], which gives each line one more point and one more
    // changed mark. The capture of the other page is never counted in any range.
    QTest::newRow("全部") << HistoryRange::All << 6 << QVector<int>{5, 4} << QVector<int>{4, 3};
}

void TestHistoryWindow::rangesDrawTheirCaptures()
{
    QFETCH(HistoryRange, range);
    QFETCH(int, captures);
    QFETCH(QVector<int>, points);
    QFETCH(QVector<int>, changedMarks);

    History history;
    const QDateTime now = QDateTime::currentDateTime();
    history.add(now.addDays(-60), QStringLiteral("[7,70]"), true);
    history.add(now.addDays(-20), QString(), true);
    history.add(now.addDays(-3), QStringLiteral("[5]"), true);
    history.add(today(1, 4), QStringLiteral("[1,10]"), true);
    history.add(today(2, 4), QStringLiteral("[2,20]"), true);
    history.add(today(3, 4), QStringLiteral("[2,20]"), false);
    // This capture is taken at the same moment as the one before it, but on another page. No count
    // in the data includes it, which shows that the window keeps to Page.
    history.add(today(3, 4), QStringLiteral("[9,90]"), true, QStringLiteral("http://127.0.0.1:8080/other"));

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    QTest::mouseClick(window.rangeButton(range), Qt::LeftButton);

    QCOMPARE(window.captures().size(), captures);
    QCOMPARE(window.lineCount(), points.size());
    for (int position = 0; position < points.size(); ++position) {
        QCOMPARE(window.line(position)->count(), points[position]);
        QCOMPARE(window.changedMarks(position)->count(), changedMarks[position]);
    }
    // The list: newest first, the changed ones marked.
    QAbstractItemModel* list = window.list()->model();
    QCOMPARE(list->rowCount(), captures);
    // The list shows the newest capture first. Row 0 is the unchanged today(3, 4) capture, whose
    // figures are written with two spaces between them and whose changed column is empty.
    QCOMPARE(list->index(0, CaptureListModel::FiguresColumn).data().toString(), QStringLiteral("2  20"));
    QVERIFY(list->index(0, CaptureListModel::ChangedColumn).data().toString().isEmpty());
    QVERIFY(
        list->index(1, CaptureListModel::ChangedColumn).data().toString().contains(QStringLiteral("变化")));
}

void TestHistoryWindow::longRangeIsDrawnFromAFewPointsPerColumn()
{
    History history;
    const int count = 20000;
    // Twenty thousand captures 30 seconds apart span a little under seven days, ending about now.
    // That puts them all inside the All range.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-30 * count);
    QList<NewRow> captures;
    for (int i = 0; i < count; ++i)
        captures.append(history.capture(first.addSecs(30 * i), QStringLiteral("[%1]").arg(i / 10), i % 10 == 0));
    // All rows are passed to a single add call rather than twenty thousand separate ones.
    QVERIFY(history.rows.add(captures));

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    QTest::mouseClick(window.rangeButton(HistoryRange::All), Qt::LeftButton);

    QCOMPARE(window.captures().size(), count);
    QCOMPARE(window.list()->model()->rowCount(), count);
    QCOMPARE(window.lineCount(), 1);
    QLineSeries* line = window.line(0);
    // The drawn line must have at most a third of the captures, that is at most 6666 points, while
    // the list still holds every capture.
    QVERIFY2(line->count() <= count / 3, qPrintable(QString::number(line->count())));
    // The line still runs from the first capture to the last, through the lowest and highest figure.
    QCOMPARE(line->at(0).y(), 0.0);
    QCOMPARE(line->at(line->count() - 1).y(), double((count - 1) / 10));
    // The last drawn point must lead back to the newest capture, so a click on a thinned line
    // still finds its own capture.
    QCOMPARE(window.captureOfPoint(0, line->count() - 1).id, window.captures().last().id);
}

void TestHistoryWindow::chartsTheTrackedFigures()
{
    History history;
    for (int i = 0; i < 4; ++i)
        history.add(today(i + 1, 5),
                    storedFigures({{QStringLiteral("今日收入"), 1495.25 + i, QStringLiteral("¥")},
                                   {QStringLiteral("本月收入"), 45939.65 + i, QStringLiteral("¥")},
                                   {QStringLiteral("今日点击"), 875.0 + i, QString()}}),
                    true);
    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));

    // Until the user chooses: the money figures, each in a chart of its own, titled by label and unit.
    QCOMPARE(window.lineCount(), 2);
    QCOMPARE(window.chartView(0)->chart()->title(), QStringLiteral("今日收入（¥）"));
    QCOMPARE(window.chartView(1)->chart()->title(), QStringLiteral("本月收入（¥）"));
    QCOMPARE(window.line(0)->count(), 4);
    // The fourth capture of the monthly figure is 45939.65 + 3.
    QCOMPARE(window.line(1)->at(3).y(), 45942.65);
    QListWidget* choices = window.figureChoices();
    QCOMPARE(choices->count(), 3);
    QCOMPARE(choices->item(2)->text(), QStringLiteral("今日点击"));
    QCOMPARE(choices->item(0)->checkState(), Qt::Checked);
    QCOMPARE(choices->item(2)->checkState(), Qt::Unchecked);

    // The user follows the clicks instead of the month.
    choices->item(1)->setCheckState(Qt::Unchecked);
    choices->item(2)->setCheckState(Qt::Checked);
    // The stored choice is one key per charted figure, in the order of the list. Each key holds
    // the figure's unit and label, and the unit is empty for the count.
    QCOMPARE(chosenTracked(Page),
             QStringList({QStringLiteral("1:¥:今日收入"), QStringLiteral("1::今日点击")}));
    QCOMPARE(window.lineCount(), 2);
    // The count has no unit, so its title is the bare label without parentheses.
    QCOMPARE(window.chartView(1)->chart()->title(), QStringLiteral("今日点击"));
    QVERIFY(!window.chartView(1)->isHidden());

    // Kept for the page: a window opened later charts the same.
    HistoryWindow again(*history.store);
    QVERIFY(showAndWait(again));
    QCOMPARE(again.lineCount(), 2);
    QCOMPARE(again.chartedKey(1), QStringLiteral("1::今日点击"));
    QCOMPARE(again.figureChoices()->item(1)->checkState(), Qt::Unchecked);

    // Nothing chosen goes back to the money figures.
    for (int i = 0; i < 3; ++i)
        again.figureChoices()->item(i)->setCheckState(Qt::Unchecked);
    // Unchecking all three stores an empty choice, and an empty choice falls back to the figures
    // with ¥, so the monthly figure returns as the second chart.
    QVERIFY(chosenTracked(Page).isEmpty());
    QCOMPARE(again.lineCount(), 2);
    QCOMPARE(again.chartedKey(1), QStringLiteral("1:¥:本月收入"));
}

namespace {

// The main tab's page with a capture of another page before it, and two background watches, one of them
// on the main tab's page too: 2 captures each, the first of each watch an hour before the second.
void addThreeWatches(History& history)
{
    // The main tab's watch has a capture of this page first. The window opened on Page does not
    // count it under the main watch, nor under 全部.
    const QString other = QStringLiteral("http://127.0.0.1:8080/other");
    const auto figures = [](double today) {
        return storedFigures({{QStringLiteral("今日收入"), today, QStringLiteral("¥")},
                              {QStringLiteral("今日点击"), 875.0, QString()}});
    };
    // The first row belongs to the main watch, with an empty watch name, and is filed under the
    // other page with today's figure 7.
    QList<NewRow> rows = {history.capture(today(1, 9), figures(7), true, other)};
    // An empty name stands for the main tab's watch, which the window shows as mainWatchCaption.
    const std::array<QString, 3> watches = {QString(), QStringLiteral("广告联盟"), QStringLiteral("联盟计划")};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 2; ++i) {
            // The times are today(2 + 3i + w, 9), so captures of the three watches take turns: w0,
            // w1, w2 and then again w0, w1, w2. The figure 10w + i gives 0, 10, 20, 1, 11, 21 in
            // time order. Each watch gets its own file name, so no two rows share a file.
            NewRow row = history.capture(today(2 + 3 * i + w, 9), figures(10 * w + i), true,
                                         w == 2 ? other : Page, QStringLiteral("%1-%2.jpg").arg(w).arg(i));
            row.watch = watches[size_t(w)];
            rows << row;
        }
    QVERIFY(history.rows.add(rows));
}

// Picks the watch by its caption in 收入历史's choice, with the keys.
void chooseWatch(HistoryWindow& window, const QString& caption)
{
    QComboBox* choice = window.watchChoice();
    // The choice is made with keys, the way a user would make it, rather than by setting the index
    // in code.
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Home);
    // The loop stops after count presses, so a caption that is missing cannot keep it going. The
    // QCOMPARE after it then records the failure and returns from this helper, and the calling
    // test goes on.
    for (int i = 0; i < choice->count() && choice->currentText() != caption; ++i)
        QTest::keyClick(choice, Qt::Key_Down);
    QCOMPARE(choice->currentText(), caption);
}

} // namespace

void TestHistoryWindow::eachWatchShowsItsOwnCaptures_data()
{
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QList<double>>("todays");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("csvHeader");

    // The main watch shows only its own captures of Page, 0 and 1. Its export header lists every
    // figure, not only the charted one, between the time and file columns and the changed column.
    QTest::newRow("收入监视") << "收入监视" << QList<double>{0, 1} << QStringList{"今日收入（¥）"}
                              << "时间,截图文件,今日收入（¥）,今日点击,变化";
    QTest::newRow("a background watch on the main tab's page")
        << "广告联盟" << QList<double>{10, 11} << QStringList{"今日收入（¥）"}
        << "时间,截图文件,今日收入（¥）,今日点击,变化";
    // 全部 shows every watch's captures in time order, and each watch's money figure gets its own
    // chart. The export gives every figure of every watch a column of its own, named as
    // watch·label.
    QTest::newRow("全部") << "全部" << QList<double>{0, 10, 20, 1, 11, 21}
                          << QStringList{"收入监视·今日收入（¥）", "广告联盟·今日收入（¥）", "联盟计划·今日收入（¥）"}
                          << "时间,截图文件,收入监视·今日收入（¥）,收入监视·今日点击,广告联盟·今日收入（¥）,"
                             "广告联盟·今日点击,联盟计划·今日收入（¥）,联盟计划·今日点击,变化";
}

void TestHistoryWindow::eachWatchShowsItsOwnCaptures()
{
    QFETCH(QString, watch);
    QFETCH(QList<double>, todays);
    QFETCH(QStringList, titles);
    QFETCH(QString, csvHeader);
    History history;
    addThreeWatches(history);
    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    // The window opens on the main tab's watch rather than on 全部.
    QCOMPARE(window.watchChoice()->currentText(), mainWatchCaption());
    QStringList offered;
    for (int i = 0; i < window.watchChoice()->count(); ++i)
        offered << window.watchChoice()->itemText(i);
    QCOMPARE(offered, QStringList({"全部", "收入监视", "广告联盟", "联盟计划"}));

    chooseWatch(window, watch);
    QList<double> shown;
    for (const CaptureRow& row : window.captures())
        shown << row.figures.value(0).value;
    QCOMPARE(shown, todays);
    QCOMPARE(window.list()->model()->rowCount(), todays.size());
    QStringList charted;
    for (int i = 0; i < window.lineCount(); ++i)
        charted << window.chartView(i)->chart()->title();
    QCOMPARE(charted, titles);
    // Figures can be chosen for one watch at a time. Under 全部 the list is disabled.
    QCOMPARE(window.figureChoices()->isEnabled(), watch != QStringLiteral("全部"));

    const QString csvPath = history.folder.filePath(QStringLiteral("导出.csv"));
    // Replacing the file chooser with a function that returns a fixed path lets the export run
    // without a dialog. The lambda holds csvPath by reference, which outlives the click.
    window.chooseExportFile = [&csvPath] { return csvPath; };
    QTest::mouseClick(window.exportButton(), Qt::LeftButton);
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = asASpreadsheetReadsIt(csv.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(0), csvHeader);
    // The header, one line per capture, and an empty string after the final CR LF: the capture
    // count plus two.
    QCOMPARE(lines.size(), todays.size() + 2);
}

void TestHistoryWindow::eachWatchKeepsItsOwnChoice()
{
    History history;
    addThreeWatches(history);
    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));

    // The clicks are followed for one background watch alone.
    chooseWatch(window, QStringLiteral("广告联盟"));
    // This watch's captures carry two figures, today's earnings and today's clicks.
    QCOMPARE(window.figureChoices()->count(), 2);
    window.figureChoices()->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(window.lineCount(), 2);
    // The choice is kept under the page and the id made from the watch's name. The main watch's
    // choice for the same page stays empty.
    QCOMPARE(chosenTracked(Page, watchIdOfName(QStringLiteral("广告联盟"))),
             QStringList({QStringLiteral("1:¥:今日收入"), QStringLiteral("1::今日点击")}));
    QVERIFY(chosenTracked(Page).isEmpty());

    // The main tab's watch of the same page keeps the money figures; 全部 charts each watch's own.
    chooseWatch(window, mainWatchCaption());
    // Back on the main watch, its untouched choice charts only the money figure, and the clicks
    // are unchecked there.
    QCOMPARE(window.lineCount(), 1);
    QCOMPARE(window.figureChoices()->item(1)->checkState(), Qt::Unchecked);
    chooseWatch(window, QStringLiteral("全部"));
    QStringList charted;
    for (int i = 0; i < window.lineCount(); ++i)
        charted << window.chartView(i)->chart()->title();
    // Under 全部 each watch is charted by its own choice. Only 广告联盟 adds the clicks.
    QCOMPARE(charted, QStringList({"收入监视·今日收入（¥）", "广告联盟·今日收入（¥）", "广告联盟·今日点击",
                                   "联盟计划·今日收入（¥）"}));

    // A recorded capture of that watch is judged by its choice too.
    CapturedPage capture;
    capture.takenAt = QDateTime::currentDateTime();
    capture.page = Page;
    capture.watch = QStringLiteral("广告联盟");
    capture.watchId = watchIdOfName(capture.watch);
    capture.text = QStringLiteral("今日收入 ¥11\n今日点击 876");
    // A new capture of that watch is decided with the same per-watch choice. The figures it tracks
    // must be exactly the ones chosen above.
    QCOMPARE(DecidingHistory(*history.store).record(capture).decided.tracked,
             QStringList({QStringLiteral("1:¥:今日收入"), QStringLiteral("1::今日点击")}));
}

void TestHistoryWindow::anEmptyHistorySaysWhatToDo()
{
    History history;
    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    // Both a store with no rows and a window showing nothing must show a hint that tells the user
    // how to start.
    QVERIFY(window.emptyHint()->isVisible());
    QVERIFY(window.emptyHint()->text().contains(QStringLiteral("开始")));
    history.add(today(1, 2), storedFigures({{QStringLiteral("今日收入"), 1.0, QStringLiteral("¥")}}), true);
    // Calling showPage again makes the window read the store anew. QTRY_VERIFY then polls and lets
    // the event loop run until the hint goes away or the default timeout passes.
    window.showPage(Page);
    QTRY_VERIFY(!window.emptyHint()->isVisible());
}

void TestHistoryWindow::aLongWatchNameIsElidedNotWidened()
{
    History history;
    // A name of the longest allowed length, MaxWatchNameLength characters, all the same character.
    const QString name(MaxWatchNameLength, u'名');
    NewRow row = history.capture(
        today(1, 2), storedFigures({{QStringLiteral("今日收入"), 1.0, QStringLiteral("¥")}}), true, Page);
    row.watch = name;
    QVERIFY(history.rows.add({row}));
    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    chooseWatch(window, name);
    // The window opens within a screen 1280 pixels wide, the buttons at the end of the top row too.
    QVERIFY2(window.sizeHint().width() <= 1280, qPrintable(QString::number(window.sizeHint().width())));
    // The full name must stay available as the tooltip of the chosen item, so shortening the shown
    // text loses nothing.
    QCOMPARE(window.watchChoice()->itemData(window.watchChoice()->currentIndex(), Qt::ToolTipRole).toString(),
             name);
}

void TestHistoryWindow::chartsAtMostEightFigures()
{
    History history;
    QList<Figure> figures;
    // Twenty figures all carry the ¥ unit, so all of them qualify for charting by default.
    for (int i = 0; i < 20; ++i)
        figures.append({QStringLiteral("渠道%1").arg(i), 100.0 + i, QStringLiteral("¥")});
    history.add(today(1, 3), storedFigures(figures), true);
    history.add(today(2, 3), storedFigures(figures), false);

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));

    // Only MaxChartedFigures of them get charts, while all twenty stay offered in the list.
    QCOMPARE(window.lineCount(), MaxChartedFigures);
    QCOMPARE(window.figureChoices()->count(), 20);
    // The eighth chart must be figure 渠道7, so the charts are the first figures in the order they
    // were read.
    QCOMPARE(window.chartView(7)->chart()->title(), QStringLiteral("渠道7（¥）"));
}

void TestHistoryWindow::listShowsFiguresAsThePageShowedThem_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("listed");
    // Each figure's label, value, unit and the text it was read from.
    QTest::addColumn<QString>("detail");
    QTest::newRow("a whole amount beside one with cents")
        << storedFigures(readFigures(QStringLiteral("今日收入 ¥4,938 昨日收入 ¥3,703.50")))
        << QStringLiteral("今日收入 ¥4,938  昨日收入 ¥3,703.50")
        << QStringLiteral("这次截图读到的数字：\n今日收入　值 4,938　单位 ¥　原文“¥4,938”\n"
                          "昨日收入　值 3,703.5　单位 ¥　原文“¥3,703.50”");
    QTest::newRow("zero cents shown")
        << storedFigures(readFigures(QStringLiteral("今日收入 ¥4,938.00 昨日收入 ¥3,703.50")))
        << QStringLiteral("今日收入 ¥4,938.00  昨日收入 ¥3,703.50")
        << QStringLiteral("这次截图读到的数字：\n今日收入　值 4,938　单位 ¥　原文“¥4,938.00”\n"
                          "昨日收入　值 3,703.5　单位 ¥　原文“¥3,703.50”");
    QTest::newRow("written otherwise, a magnitude and a name, a count")
        << storedFigures(readFigures(QStringLiteral("今日收入 ¥1234.56 本月收入 12.3万元 今日点击 875")))
        << QStringLiteral("今日收入 ¥1,234.56  本月收入 12.3万元  今日点击 875")
        << QStringLiteral(
               "这次截图读到的数字：\n今日收入　值 1,234.56　单位 ¥　原文“¥1234.56”\n"
               "本月收入　值 123,000　单位 元（CNY）　原文“12.3万元”\n今日点击　值 875　无单位　原文“875”");
    QTest::newRow("kept before the decimals were")
        << QStringLiteral(R"([{"label":"今日收入","value":4938,"unit":"¥"},)"
                          R"({"label":"昨日收入","value":3703.5,"unit":"¥"}])")
        << QStringLiteral("今日收入 ¥4,938  昨日收入 ¥3,703.50")
        << QStringLiteral("这次截图读到的数字：\n今日收入　值 4,938　单位 ¥　原文“¥4,938”\n"
                          "昨日收入　值 3,703.5　单位 ¥　原文“¥3,703.50”");
    // Bare numbers from an older format have no labels. The tooltip marks each one as unlabelled
    // and without a unit.
    QTest::newRow("kept before the labels were")
        << QStringLiteral("[1000.5,7]") << QStringLiteral("1,000.5  7")
        << QStringLiteral("这次截图读到的数字：\n（无标签）　值 1,000.5　无单位　原文“1,000.5”\n"
                          "（无标签）　值 7　无单位　原文“7”");
    // An empty array lists nothing, and the tooltip says that no figures were read from the
    // capture.
    QTest::newRow("none read") << QStringLiteral("[]") << QString()
                               << QStringLiteral("这次截图的文字里没有读到数字。");
}

void TestHistoryWindow::listShowsFiguresAsThePageShowedThem()
{
    QFETCH(QString, column);
    QFETCH(QString, listed);
    QFETCH(QString, detail);
    History history;
    history.add(today(1, 2), column, true);

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    // The only capture sits in row 0. Its figures cell gives the listed form as display text and
    // the full detail as its tooltip.
    const QModelIndex figures = window.list()->model()->index(0, CaptureListModel::FiguresColumn);
    QCOMPARE(figures.data().toString(), listed);
    QCOMPARE(figures.data(Qt::ToolTipRole).toString(), detail);
}

void TestHistoryWindow::axesReadAsTheUserWritesFigures_data()
{
    QTest::addColumn<HistoryRange>("range");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("timeFormat");
    // With only today's captures the time axis shows clock times. With a capture three days back
    // under All, it shows dates instead.
    QTest::newRow("today: clock times") << HistoryRange::Today << 0 << QStringLiteral("HH:mm");
    QTest::newRow("all, over days: dates") << HistoryRange::All << 3 << QStringLiteral("MM-dd");
}

void TestHistoryWindow::axesReadAsTheUserWritesFigures()
{
    QFETCH(HistoryRange, range);
    QFETCH(int, days);
    QFETCH(QString, timeFormat);
    History history;
    if (days > 0)
        history.add(QDateTime::currentDateTime().addDays(-days),
                    storedFigures({{QStringLiteral("今日收入"), 45000.5, QStringLiteral("¥")}}), true);
    for (int i = 1; i <= 6; ++i)
        history.add(today(i, 7),
                    storedFigures({{QStringLiteral("今日收入"), 47000.25 + 200 * i, QStringLiteral("¥")}}),
                    true);

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    QTest::mouseClick(window.rangeButton(range), Qt::LeftButton);
    // Lets the chart finish laying out its axes and labels before their text items are read.
    QCoreApplication::processEvents();

    QCOMPARE(window.lineCount(), 1);
    QCOMPARE(window.timeAxis(0)->format(), timeFormat);
    // The first and last points stand clear of the edges.
    QVERIFY(window.timeAxis(0)->min().toMSecsSinceEpoch() < window.line(0)->at(0).x());
    QVERIFY(window.timeAxis(0)->max().toMSecsSinceEpoch() >
            window.line(0)->at(window.line(0)->count() - 1).x());
    const QStringList texts = chartTexts(window.chartView(0));
    // Round steps written as every figure is, the unit before them; no label cut short.
    const QRegularExpression valueLabel(QStringLiteral(R"(^¥\d{1,3}(,\d{3})*$)"));
    int values = 0;
    for (const QString& text : texts) {
        QVERIFY2(!text.contains(u'…') && !text.contains(QStringLiteral("...")), qPrintable(text));
        if (text.startsWith(u'¥')) {
            QVERIFY2(valueLabel.match(text).hasMatch(), qPrintable(text));
            ++values;
        }
    }
    QVERIFY2(values >= 3, qPrintable(texts.join(" / ")));
    // 48000, written as formatFigure writes it with no decimals, must be one of the labels.
    QVERIFY2(texts.contains(formatFigure(48000, QStringLiteral("¥"), 0)), qPrintable(texts.join(" / ")));
}

void TestHistoryWindow::timeAxisOverMinutesReadsEachMinuteOnce()
{
    History history;
    // Three captures on a fixed past date, one minute apart. They lie outside today, so the All
    // range is needed to see them.
    const QDateTime first(QDate(2025, 6, 13), QTime(10, 20));
    for (int minute = 0; minute < 3; ++minute)
        history.add(first.addSecs(60 * minute),
                    storedFigures({{QStringLiteral("今日收入"), 100.0 + minute, QStringLiteral("¥")}}), true);

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    QTest::mouseClick(window.rangeButton(HistoryRange::All), Qt::LeftButton);
    QCoreApplication::processEvents();

    QCOMPARE(window.line(0)->count(), 3);
    const QRegularExpression clock(QStringLiteral(R"(^\d\d:\d\d$)"));
    QStringList times;
    for (const QString& text : chartTexts(window.chartView(0)))
        if (clock.match(text).hasMatch())
            times << text;
    QVERIFY2(times.size() >= 3, qPrintable(times.join(' ')));
    // At least three clock labels, and none of them repeated, so each minute is named only once.
    QCOMPARE(QSet<QString>(times.cbegin(), times.cend()).size(), times.size());
}

void TestHistoryWindow::clickOnAPointShowsItsSnapshot_data()
{
    QTest::addColumn<bool>("fileKept");
    QTest::newRow("snapshot kept") << true;
    QTest::newRow("snapshot gone") << false;
}

void TestHistoryWindow::clickOnAPointShowsItsSnapshot()
{
    QFETCH(bool, fileKept);

    History history;
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    QStringList files;
    // Three captures with the figures 0, 100 and 200 and plain red, green and blue pictures. Each
    // is saved to the file recorded for its capture, at JPEG quality 95.
    for (int i = 0; i < colours.size(); ++i) {
        files << history.add(today(i + 1, 4), QStringLiteral("[%1]").arg(i * 100), true);
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(colours[i]);
        QVERIFY(picture.save(files.last(), "JPEG", 95));
    }
    if (!fileKept)
        QVERIFY(QFile::remove(files[1]));

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    QCOMPARE(window.lineCount(), 1);
    QCOMPARE(window.line(0)->count(), 3);
    // Clicks the middle point, the green capture, where it is drawn in the viewport.
    QTest::mouseClick(window.chartView(0)->viewport(), Qt::LeftButton, {}, placeOf(window, 0, 1));

    // The caption names the clicked capture's file whether or not the file still exists.
    QVERIFY(window.snapshotCaption()->text().contains(files[1]));
    const QPixmap shown = window.snapshot()->pixmap();
    if (fileKept) {
        QVERIFY(!shown.isNull());
        const QColor centre = shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2);
        // JPEG changes plain colours a little, so the centre pixel only has to lie close to pure
        // green (0, 255, 0) to show it is the middle picture.
        QVERIFY2(qAbs(centre.red() - 0) < 30 && qAbs(centre.green() - 255) < 40 && centre.blue() < 30,
                 qPrintable(centre.name()));
    } else {
        QVERIFY(shown.isNull());
        // When the file is missing, no picture is shown and the caption says that the file is
        // gone.
        QVERIFY(window.snapshotCaption()->text().contains(QStringLiteral("文件已经不在了")));
    }
    // The list follows, to the same capture.
    QCOMPARE(window.list()->currentIndex().row(), 1);
}

void TestHistoryWindow::exportHoldsTheRangeRows()
{
    History history;
    const QDateTime now = QDateTime::currentDateTime();
    // The file name holds a comma, so its cell must be quoted in the export.
    const QString first =
        history.add(now.addDays(-40), QStringLiteral("[1234.5,7]"), true, Page, QStringLiteral("a,b.jpg"));
    // No figures were read for this capture and it is unchanged: its figure cell stays empty and
    // its changed cell is 0.
    const QString second = history.add(now.addDays(-2), QString(), false);
    const QString third = history.add(now.addDays(-1), QStringLiteral("[-0.25]"), true);

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    const QString csvPath = history.folder.filePath(QStringLiteral("导出.csv"));
    window.chooseExportFile = [&csvPath] { return csvPath; };

    QTest::mouseClick(window.rangeButton(HistoryRange::ThirtyDays), Qt::LeftButton);
    QTest::mouseClick(window.exportButton(), Qt::LeftButton);
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // peek reads the first three bytes without consuming them. The file must begin with the
    // byte-order mark before the whole of it is decoded below.
    QVERIFY(csv.peek(3) == "\xEF\xBB\xBF");
    // The 30 days leave out the capture from 40 days ago. The export lists captures oldest first,
    // unlike the list, and names the one unlabelled figure column 数字1, since no capture in range
    // has a second figure.
    QCOMPARE(asASpreadsheetReadsIt(csv.readAll()).split(QStringLiteral("\r\n")),
             QStringList({QStringLiteral("时间,截图文件,数字1,变化"),
                          storedTime(now.addDays(-2)) + QLatin1Char(',') + second + QStringLiteral(",,0"),
                          storedTime(now.addDays(-1)) + QLatin1Char(',') + third + QStringLiteral(",-0.25,1"),
                          QString()}));
    // Closed so the same file can be opened again after the next export, which writes to the same
    // path.
    csv.close();

    QTest::mouseClick(window.rangeButton(HistoryRange::All), Qt::LeftButton);
    QTest::mouseClick(window.exportButton(), Qt::LeftButton);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = asASpreadsheetReadsIt(csv.readAll()).split(QStringLiteral("\r\n"));
    // Header, three captures and the empty string after the last CR LF. The capture from 40 days
    // ago adds 数字2, since it has two figures.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("时间,截图文件,数字1,数字2,变化"));
    QCOMPARE(lines[1],
             storedTime(now.addDays(-40)) + QStringLiteral(",\"") + first + QStringLiteral("\",1234.5,7,1"));
}

void TestHistoryWindow::exportKeepsPageTextFromBeingTakenForAFormula_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("marked");
    // Each of these labels begins with =, +, -, @, a tab or a carriage return. The expected export
    // puts an apostrophe in front of each of them.
    QTest::newRow("formula") << "=HYPERLINK(\"http://x\",\"y\")" << true;
    QTest::newRow("plus") << "+1+1" << true;
    QTest::newRow("minus") << "-2+3" << true;
    QTest::newRow("at") << "@SUM(A1)" << true;
    QTest::newRow("tab") << "\t=1" << true;
    QTest::newRow("carriage return") << "\r=1" << true;
    QTest::newRow("plain") << "今日收入" << false;
}

void TestHistoryWindow::exportKeepsPageTextFromBeingTakenForAFormula()
{
    QFETCH(QString, label);
    QFETCH(bool, marked);
    History history;
    // The label comes from the page and heads the figure's column. The amount is negative, so its
    // cell also begins with a minus sign.
    history.add(today(1, 2), storedFigures({Figure{label, -12.5, QStringLiteral("¥")}}), true);

    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    const QString csvPath = history.folder.filePath(QStringLiteral("导出.csv"));
    window.chooseExportFile = [&csvPath] { return csvPath; };
    QTest::mouseClick(window.exportButton(), Qt::LeftButton);

    // The cells are split by csvCells rather than by lines, because a label holding a carriage
    // return or quotes stays inside one quoted cell.
    const QList<QStringList> cells = csvCells(asASpreadsheetReadsIt(readFile(csvPath)));
    QCOMPARE(cells.size(), 2);
    // The label, the page's text, heads its column marked as text; the amount, a number of our own,
    // stays a number.
    QCOMPARE(cells[0].value(2), (marked ? QStringLiteral("'") : QString()) + label + QStringLiteral("（¥）"));
    // The amount is written by the program itself, so it keeps its minus sign without a prefix and
    // stays a number.
    QCOMPARE(cells[1].value(2), QStringLiteral("-12.5"));
}

void TestHistoryWindow::alertOptionPersists()
{
    History history;
    {
        HistoryWindow window(*history.store);
        QVERIFY(showAndWait(window));
        // It starts unchecked because init cleared the settings.
        QVERIFY(!window.alertOnlyOnChange()->isChecked());
        QTest::mouseClick(window.alertOnlyOnChange(), Qt::LeftButton);
        QCOMPARE(Settings::instance().value(Option::AlertOnlyOnChange), true);
    }
    // The first window was destroyed at the end of the block. The new one has to find the option
    // in the settings, and it shows it as checked even before it is shown.
    HistoryWindow again(*history.store);
    QVERIFY(again.alertOnlyOnChange()->isChecked());
    QVERIFY(showAndWait(again));
    QTest::mouseClick(again.alertOnlyOnChange(), Qt::LeftButton);
    // A second click turns it off again, and the setting must follow.
    QCOMPARE(Settings::instance().value(Option::AlertOnlyOnChange), false);
}

void TestHistoryWindow::showsWhatIsWrongWithTheHistory()
{
    // The database's folder cannot be made: a file stands in its place.
    QTemporaryDir folder;
    // A file named data takes the place of the folder the database path needs, so the store cannot
    // create its folder.
    QFile blocker(folder.filePath(QStringLiteral("data")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HistoryStore store(folder.filePath(QStringLiteral("data/history.sqlite")));
    QVERIFY(!store.problem().isEmpty());

    HistoryWindow window(store);
    // The store here is a local rather than a History, so the window is shown and waited for
    // directly.
    window.showPage(Page);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.problem()->isVisible());
    // The window shows the store's own problem text word for word, and lists no captures.
    QCOMPARE(window.problem()->text(), store.problem());
    QCOMPARE(window.captures().size(), 0);
}

void TestHistoryWindow::opensOnTheMonitoredPage_data()
{
    QTest::addColumn<bool>("fromPopup");
    QTest::newRow("click on the popup's picture") << true;
    QTest::newRow("double click on the preview") << false;
}

void TestHistoryWindow::opensOnTheMonitoredPage()
{
    QFETCH(bool, fromPopup);

    // Relative paths, such as the picture saved for the popup below, are written into this test's
    // working directory.
    WorkingDirectory folder;
    QVERIFY(folder.isValid());
    HttpServer server;
    QVERIFY(server.listen());
    // The monitored page as served to the program's browser, showing one amount.
    server.setPage(QStringLiteral("/earnings"), {200, "text/html; charset=utf-8", "<p>今日收入 ¥12.50</p>"});
    ProgramWindows windows;
    const QString page = server.url(QStringLiteral("/earnings"));
    QVERIFY(waitForLoad(*windows.form().WebBrowser1, page));
    // One capture of the monitored page and two of another: the window shows the monitored one's.
    HistoryRows rows(windows.history().path());
    const QString other = server.url(QStringLiteral("/other"));
    for (const QString& captured : {page, other, other})
        QVERIFY(rows.add({{QDateTime::currentDateTime(), "s", "f.jpg", captured, QString(), "[12.5]", true}}));
    // The history window does not exist yet; one of the two actions below must create it.
    QVERIFY(!windows.form().HistoryView);

    if (fromPopup) {
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // The picture is saved under the stamp the popup is then given, so the popup has an image
        // to show and to click.
        QVERIFY(picture.save(QStringLiteral("tupian/2026-01-01-09-30.jpg"), "JPEG"));
        windows.popup().ShowCapturePopup(QStringLiteral("2026-01-01-09-30"));
        QVERIFY(QTest::qWaitForWindowExposed(&windows.popup()));
        QTest::mouseClick(windows.popup().Image1, Qt::LeftButton);
    } else {
        QTest::mouseDClick(windows.form().Image1, Qt::LeftButton);
    }

    HistoryWindow* history = windows.form().HistoryView;
    QVERIFY(history);
    QVERIFY(QTest::qWaitForWindowExposed(history));
    QVERIFY(history->isWindow());
    QCOMPARE(history->windowTitle(), QStringLiteral("收入历史"));
    // Only the capture of the page the browser shows is counted, not the two of the other page.
    QCOMPARE(history->captures().size(), 1);
    QCOMPARE(history->lineCount(), 1);
    QCOMPARE(history->line(0)->count(), 1);

    // Left open while the monitor pane goes on to the other page, it follows.
    server.setPage(QStringLiteral("/other"), {200, "text/html; charset=utf-8", "<p>今日收入 ¥13.50</p>"});
    QVERIFY(waitForLoad(*windows.form().WebBrowser1, other));
    // Navigating to the other page must switch the open window to that page's two captures.
    // QTRY_COMPARE waits for this, since the window only follows once the page has loaded.
    QTRY_COMPARE(history->captures().size(), 2);
}

void TestHistoryWindow::unprovenCapturesAreMarked()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    {
        // A database from before captures were proven fresh, with one capture in it.
        HistoryRows old(path);
        // Creates the table in its earliest form, without the column for proof, and adds one
        // capture to it.
        QVERIFY(old.makeFirstTable());
        QVERIFY(old.add({{today(1, 4), "old", "old.jpg", Page, "今日收入 1", "[1]", true}}));
    }

    // Opening an earlier database must bring it up to date without reporting a problem.
    HistoryStore store(path);
    QVERIFY2(store.problem().isEmpty(), qPrintable(store.problem()));
    DecidingHistory recorder(store);
    for (const bool proven : {false, true}) {
        // An unproven capture at today(2, 4) and a proven one at today(3, 4). They are recorded in
        // time order through DecidingHistory, as a live capture would be.
        CapturedPage capture{today(proven ? 3 : 2, 4), QStringLiteral("new"), folder.filePath("new.jpg"), Page,
                             QStringLiteral("今日收入 2")};
        capture.proven = proven;
        recorder.record(capture);
    }
    QVERIFY2(store.problem().isEmpty(), qPrintable(store.problem()));
    // Rows in stored order. The old capture has -1 for unknown proof, then the unproven one with 0
    // and the proven one with 1.
    const QList<StoredRow> proven = HistoryRows(path).after(0);
    QCOMPARE(proven.size(), 3);
    QCOMPARE(proven[0].proven, -1);
    QCOMPARE(proven[1].proven, 0);
    QCOMPARE(proven[2].proven, 1);

    // Newest first: the proven capture, the unproven one, the one from before, whose proof nobody knows.
    HistoryWindow window(store);
    QVERIFY(showAndWait(window));
    QAbstractItemModel* list = window.list()->model();
    QCOMPARE(list->rowCount(), 3);
    // Newest first: the proven capture gets no mark in the frame column.
    QVERIFY(list->index(0, CaptureListModel::FrameColumn).data().toString().isEmpty());
    // The unproven capture is marked, and its time cell gets a tooltip.
    QCOMPARE(list->index(1, CaptureListModel::FrameColumn).data().toString(), CaptureListModel::UnprovenMark);
    QVERIFY(!list->index(1, CaptureListModel::TimeColumn).data(Qt::ToolTipRole).toString().isEmpty());
    // The old capture, of unknown proof, is not marked as unproven.
    QVERIFY(list->index(2, CaptureListModel::FrameColumn).data().toString().isEmpty());

    // Opened again, the database already has the column.
    HistoryStore again(path);
    QVERIFY2(again.problem().isEmpty(), qPrintable(again.problem()));
}

// Beside today's line, when ticked, yesterday's at the same times of day and the average of the 7 days
// before, paler in the line's hue; a daily figure's line breaks where it starts its day anew.
void TestHistoryWindow::todayIsChartedBesideTheDaysBefore()
{
    MovedClock clock;
    const QDate day(2026, 12, 10);
    // The clock is moved to 15:00 on a fixed day, so "now" and "today" are the same every time the
    // test runs.
    clock.setTo(QDateTime(day, QTime(15, 0)));
    History history;
    const QList<QTime> times{QTime(9, 0), QTime(12, 0), QTime(21, 0)};
    // Two days back: 40, 400 and 800 at 9:00, 12:00 and 21:00. Yesterday: 20, 300 and 500. Today:
    // 10 and 120, with no 21:00 capture yet.
    const QList<QList<double>> days{{40, 400, 800}, {20, 300, 500}, {10, 120}};
    for (int back = 2; back >= 0; --back)
        for (qsizetype i = 0; i < days[2 - back].size(); ++i)
            history.add(QDateTime(day.addDays(-back), times[i]),
                        storedFigures({{QStringLiteral("今日收入"), days[2 - back][i], QStringLiteral("¥")}}),
                        true);
    // Puts a time of day on today's date, where the lines of earlier days are also drawn.
    const auto at = [&day](QTime time) { return double(QDateTime(day, time).toMSecsSinceEpoch()); };

    // Until ticked, today's line alone, as ever.
    HistoryWindow window(*history.store);
    QVERIFY(showAndWait(window));
    QVERIFY(!window.yesterdayChoice()->isChecked());
    QVERIFY(!window.weekAverageChoice()->isChecked());
    QCOMPARE(window.line(0)->points(), (QList<QPointF>{{at(times[0]), 10}, {at(times[1]), 120}}));
    QCOMPARE(window.yesterdayLine(0)->count(), 0);
    QCOMPARE(window.weekAverageLine(0)->count(), 0);
    // Only today's values, up to 120, are plotted, so the axis stays below 300.
    QVERIFY(window.valueAxis(0)->max() < 300);

    // Yesterday's captures at their times of day as far as today has come, today's line as it was, the
    // axis holding both.
    QTest::mouseClick(window.yesterdayChoice(), Qt::LeftButton);
    // Yesterday's 21:00 capture comes after 15:00 and is left out. Its 300 at 12:00 makes the axis
    // rise to at least 300.
    QCOMPARE(window.yesterdayLine(0)->points(), (QList<QPointF>{{at(times[0]), 20}, {at(times[1]), 300}}));
    QCOMPARE(window.line(0)->count(), 2);
    QVERIFY(window.valueAxis(0)->max() >= 300);
    const QColor line = window.line(0)->color();
    const QColor paler = window.yesterdayLine(0)->color();
    // The earlier day's line keeps the hue of today's line, within one degree, and is lighter.
    QVERIFY(qAbs(paler.hsvHue() - line.hsvHue()) <= 1);
    QVERIFY(paler.lightness() > line.lightness());

    // The 7 days' average over the days that have one, interpolated between captures.
    QTest::mouseClick(window.weekAverageChoice(), Qt::LeftButton);
    const QList<QPointF> average = window.weekAverageLine(0)->points();
    // At 9:00 the average of the two earlier days is (40 + 20) / 2 = 30.
    QCOMPARE(average.first(), QPointF(at(times[0]), 30));
    // At 10:30, halfway from 9:00 to 12:00: two days back gives 40 + 360 / 2 = 220 and yesterday
    // gives 20 + 280 / 2 = 160, so the average is 190.
    QVERIFY(average.contains(QPointF(at(QTime(10, 30)), (220.0 + 160.0) / 2)));
    QVERIFY(average.contains(QPointF(at(times[1]), 350)));
    // Up to now, 15:00: a third of the way from 12:00 to 21:00 on both days.
    QCOMPARE(average.last().x(), at(QTime(15, 0)));
    // At 15:00, a third of the way from 12:00 to 21:00: 400 + 400 / 3 two days back and 300 + 200
    // / 3 yesterday, and the line point is their mean.
    QCOMPARE(average.last().y(), ((400 + 400 / 3.0) + (300 + 200 / 3.0)) / 2);

    // Over 7 days the line breaks at each midnight reset instead of falling; the days before are for 今天.
    QTest::mouseClick(window.rangeButton(HistoryRange::SevenDays), Qt::LeftButton);
    // Over seven days the choice of yesterday's line is disabled, and the line itself is emptied.
    QVERIFY(!window.yesterdayChoice()->isEnabled());
    QCOMPARE(window.yesterdayLine(0)->count(), 0);
    // The expected counts fit one day's three captures on the main line, with two further pieces
    // after it: one starting at yesterday's 20 and one holding today's two captures. This way the
    // drops from 800 to 20 and from 500 to 10 break the line instead of being drawn.
    QCOMPARE(window.line(0)->count(), 3);
    QCOMPARE(window.linePieces(0).size(), 2);
    QCOMPARE(window.linePieces(0)[0]->at(0).y(), 20.0);
    QCOMPARE(window.linePieces(0)[1]->points(), (QList<QPointF>{{at(times[0]), 10}, {at(times[1]), 120}}));
}

KORVANE_TEST_MAIN(TestHistoryWindow)
#include "test_historywindow.moc"
