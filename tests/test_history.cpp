/*
 * Tests for how the program reads labelled figures from the text a page shows, decides whether
 * they changed, alerts, and writes each capture to the history database, and how it behaves when
 * that database fails. Tests that drive the monitor window share one HTTP server, one set of
 * program windows and one history file, all set up in initTestCase after the file is deleted.
 * m_earnings supplies the text that /earnings serves on each request, so a test scripts each tick
 * by swapping it and then puts the default back. Other tests open a HistoryStore on a temporary
 * file and record through DecidingHistory directly.
 */
#include "app/CaptureAlert.h"
#include "app/CapturePipeline.h"
#include "app/TForm1.h"
#include "core/CaptureStamp.h"
#include "core/Figures.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "core/TrackedFigures.h"
#include "core/WatchId.h"
#include "history/CaptureColumns.h"
#include "history/HistoryStore.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "popup/TForm2.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/FigureText.h"
#include "tests/support/FilePermissions.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorPane.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace korvane;
using namespace korvane::test;

namespace {

// Only the body is set; every other field of the response keeps its default.
HttpResponse page(const QString& html)
{
    HttpResponse response;
    response.body = html.toUtf8();
    return response;
}

// Figures inside, partly inside and outside the snapshot's rectangle (the view less 17 pixels at the right
// and bottom), hidden in three ways, and in a list scrolled down by two rows of 20 pixels.
const QString ReadingPage = QStringLiteral(
    "<!DOCTYPE html><html style='overflow:hidden'><body style='margin:0;font:16px sans-serif'>"
    "<div style='position:fixed;left:120px;top:10px;font-size:32px'>¥1,111</div>"
    "<div style='position:fixed;left:10px;top:20px;font-size:14px'>今日收入</div>"
    "<div style='position:fixed;right:5px;top:60px;width:40px;white-space:nowrap'>partly ¥2,222</div>"
    "<div style='position:fixed;right:2px;top:90px;width:10px;white-space:nowrap'>right ¥3,333</div>"
    "<div style='position:fixed;left:10px;bottom:2px;font-size:10px;line-height:12px'>bottom ¥4,444</div>"
    "<div style='position:absolute;left:10px;top:3000px'>below ¥5,555</div>"
    "<div style='position:fixed;left:10px;top:100px;visibility:hidden'>invisible ¥6</div>"
    "<div style='position:fixed;left:10px;top:120px;display:none'>undisplayed ¥7</div>"
    "<div style='position:fixed;left:10px;top:140px;width:0;height:0;overflow:hidden'>boxless ¥8</div>"
    "<div style='position:fixed;left:10px;top:160px;font-size:0'>sizeless ¥9</div>"
    "<div id='list' style='position:fixed;left:200px;top:100px;width:150px;height:60px;overflow:auto;"
    "line-height:20px'><div>row 1 ¥10</div><div>row 2 ¥20</div><div>row 3 ¥30</div><div>row 4 ¥40</div>"
    "<div>row 5 ¥50</div><div>row 6 ¥60</div></div>"
    "<script>document.getElementById('list').scrollTop = 40;</script>"
    "</body></html>");

// The earnings at the top-left, and a figure in the band at the right that no snapshot keeps.
QString earningsPage(const QString& earnings)
{
    // The root hides overflow, so no scrollbar takes room from the view that the snapshot
    // rectangle is measured against.
    return QStringLiteral("<!DOCTYPE html><html style='overflow:hidden'><body style='margin:0'>"
                          "<div style='position:absolute;left:20px;top:20px;font-size:20px'>%1</div>"
                          "<div style='position:fixed;right:2px;top:20px;width:10px'>¥99</div>"
                          "</body></html>")
        .arg(earnings);
}

// Only the text varies between calls. Records made with this helper therefore look like the same
// page taken at the same time, and the history compares their figures with one another.
CapturedPage captureShowing(const QString& text)
{
    return {QDateTime(QDate(2026, 12, 13), QTime(9, 30)), "2026-12-13-09-30",
            "/tmp/tupian/2026-12-13-09-30.jpg", "http://127.0.0.1/earnings", text};
}

} // namespace

// Qt runs the private slots in the order they are declared, and pairs each name_data slot with the
// test of that name. Tests that change m_earnings or a setting put it back, so slots later in the
// order see the defaults.
class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsTheTextTheRectangleShowsInReadingOrder();
    void readsLabelledFiguresFromThePage_data();
    void readsLabelledFiguresFromThePage();
    void keepsAtMostTheLimitsOfACapture();
    void alertCarriesTheFiguresTheHistoryCompared();
    void recordsEveryCaptureWithItsFiguresAndWhetherTheyChanged();
    void alertsOnlyOnChangeWhenAskedTo_data();
    void alertsOnlyOnChangeWhenAskedTo();
    void lockedHistoryDoesNotStopTheCapture();
    void answersAWatchsFigureBetweenTwoTimes();
    void databaseFailuresAreToldAndOutlived_data();
    void databaseFailuresAreToldAndOutlived();

private:
    // Loads the address in the monitor, clicks Button4 and expects Edit1 to read "0". It then
    // forgets any message boxes that appeared, so later checks see only the boxes raised by ticks.
    void openEarnings(const QString& address);
    // Calls the cycle's Timer1Timer once through runHandler, so each call is exactly one capture
    // cycle, run when the test chooses.
    void runTick();
    // A test reads this count before and after a tick to learn whether that tick sounded an alert.
    int beeps() const { return m_form->Pipeline->sound().beeps(); }

    HttpServer m_server;
    // The /earnings handler calls this on every request, so reassigning it between ticks changes
    // what the next load shows.
    std::function<QString()> m_earnings;
    // Created before the windows, and destroyed after them in cleanupTestCase.
    std::unique_ptr<WorkingDirectory> m_workDir;
    std::unique_ptr<ProgramWindows> m_windows;
    // Both point into m_windows and are valid only while it lives.
    TForm1* m_form = nullptr;
    TForm2* m_popup = nullptr;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestHistory::initTestCase()
{
    // The server must listen before url() can give the addresses that the pages and tests use.
    QVERIFY(m_server.listen());
    m_server.setPage("/reading", page(ReadingPage));
    // The lambda reads m_earnings when a request arrives. The default text is assigned on the next
    // line, before any request can be made.
    m_server.setHandler("/earnings", [this](const HttpRequest&) { return page(earningsPage(m_earnings())); });
    m_earnings = [] { return QStringLiteral("今日收入 ¥1,000.50"); };

    // Every run starts without history, so the first capture of a page is its first ever.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(HistoryStore::defaultPath() + suffix);
    // Clears any stored value of the option, so the run starts from its default.
    Settings::instance().reset(Option::AlertOnlyOnChange);
    m_workDir = std::make_unique<WorkingDirectory>();
    QVERIFY(m_workDir->isValid());
    m_boxes = std::make_unique<MessageBoxWatcher>();
    m_windows = std::make_unique<ProgramWindows>();
    m_form = &m_windows->form();
    m_popup = &m_windows->popup();
    // The history file was just removed, so opening it must report no problem; on failure the
    // problem text is printed.
    QVERIFY2(m_windows->history().problem().isEmpty(), qPrintable(m_windows->history().problem()));
    useShortCycle(*m_form);
}

void TestHistory::cleanupTestCase()
{
    // Windows go before the working directory, the reverse of the order they were made in.
    Settings::instance().reset(Option::AlertOnlyOnChange);
    m_windows.reset();
    m_workDir.reset();
}

void TestHistory::openEarnings(const QString& address)
{
    QVERIFY(openInMonitor(*m_form, address));
    click(m_form->Button4);
    QCOMPARE(m_form->Edit1->text(), "0");
    // Messages raised while the page was opening are dropped here.
    m_boxes->clear();
}

void TestHistory::runTick()
{
    runHandler([this] { m_form->Cycle->Timer1Timer(); });
}

// The snapshot rectangle leaves out the 17-pixel band at the right and bottom. The right ¥3,333
// div and the 12-pixel-high bottom ¥4,444 div both fall wholly inside that band, so neither is
// read. The partly ¥2,222 div is 40 pixels wide with nowrap, so its text overflows leftwards into
// the rectangle and is kept.
void TestHistory::readsTheTextTheRectangleShowsInReadingOrder()
{
    TabbedMonitorPane pane;
    QVERIFY(waitForLoad(pane.view(), m_server.url("/reading")));
    const QSize view = pane.view().size();

    // The result is optional; an empty result would mean the text could not be read at all.
    const std::optional<QList<ShownText>> shown =
        pane.view().visibleText(QRect(0, 0, view.width() - 17, view.height() - 17));

    QVERIFY(shown);
    // With the list scrolled by 40 pixels and 60 pixels tall, rows 3 to 5 (each 20 pixels high)
    // are the ones in view. The label at left 10 comes before the figure at left 120 because the
    // two share a line.
    QCOMPARE(joinedText(*shown),
             QStringLiteral("今日收入\n¥1,111\npartly ¥2,222\nrow 3 ¥30\nrow 4 ¥40\nrow 5 ¥50"));
    // The small label beside the large figure shares its line, left of it; the list's rows lie apart.
    QCOMPARE(shown->at(0).line, shown->at(1).line);
    // The label's box ends at or before the figure's box starts, which is why the label is read
    // first.
    QVERIFY(shown->at(0).box.right() <= shown->at(1).box.left());
    QVERIFY(shown->at(3).line < shown->at(4).line);
    // Figures are described as label|value|unit. ¥1,111 gives the value 1111 with the unit ¥, and
    // takes its label from the text on the same line.
    QCOMPARE(describedFigures(readFigures(*shown)).first(), QStringLiteral("今日收入|1111|¥"));
}

// Each row is a fragment of HTML and the figures it should give, in page order. A count has an
// empty unit, and a value is printed as a number, so ¥12.50 becomes 12.5.
void TestHistory::readsLabelledFiguresFromThePage_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QStringList>("figures");

    QTest::newRow("same line")
        << "<div>今日收入 ¥ 1,495.25</div><div>本月收入 ¥ 45,939.65</div><div>今日点击 875</div>"
           "<div>更新时间 04:15:05</div>"
        << QStringList{"今日收入|1495.25|¥", "本月收入|45939.65|¥", "今日点击|875|"};
    QTest::newRow("nested spans")
        << "<div><span>今日</span><b>收入</b> <span>¥</span> <em><span>1,495</span><small>.25</small></em>"
           "</div>"
        << QStringList{"今日收入|1495.25|¥"};
    QTest::newRow("label after the figure")
        << "<div><b style='font-size:24px'>875</b> 次点击</div>" << QStringList{"次点击|875|"};
    QTest::newRow("label left, figure right")
        << "<div style='display:flex;justify-content:space-between;width:300px'><span>可提现</span>"
           "<span>¥88.00</span></div>"
        << QStringList{"可提现|88|¥"};
    // Each body cell takes its column header as its label. The date column gives no figure, so
    // each of the two rows yields three figures.
    QTest::newRow("table header") << "<table><tr><th>日期</th><th>展示</th><th>点击</th><th>收入</th></tr>"
                                     "<tr><td>12-12</td><td>1,024</td><td>37</td><td>¥12.50</td></tr>"
                                     "<tr><td>12-13</td><td>998</td><td>41</td><td>¥13.25</td></tr></table>"
                                  << QStringList{"展示|1024|", "点击|37|", "收入|12.5|¥",
                                                 "展示|998|",  "点击|41|", "收入|13.25|¥"};
    QTest::newRow("cards: label over the figure")
        << "<div style='display:flex;gap:60px'><div><div>今日收入</div><div>¥ 1,495.25</div></div>"
           "<div><div>本月收入</div><div>¥ 45,939.65</div></div></div>"
        << QStringList{"今日收入|1495.25|¥", "本月收入|45939.65|¥"};
    // A wide title line above several figures becomes the label of none of them, so both figures
    // have an empty label.
    QTest::newRow("a title over several figures heads none")
        << "<div>网站今日收入与本月收入概览</div>"
           "<div "
           "style='display:flex;justify-content:space-between;width:160px'><span>¥5</span><span>¥7</span></"
           "div>"
        << QStringList{"|5|¥", "|7|¥"};
    // Clock times, dates and relative times all give no figures.
    QTest::newRow("clocks and dates")
        << "<div>更新时间 04:12:35</div><div>04:12</div><div>2026-12-13</div><div>2026/12/13</div>"
           "<div>12-13 04:15</div><div>12月13日</div><div>3分钟前</div>"
        << QStringList{};
    // Digits inside a code that also has letters give no figure.
    QTest::newRow("order number") << "<div>订单号 A1234 已付款</div>" << QStringList{};
    // A 400-digit number gives no figure.
    QTest::newRow("400 digits") << "<div>余额 " + QString(400, '9') + "</div>" << QStringList{};
    // A minus sign before the currency sign makes the value negative.
    QTest::newRow("negative amount") << "<div>退款 <span>-¥12.50</span></div>" << QStringList{"退款|-12.5|¥"};
    // A trailing % or 元 is read as the unit, even when the label itself contains the same
    // character.
    QTest::newRow("percentage") << "<div>转化率 <b>3.5%</b></div><div>元收入 1,234元</div>"
                                << QStringList{"转化率|3.5|%", "元收入|1234|元"};
}

void TestHistory::readsLabelledFiguresFromThePage()
{
    QFETCH(QString, fragment);
    QFETCH(QStringList, figures);
    // The fragment is wrapped in a page with an 8-pixel margin and a 14-pixel font.
    m_server.setPage("/fragment", page("<!DOCTYPE html><html><body style='margin:8px;font:14px sans-serif'>" +
                                       fragment + "</body></html>"));
    TabbedMonitorPane pane;
    QVERIFY(waitForLoad(pane.view(), m_server.url("/fragment")));
    const QSize view = pane.view().size();

    const std::optional<QList<ShownText>> shown =
        pane.view().visibleText(QRect(0, 0, view.width() - 17, view.height() - 17));

    QVERIFY(shown);
    QCOMPARE(describedFigures(readFigures(*shown)), figures);
}

// Figures are kept in text order from the start. Since i runs from 0, 199.25 is the 200th amount,
// so the last-value check holds only when MaxFiguresKept is 200.
void TestHistory::keepsAtMostTheLimitsOfACapture()
{
    QTemporaryDir folder;
    HistoryStore store(folder.filePath("history.sqlite"));
    // 5,000 labelled amounts, then ten mebibytes of text.
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("收入 ¥%1.25\n").arg(i);
    // Each filler character is three bytes in UTF-8, so the text is about 30 MB, far beyond
    // MaxTextBytesKept.
    text += QString(10 * 1024 * 1024, u'字');
    CapturedPage capture = captureShowing(text);

    DecidingHistory recorder(store);
    const CaptureDecided recorded = recorder.record(capture).decided;

    QCOMPARE(recorded.figures->size(), MaxFiguresKept);
    QCOMPARE(recorded.figures->last().label, QStringLiteral("收入"));
    QCOMPARE(recorded.figures->last().value, 199.25);
    const HistoryRows stored(store.path());
    const QList<StoredRow> rows = stored.after(0);
    QCOMPARE(rows.size(), 1);
    // The stored text is cut to at most MaxTextBytesKept bytes. A cut on a character boundary can
    // fall a few bytes short of the limit, and the 16-byte lower bound allows for that.
    QVERIFY(rows[0].text.toUtf8().size() <= MaxTextBytesKept);
    QVERIFY(rows[0].text.toUtf8().size() > MaxTextBytesKept - 16);
    // The cut keeps the start of the text.
    QVERIFY(rows[0].text.startsWith("收入 ¥0.25\n"));
    QCOMPARE(figuresFromStored(rows[0].figures)->size(), MaxFiguresKept);

    // A number too long to hold exactly never turns into a stored null.
    recorder.record(captureShowing("余额 ¥" + QString(400, '9') + "\n今日 ¥5"));
    // In a fresh store the second record is row 2, the only row after id 1. The 400-digit figure
    // is dropped entirely, leaving only the ¥5 figure.
    QCOMPARE(stored.after(1).first().figures, QStringLiteral(R"([{"label":"今日","unit":"¥","value":5}])"));
}

void TestHistory::alertCarriesTheFiguresTheHistoryCompared()
{
    QTemporaryDir folder;
    HistoryStore store(folder.filePath("history.sqlite"));
    DecidingHistory recorder(store);
    const CapturedPage earnings = captureShowing("今日收入 ¥1,000.50 今日点击 875");
    // The capture shows both an amount and a count. The alert carries only the amount, the same
    // single figure that readFigures finds when given the amount's text alone.
    QCOMPARE(alertFor(earnings, recorder.record(earnings).decided, QString()).figures,
             (QList<Figure>{readFigures(QStringLiteral("今日收入 ¥1,000.50")).first()}));

    // The login page shows a count, not the money figures the history compares: the alert says none was
    // found, as the comparison did.
    const CapturedPage login = captureShowing("请登录 验证码 4821");
    const CaptureDecided recorded = recorder.record(login).decided;
    // The key tracked from the first capture stays in force for the login page, but no figure on
    // that page matches it.
    QCOMPARE(recorded.tracked, QStringList{"1:¥:今日收入"});
    QVERIFY(!recorded.trackedFound);
    QCOMPARE(alertFor(login, recorded, QString()).figures, QList<Figure>());
}

// loads++ / 2 times 100, padded to three digits, gives loads 0 and 1 the text ¥1,000.50, and loads
// 2 and 3 the text ¥1,100.50.
void TestHistory::recordsEveryCaptureWithItsFiguresAndWhetherTheyChanged()
{
    // The earnings change on every other load.
    int loads = 0;
    m_earnings = [&loads] {
        return QStringLiteral("今日收入 ¥1,%1.50").arg(100 * (loads++ / 2), 3, 10, QChar('0'));
    };
    openEarnings(m_server.url("/earnings?rows"));
    const HistoryRows history(m_windows->history().path());
    // Only rows added after this id are examined, so rows from earlier tests are ignored.
    const qint64 before = history.lastId();
    // Opening the page already loaded it once, so the count restarts here to line the ticks up
    // with the scripted values.
    loads = 0;
    QStringList stamps;
    // Each tick's start, less the second that the time in the row leaves out, and its end.
    QList<QPair<QDateTime, QDateTime>> ticks;
    for (int tick = 0; tick < 4; ++tick) {
        // The start moves back one second because the stored time keeps whole seconds and drops
        // the fraction.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
        runTick();
        ticks.append({start, QDateTime::currentDateTime()});
        // After each tick, CaptureStamp holds the stamp that tick's row should carry.
        stamps.append(m_form->State.CaptureStamp);
    }

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    const QList<StoredRow> rows = history.after(before);
    QCOMPARE(rows.size(), 4);
    const QStringList earnings = {"1,000.50", "1,000.50", "1,100.50", "1,100.50"};
    const QString stored = R"([{"label":"今日收入","unit":"¥","value":%1}])";
    const QStringList figures = {stored.arg("1000.5"), stored.arg("1000.5"), stored.arg("1100.5"),
                                 stored.arg("1100.5")};
    // The first row counts as changed because the history held no earlier row for this address.
    // After that, a row counts as changed only when the amount moved.
    const QList<int> changed = {1, 0, 1, 0};
    for (int i = 0; i < rows.size(); ++i) {
        const StoredRow& row = rows.at(i);
        QCOMPARE(row.stamp, stamps.at(i));
        // Snapshots are written under tupian in the working directory, and the row keeps the
        // absolute path.
        QCOMPARE(row.file, QDir("tupian").absoluteFilePath(stamps.at(i) + ".jpg"));
        QVERIFY(QFileInfo::exists(row.file));
        QCOMPARE(row.page, m_server.url("/earnings?rows"));
        // The stored text holds only the earnings div; the ¥99 in the excluded band is absent.
        QCOMPARE(row.text, "今日收入 ¥" + earnings.at(i));
        QCOMPARE(row.figures, figures.at(i));
        QCOMPARE(row.changed, changed.at(i));
        // The time is stored in ISO form with whole seconds and an explicit UTC offset.
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)")
                     .match(row.takenAt)
                     .hasMatch(),
                 qPrintable(row.takenAt));
        const QDateTime takenAt = QDateTime::fromString(row.takenAt, Qt::ISODate);
        QVERIFY(takenAt >= ticks.at(i).first && takenAt <= ticks.at(i).second);
        // The stamp is the stored time, converted to local time and formatted.
        QCOMPARE(formatCaptureStamp(takenAt.toLocalTime()), row.stamp);
    }
    // Later tests rely on the default earnings text again.
    m_earnings = [] { return QStringLiteral("今日收入 ¥1,000.50"); };
}

// tracked holds the figures chosen for the page; an empty list leaves the choice to the program.
// changed is the changed column expected in the row of the last tick.
void TestHistory::alertsOnlyOnChangeWhenAskedTo_data()
{
    QTest::addColumn<bool>("onlyOnChange");
    QTest::addColumn<QStringList>("tracked");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("alerts");
    QTest::addColumn<int>("changed");

    const QString earnings = "今日收入 ¥1,000.50";
    QTest::newRow("option off, figures unchanged")
        << false << QStringList() << earnings << earnings << true << 0;
    QTest::newRow("option on, figures unchanged")
        << true << QStringList() << earnings << earnings << false << 0;
    QTest::newRow("option on, figures changed")
        << true << QStringList() << earnings << "今日收入 ¥1,000.75" << true << 1;
    // A page that never shows figures still alerts with the option on, and its row is not marked
    // changed.
    QTest::newRow("option on, still no figures to read") << true << QStringList() << "系统维护中"
                                                         << "系统维护中" << true << 0;
    // Only the clock moved; the amounts did not, so there is no alert and the row is not changed.
    QTest::newRow("option on, amounts frozen, the clock moves")
        << true << QStringList() << "今日收入 ¥ 1,495.25 本月收入 ¥ 45,939.65 更新时间 04:12:35"
        << "今日收入 ¥ 1,495.25 本月收入 ¥ 45,939.65 更新时间 04:13:05" << false << 0;
    QTest::newRow("option on, counts frozen, the clock and the date move")
        << true << QStringList() << "今日点击 875 更新于 12-13 04:12:35 (3分钟前)"
        << "今日点击 875 更新于 12-13 04:13:05 (4分钟前)" << false << 0;
    // With nothing chosen the count is not compared, so a change in the count alone neither alerts
    // nor marks the row.
    QTest::newRow("option on, only a count changed")
        << true << QStringList() << "今日收入 ¥1,495.25 今日点击 875"
        << "今日收入 ¥1,495.25 今日点击 876" << false << 0;
    // "1::" followed by the count's label chooses the count, with an empty unit. From then on the
    // count is compared and the amount is not.
    QTest::newRow("option on, the count chosen, the count changed")
        << true << QStringList{"1::今日点击"} << "今日收入 ¥1,495.25 今日点击 875"
        << "今日收入 ¥1,496.00 今日点击 876" << true << 1;
    QTest::newRow("option on, the count chosen, only the amount changed")
        << true << QStringList{"1::今日点击"} << "今日收入 ¥1,495.25 今日点击 875"
        << "今日收入 ¥1,496.00 今日点击 875" << false << 0;
    // When the tracked figures vanish, as on a login page, that counts as a change and alerts.
    QTest::newRow("option on, the tracked figures gone: a login page")
        << true << QStringList() << earnings << "请登录 验证码 4821" << true << 1;
    // The login page again, unchanged: the amounts are still missing.
    QTest::newRow("option on, still the login page")
        << true << QStringList() << earnings << "请登录 验证码 4821\n请登录 验证码 4821" << true << 0;
}

void TestHistory::alertsOnlyOnChangeWhenAskedTo()
{
    QFETCH(bool, onlyOnChange);
    QFETCH(QStringList, tracked);
    QFETCH(QString, first);
    QFETCH(QString, next);
    QFETCH(bool, alerts);
    QFETCH(int, changed);
    Settings::instance().setValue(Option::AlertOnlyOnChange, onlyOnChange);
    // A page of its own for each row: what earlier rows showed does not count.
    static int pageNumber = 0;
    const QString address = m_server.url(QStringLiteral("/earnings?alerts=%1").arg(++pageNumber));
    setChosenTracked(address, tracked);
    // The guard runs even when a QVERIFY leaves the test early, so the option and the chosen
    // figures never leak into the next row.
    const auto restore = qScopeGuard([address] {
        Settings::instance().reset(Option::AlertOnlyOnChange);
        setChosenTracked(address, {});
    });
    m_earnings = [first] { return first; };
    openEarnings(address);
    // This tick records the first text as the baseline that later ticks are compared with.
    runTick();
    // The preview pixmap's cache key is kept so the test can check afterwards that the last tick
    // replaced the preview.
    const qint64 previewBefore = m_form->Image1->pixmap().cacheKey();
    const QDateTime start = QDateTime::currentDateTime();
    // Several lines are several ticks, the last one looked at.
    const QStringList ticks = next.split('\n');
    for (qsizetype i = 0; i + 1 < ticks.size(); ++i) {
        m_earnings = [text = ticks[i]] { return text; };
        runTick();
    }
    const HistoryRows stored(m_windows->history().path());
    // Read after the extra ticks, so only the final tick's row is counted.
    const qint64 before = stored.lastId();
    // Hiding the popup first means its visibility afterwards shows whether this tick opened it.
    m_popup->hide();
    const int beepsBefore = beeps();
    m_earnings = [text = ticks.last()] { return text; };

    runTick();

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    QCOMPARE(beeps(), beepsBefore + (alerts ? 1 : 0));
    QCOMPARE(m_popup->isVisible(), alerts);
    const QList<StoredRow> rows = stored.after(before);
    QStringList written;
    for (const StoredRow& row : rows)
        written << row.takenAt + ' ' + row.page + ' ' + row.text;
    QVERIFY2(rows.size() == 1, qPrintable(written.join('\n')));
    QCOMPARE(rows[0].changed, changed);
    // The snapshot and the preview are new either way.
    QVERIFY(QFileInfo("tupian/" + m_form->State.CaptureStamp + ".jpg").lastModified() >=
            start.addMSecs(-1000));
    QVERIFY(m_form->Image1->pixmap().cacheKey() != previewBefore);
}

// A second connection to the program's own history file holds a lock while a tick runs.
void TestHistory::lockedHistoryDoesNotStopTheCapture()
{
    openEarnings(m_server.url("/earnings?locked"));
    HistoryStore& history = m_windows->history();
    HistoryRows locker(HistoryStore::defaultPath());
    QVERIFY(locker.isOpen());
    const qint64 before = locker.lastId();
    QVERIFY(locker.lock());
    m_popup->hide();
    const int beepsBefore = beeps();

    runTick();

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    // The capture goes ahead despite the lock: the alert sounds, the popup shows and the snapshot
    // is written. Only the history row is missing, and the problem text says so.
    QCOMPARE(beeps(), beepsBefore + 1);
    QVERIFY(m_popup->isVisible());
    QVERIFY(QFileInfo::exists("tupian/" + m_form->State.CaptureStamp + ".jpg"));
    QVERIFY2(history.problem().contains("占用"), qPrintable(history.problem()));
    QVERIFY(locker.unlock());
    // The capture made while the lock was held is never written later.
    QCOMPARE(locker.after(before).size(), 0);

    runTick();

    // The next tick writes its row and clears the problem.
    QVERIFY(history.problem().isEmpty());
    QCOMPARE(locker.after(before).size(), 1);
}

// What the conditions that compare with earlier days ask: one watch's values of one figure, from one time
// until before another, and whether it took any capture before a time.
void TestHistory::answersAWatchsFigureBetweenTwoTimes()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    const QString page = QStringLiteral("https://earnings.example/today");
    const QString other = QStringLiteral("https://earnings.example/other");
    const QDateTime from = QDate(2026, 12, 14).startOfDay();
    const QDateTime to = from.addDays(1);
    // Every row also carries a second figure under another label, which the query for this label
    // ignores.
    const auto figures = [](const QString& label, int value) {
        return QStringLiteral(
                   R"([{"label":"本月收入","unit":"¥","value":9},{"label":"%1","unit":"¥","value":%2}])")
            .arg(label)
            .arg(value);
    };
    const auto row = [&](const QDateTime& at, const QString& shown, const QString& ofPage = QString(),
                         const QString& watch = QString()) {
        // Only the time, page, shown figures and watch vary; the other fields stay fixed.
        return NewRow{at,           "s",       "f",  ofPage.isEmpty() ? page : ofPage, "t", shown, false,
                      std::nullopt, QString(), watch};
    };
    // The store is opened first, and the rows are then added through a separate connection to the
    // same file.
    const HistoryStore history(path);
    QVERIFY(HistoryRows(path).add(
        {row(from.addSecs(-1), figures("今日收入", 100)), row(from, figures("今日收入", 0)),
         row(from.addSecs(12 * 3600), figures("今日收入", 50)),
         row(from.addSecs(13 * 3600), figures("昨日收入", 60)), row(from.addSecs(14 * 3600), QString()),
         row(to, figures("今日收入", 70)), row(from.addSecs(10 * 3600), figures("今日收入", 1), other),
         row(from.addSecs(11 * 3600), figures("今日收入", 2), page, "A")}));
    const auto values = [&](const QString& ofPage, const QString& watch) {
        QStringList answered;
        for (const FigureSample& sample :
             history.figureSamples(ofPage, watch, QStringLiteral("今日收入"), from, to))
            answered.append(sample.at.toString("HH:mm:ss ") + QString::number(sample.value));
        return answered;
    };
    // The interval includes from and excludes to. The rows a second before from and at to are left
    // out, as are the row with another label and the row with no figures. A value of 0 is still
    // answered.
    QCOMPARE(values(page, QString()), (QStringList{"00:00:00 0", "12:00:00 50"}));
    QCOMPARE(values(other, QString()), QStringList{"10:00:00 1"});
    // A row of the named watch is answered only when that watch is asked for; the page's query
    // without a watch leaves it out.
    QCOMPARE(values(page, watchIdOfName("A")), QStringList{"11:00:00 2"});
    // capturedBefore is strict: the row at from minus one second is before from, but not before
    // its own time.
    QVERIFY(history.capturedBefore(page, QString(), from));
    QVERIFY(!history.capturedBefore(page, QString(), from.addSecs(-1)));
    QVERIFY(!history.capturedBefore(other, QString(), from.addSecs(10 * 3600)));
    QVERIFY(history.capturedBefore(other, QString(), from.addSecs(10 * 3600 + 1)));
}

void TestHistory::databaseFailuresAreToldAndOutlived_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("firstWritten");

    QTest::newRow("file read-only") << "file"
                                    << "只读" << false;
    QTest::newRow("folder read-only") << "folder"
                                      << "只读" << false;
    QTest::newRow("locked by another connection") << "locked"
                                                  << "占用" << false;
    // A corrupt file is moved aside and a new database is made in its place, so the first capture
    // is still written.
    QTest::newRow("corrupt") << "corrupt"
                             << "已损坏，已改名保存为 .*history-damaged-\\d{8}-\\d{6}\\.sqlite" << true;
}

void TestHistory::databaseFailuresAreToldAndOutlived()
{
    QFETCH(QString, fault);
    QFETCH(QString, problem);
    QFETCH(bool, firstWritten);
    QTemporaryDir home;
    const QString folder = home.filePath("data");
    const QString path = folder + "/history.sqlite";
    // Seventeen bytes repeated 500 times gives 8,500 bytes that are not a database.
    const QByteArray garbage = QByteArray("no database here\n").repeated(500);
    // A database with one capture in it.
    const bool existing = fault == "file" || fault == "locked";
    if (existing) {
        HistoryStore store(path);
        DecidingHistory(store).record(captureShowing("¥1"));
    }
    std::unique_ptr<HistoryRows> locker;
    std::unique_ptr<FilePermissionsApply> obeyPermissions;
    if (fault == "file") {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        obeyPermissions = std::make_unique<FilePermissionsApply>();
    } else if (fault == "folder") {
        QVERIFY(QDir().mkpath(folder));
        // The folder loses write permission, so the database file cannot be created in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        obeyPermissions = std::make_unique<FilePermissionsApply>();
    } else if (fault == "locked") {
        locker = std::make_unique<HistoryRows>(path);
        QVERIFY(locker->isOpen());
        QVERIFY(locker->lock());
    } else if (fault == "corrupt") {
        QVERIFY(QDir().mkpath(folder));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(garbage) == garbage.size());
    }

    HistoryStore store(path);
    QSignalSpy problems(&store, &HistoryStore::problemChanged);
    QSignalSpy recorded(&store, &HistoryStore::captureRecorded);
    const qint64 before = existing ? 1 : 0;
    DecidingHistory recorder(store);
    // The figures are read and the capture is judged changed, even though the store may have
    // failed to write it.
    const CaptureDecided first = recorder.record(captureShowing("今日 ¥2,000")).decided;

    QCOMPARE(describedFigures(first.figures.value()), QStringList{"今日|2000|¥"});
    QVERIFY(first.changed);
    QVERIFY2(QRegularExpression(problem).match(store.problem()).hasMatch(), qPrintable(store.problem()));
    // captureRecorded is emitted only when a row was actually written.
    QCOMPARE(recorded.size(), firstWritten ? 1 : 0);

    // Released before the permissions are restored. The file may not exist in the folder case, so
    // the result of the second call is not checked.
    obeyPermissions.reset();
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (fault == "locked")
        QVERIFY(locker->unlock());
    const CaptureDecided second = recorder.record(captureShowing("今日 ¥2,000")).decided;

    // Unchanged since the first capture, written or not.
    QVERIFY(!second.changed);
    QCOMPARE(recorded.size(), firstWritten ? 2 : 1);
    const QList<StoredRow> rows = HistoryRows(path).after(before);
    QCOMPARE(rows.size(), firstWritten ? 2 : 1);
    QCOMPARE(rows.last().figures, R"([{"label":"今日","unit":"¥","value":2000}])");
    QCOMPARE(rows.last().changed, 0);
    if (fault == "corrupt") {
        // The damaged file is kept as it was, and the user keeps being told where.
        const QStringList aside = QDir(folder).entryList({"history-damaged-*.sqlite"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(folder + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        QVERIFY(store.problem().contains(aside.first()));
    } else {
        // For the other faults, a successful write clears the problem and emits problemChanged
        // with an empty string.
        QVERIFY(!problems.isEmpty());
        QVERIFY2(store.problem().isEmpty(), qPrintable(store.problem()));
        QCOMPARE(problems.last().first().toString(), QString());
    }
}

KORVANE_TEST_MAIN(TestHistory)
#include "test_history.moc"
