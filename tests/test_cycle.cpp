/*
 * Drives the monitoring cycle of the real program windows against a local server. A tick makes the
 * monitor page request again, writes a JPEG into tupian, records it in the history, beeps and
 * shows it in the popup. The tests check this and the cycle's failures, stops, skipped ticks, slow
 * or refused reloads and dead renderers. Each request of the figures page takes the next of four
 * colours, so a decoded snapshot shows which load it captured. All tests share one set of windows,
 * working folder and server in declared order, so tests that change coordinates, edt2, PageLoaded
 * or CaptureStamp put them back.
 */
#include "app/CapturePipeline.h"
#include "app/Program.h"
#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "core/CaptureStamp.h"
#include "core/Handlers.h"
#include "core/WatchId.h"
#include "history/CaptureListModel.h"
#include "history/CaptureRange.h"
#include "history/HistoryStore.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "popup/TForm2.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/Pixels.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"
#include "tests/support/X11Tool.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>

#include <signal.h>

using namespace korvane;
using namespace korvane::test;

namespace {
// Every request of the figures page gets the next colour, so a capture tells which load it shows.
const QList<QRgb> FigureColours = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 0, 255)};

// Where the user scrolled to before saving: the figures block lies 20 pixels inside the view.
const QPoint SavedOffset(380, 880);
// A point of the view inside the figures block, and one inside the black corner of the page's top-left.
const QPoint InsideFigures(100, 60);
// With the saved offset, InsideFigures is page point (480, 940), inside the block spanning 400–599
// × 900–999. InsidePageCorner needs the position reset to (0, 0), where it falls in the 200 × 100
// black block.
const QPoint InsidePageCorner(50, 50);

// Absolute positioning keeps both blocks at fixed page points whatever the body's layout.
QByteArray figuresPage(QRgb colour)
{
    return QStringLiteral(
               "<!DOCTYPE html><html><body style='margin:0;width:3000px;height:3000px;background:#fff'>"
               "<div style='position:absolute;left:0;top:0;width:200px;height:100px;background:#000'>"
               "</div><div style='position:absolute;left:400px;top:900px;width:200px;height:100px;"
               "background:%1'></div></body></html>")
        .arg(QColor(colour).name())
        .toUtf8();
}

// A page that asks before it is left once the user has clicked in it, as forms and editors do; a click
// turns its title to "clicked".
QByteArray pageAskingBeforeLeaving(QRgb colour)
{
    // The beforeunload handler cancels leaving, which a browser honours only after the user has
    // interacted with the page.
    return QStringLiteral(
               "<!DOCTYPE html><html><body style='margin:0;background:%1'><script>"
               "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });"
               "addEventListener('click', () => { document.title = 'clicked'; });"
               "</script></body></html>")
        .arg(QColor(colour).name())
        .toUtf8();
}

} // namespace

class TestCycle : public QObject
{
    Q_OBJECT
private slots:
    void captureStampAndPath_data();
    void captureStampAndPath();

    void initTestCase();
    void cleanupTestCase();
    void cycleCapturesTheReloadedPageAtTheSavedPosition();
    void tickWithoutALoadedPageShowsThePreviousCapture();
    void failingStepEndsTheCycleAndMonitoringGoesOn_data();
    void failingStepEndsTheCycleAndMonitoringGoesOn();
    void unansweredErrorBoxDoesNotStopMonitoring();
    void stopInsideACycleLetsItFinish();
    void resetInsideACycleCapturesTheTopLeft();
    void tickDuringARunningCycleIsSkipped();
    void reloadSlowerThanThePageOpenWait_data();
    void reloadSlowerThanThePageOpenWait();
    void pageAskingBeforeLeavingIsReloadedEveryTick();
    void everyWrittenSnapshotIsRecorded_data();
    void everyWrittenSnapshotIsRecorded();
    void reloadThatDidNotHappenIsCapturedMarkedAndAlertedOnce();
    void deadRendererCostsAtMostOneTick_data();
    void deadRendererCostsAtMostOneTick();
    void capturesWhileThePaneIsNotOnScreen_data();
    void capturesWhileThePaneIsNotOnScreen();
    void realStartArmsTheFirstTickAfterOneInterval();

private:
    void openPage(const QString& address);
    void openAndSaveCoordinates();
    void runTick();
    JpegFacts decodedSnapshot(const QString& stamp) const;
    // After 5 requests this gives (5 − 1) % 4 = 0, red; the asks-before-leaving page counts in the
    // same sequence.
    QRgb latestFigureColour() const
    {
        return FigureColours.at((m_figureRequests - 1) % FigureColours.size());
    }
    // Sorted by name, which for these stamps is also by time.
    QStringList snapshotFiles() const { return QDir("tupian").entryList(QDir::Files, QDir::Name); }
    // The latest capture the history holds of the monitor pane's page.
    CaptureRow latestRecorded() const;

    HttpServer m_server;
    std::unique_ptr<WorkingDirectory> m_workDir;
    std::unique_ptr<ProgramWindows> m_windows;
    TForm1* m_form = nullptr;
    TForm2* m_popup = nullptr;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
    // The handlers read it and then increment it, so the first request gets red.
    int m_figureRequests = 0;
    // How long the figures page takes to answer, and with what status.
    int m_figureDelayMs = 0;
    // With 204 the figures handler also drops the body.
    int m_figureStatus = 200;
};

void TestCycle::captureStampAndPath_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("stamp");
    // Stamps are to the minute: 09:05:59 becomes 2021-03-03-09-05, and every field keeps its
    // leading zero.
    QTest::newRow("morning, leading zeros")
        << QDateTime(QDate(2021, 3, 3), QTime(9, 5, 59)) << "2021-03-03-09-05";
    QTest::newRow("last minute of the year")
        << QDateTime(QDate(2024, 12, 31), QTime(23, 59)) << "2024-12-31-23-59";
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << "2026-01-01-00-00";
}

void TestCycle::captureStampAndPath()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, stamp);
    QCOMPARE(formatCaptureStamp(time), stamp);
    // The main tab's snapshot path is tupian under the current folder, named by the stamp.
    QCOMPARE(WatchId::mainTab().snapshotPath(stamp), "./tupian/" + stamp + ".jpg");
}

void TestCycle::initTestCase()
{
    QVERIFY(m_server.listen());
    setSiteHost(m_server.hostAndPort());
    // The colour is picked and the counter moved when the request arrives, before any delay, so a
    // request still waiting has already advanced the colour.
    m_server.setHandler("/figures", [this](const HttpRequest&) {
        HttpResponse response;
        response.body = figuresPage(FigureColours.at(m_figureRequests++ % FigureColours.size()));
        response.delayMs = m_figureDelayMs;
        // A server that stops the reload: 204 leaves the page that is shown in place.
        response.status = m_figureStatus;
        if (m_figureStatus == 204)
            response.body.clear();
        return response;
    });
    m_server.setHandler("/asks-before-leaving", [this](const HttpRequest&) {
        HttpResponse response;
        response.body = pageAskingBeforeLeaving(FigureColours.at(m_figureRequests++ % FigureColours.size()));
        return response;
    });
    HttpResponse hanging;
    hanging.neverRespond = true;
    m_server.setPage("/hanging", hanging);

    // Created before the windows and destroyed after them in cleanupTestCase.
    m_workDir = std::make_unique<WorkingDirectory>();
    QVERIFY(m_workDir->isValid());
    // Created before the windows, so that boxes they raise are recorded.
    m_boxes = std::make_unique<MessageBoxWatcher>();
    m_windows = std::make_unique<ProgramWindows>();
    m_form = &m_windows->form();
    m_popup = &m_windows->popup();
    // The dead-renderer rows kill the hidden product panes' renderers, which must still be there.
    m_form->WebBrowser2->setDiscardedWhileHidden(false);
    m_form->WebBrowser3->setDiscardedWhileHidden(false);

    // Loads the figures page and saves SavedOffset, the state each test starts from.
    useShortCycle(*m_form);
    openAndSaveCoordinates();
}

void TestCycle::cleanupTestCase()
{
    m_windows.reset();
    m_workDir.reset();
}

void TestCycle::openPage(const QString& address)
{
    QVERIFY(openInMonitor(*m_form, address));
}

void TestCycle::openAndSaveCoordinates()
{
    openPage(m_server.url("/figures"));
    // Edit1 holds the vertical offset and Edit2 the horizontal one.
    saveCoordinatesAt(*m_form, SavedOffset);
    QCOMPARE(m_form->Edit1->text(), QString::number(SavedOffset.y()));
    QCOMPARE(m_form->Edit2->text(), QString::number(SavedOffset.x()));
    // Drops boxes raised by opening, so tests count only their own.
    m_boxes->clear();
}

void TestCycle::runTick()
{
    // Calls Timer1Timer directly, so no running Timer1 is needed; the checks that follow a call
    // expect its cycle to be done.
    runHandler([this] { m_form->Cycle->Timer1Timer(); });
}

CaptureRow TestCycle::latestRecorded() const
{
    // An empty history gives a default CaptureRow.
    const QVector<CaptureRow> rows =
        m_windows->history().captures(m_form->WebBrowser1->url().toString(), {}).value();
    return rows.isEmpty() ? CaptureRow() : rows.last();
}

JpegFacts TestCycle::decodedSnapshot(const QString& stamp) const
{
    QFile file("tupian/" + stamp + ".jpg");
    // A missing or undecodable file gives empty facts, so the size and pixel checks fail rather
    // than read garbage.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return inspectJpeg(file.readAll()).value_or(JpegFacts{});
}

void TestCycle::cycleCapturesTheReloadedPageAtTheSavedPosition()
{
    const int loadsBefore = m_figureRequests;
    const int beepsBefore = m_form->Pipeline->sound().beeps();
    // Stamps taken on each side of the tick, so either one is accepted if the minute turns during
    // it.
    const QString stampBefore = formatCaptureStamp(QDateTime::currentDateTime());
    runTick();
    const QString stampAfter = formatCaptureStamp(QDateTime::currentDateTime());

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    QCOMPARE(m_figureRequests, loadsBefore + 1);
    const QString stamp = m_form->State.CaptureStamp;
    QVERIFY(stamp == stampBefore || stamp == stampAfter);
    // This is the run's first capture, so tupian holds only its file.
    QCOMPARE(snapshotFiles(), QStringList(stamp + ".jpg"));

    const JpegFacts snapshot = decodedSnapshot(stamp);
    // At the saved position the figures block must show the colour of the load this tick made.
    QCOMPARE(QSize(snapshot.width, snapshot.height), m_form->WebBrowser1->size());
    QVERIFY(near(snapshotPixelAtViewPoint(snapshot.pixels, InsideFigures), latestFigureColour()));

    // Image1 and the popup show the capture at the view's size, and the popup caption ends with
    // the stamp.
    QCOMPARE(m_form->Image1->pixmap().size(), m_form->WebBrowser1->size());
    QCOMPARE(m_popup->windowTitle(), QStringLiteral("最新收入截图-time ") + stamp);
    QVERIFY(m_popup->isVisible());
    QCOMPARE(m_popup->Image1->pixmap().size(), m_form->WebBrowser1->size());
    // No l.wav beside the test program: the beep stands in, and nothing is reported.
    QCOMPARE(m_form->Pipeline->sound().beeps(), beepsBefore + 1);
}

void TestCycle::tickWithoutALoadedPageShowsThePreviousCapture()
{
    // Makes sure there is a capture to compare against.
    runTick();
    const QString previousStamp = m_form->State.CaptureStamp;
    const QStringList filesBefore = snapshotFiles();
    const QByteArray previousFile = readFile("tupian/" + previousStamp + ".jpg");
    const int loadsBefore = m_figureRequests;

    // The opened page has not completed since the last Open.
    m_form->State.PageLoaded = 0;
    QElapsedTimer clock;
    clock.start();
    runTick();
    // Put back at once for the tests that follow.
    m_form->State.PageLoaded = 1;

    QVERIFY(m_boxes->texts().isEmpty());
    // The tick still requests the page, but it returns within a second and writes nothing: no new
    // file, the old bytes unchanged and the caption still on the old stamp.
    QTRY_COMPARE(m_figureRequests, loadsBefore + 1);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(m_form->State.CaptureStamp, previousStamp);
    QCOMPARE(snapshotFiles(), filesBefore);
    QFile file("tupian/" + previousStamp + ".jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), previousFile);
    QCOMPARE(m_popup->windowTitle(), QStringLiteral("最新收入截图-time ") + previousStamp);
}

void TestCycle::failingStepEndsTheCycleAndMonitoringGoesOn_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("errorPattern");
    QTest::addColumn<bool>("captionSet");

    // Each row breaks one step: the folder is renamed away, Edit1 or edt2 holds a non-number, or
    // there is no loaded page and no stamp, so the capture to show becomes tupian/.jpg.
    QTest::newRow("no tupian folder")
        << "no folder"
        << R"(^Cannot open file ".*/tupian/\d{4}(-\d\d){4}\.jpg"\. .+$)" << false;
    QTest::newRow("vertical offset never saved") << "Edit1"
                                                 << "^'竖坐标' is not a valid integer value$" << false;
    QTest::newRow("page-open wait not a number") << "edt2"
                                                 << "^'abc' is not a valid integer value$" << false;
    QTest::newRow("no capture yet") << "no capture"
                                    << R"(^Cannot open file ".*/tupian/\.jpg"\. .+$)" << true;
}

void TestCycle::failingStepEndsTheCycleAndMonitoringGoesOn()
{
    QFETCH(QString, failure);
    QFETCH(QString, errorPattern);
    QFETCH(bool, captionSet);

    const QString savedStamp = m_form->State.CaptureStamp;
    m_popup->setWindowTitle("before");
    const QStringList filesBefore = snapshotFiles();
    if (failure == "no folder")
        QVERIFY(QDir().rename("tupian", "tupian-away"));
    else if (failure == "Edit1")
        m_form->Edit1->setText("竖坐标");
    else if (failure == "edt2")
        m_form->edt2->setText("abc");
    else if (failure == "no capture") {
        m_form->State.PageLoaded = 0;
        m_form->State.CaptureStamp.clear();
    }
    // A long interval that never fires here; it only shows that a failure leaves Timer1 running.
    m_form->Timer1->start(600000);

    runTick();

    // Exactly one critical box, whose text matches the row's pattern; only the no-capture row
    // changes the popup caption.
    QCOMPARE(m_boxes->texts().size(), 1);
    QVERIFY2(QRegularExpression(errorPattern).match(m_boxes->texts().first()).hasMatch(),
             qPrintable(m_boxes->texts().first()));
    QCOMPARE(m_boxes->boxes().first().icon, QMessageBox::Critical);
    QVERIFY(m_form->Timer1->isActive());
    QCOMPARE(m_popup->windowTitle() != "before", captionSet);

    m_form->Timer1->stop();
    m_boxes->clear();
    // The folder and fields are restored so the following tests find the earlier state.
    if (failure == "no folder")
        QVERIFY(QDir().rename("tupian-away", "tupian"));
    // No failing row leaves a file behind.
    QCOMPARE(snapshotFiles(), filesBefore);
    m_form->Edit1->setText(QString::number(SavedOffset.y()));
    m_form->edt2->setText("1");
    m_form->State.PageLoaded = 1;
    m_form->State.CaptureStamp = savedStamp;
}

void TestCycle::unansweredErrorBoxDoesNotStopMonitoring()
{
    // A failure on every tick overnight, with nobody to answer the box: the ticks go on inside the open
    // box, and the box does not multiply.
    m_boxes->setAutoAnswer(false);
    m_form->edt2->setText("abc");
    const int loadsBefore = m_figureRequests;
    int mostBoxesOpen = 0;
    QElapsedTimer waiting;
    waiting.start();
    QTimer probe;
    // Every 50 ms, counts visible message boxes among the top-level windows and keeps the largest
    // count.
    connect(&probe, &QTimer::timeout, [&] {
        int open = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            open += qobject_cast<QMessageBox*>(window) && window->isVisible();
        mostBoxesOpen = qMax(mostBoxesOpen, open);
        // Gives up in the end, so that a stalled monitor fails the test instead of hanging it.
        if (m_figureRequests >= loadsBefore + 4 || waiting.elapsed() > 15000) {
            // Timer1 is stopped before answering, so no later tick opens a box after counting
            // ends.
            m_form->Timer1->stop();
            probe.stop();
            m_boxes->setAutoAnswer(true);
            m_boxes->answerAll();
        }
    });
    probe.start(50);
    // A 300 ms Timer1 gives ticks the chance to run while the first box is still open.
    m_form->Timer1->start(300);
    QTRY_VERIFY_WITH_TIMEOUT(!probe.isActive(), 20000);
    // Lets the answered box close and any last tick settle before the checks.
    QTest::qWait(300);

    QVERIFY2(m_figureRequests >= loadsBefore + 4,
             qPrintable(QString::number(m_figureRequests - loadsBefore)));
    // At least four ticks ran, yet never more than one box was open at a time.
    QCOMPARE(mostBoxesOpen, 1);
    QVERIFY(m_boxes->texts().first().contains("'abc' is not a valid integer value"));
    m_boxes->clear();
    m_form->edt2->setText("1");
}

void TestCycle::stopInsideACycleLetsItFinish()
{
    m_form->Timer1->start(600000);
    // Cleared so that a stamp after the tick can only come from this tick's capture.
    m_form->State.CaptureStamp.clear();
    QString captionDuringStop;
    // Button3 is clicked 20 ms into the running tick.
    QTimer::singleShot(20, [&] {
        click(m_form->Button3);
        captionDuringStop = m_form->Button3->text();
    });
    runTick();

    // Monitoring is stopped and the controls are usable again, yet the cycle still finished with a
    // capture of the latest load and no box.
    QVERIFY(!m_form->Timer1->isActive());
    QCOMPARE(m_form->Button3->text(), QStringLiteral("结束"));
    QVERIFY(m_form->Button2->isEnabled() && m_form->Edit1->isEnabled());
    QVERIFY(!m_form->State.CaptureStamp.isEmpty());
    QVERIFY(near(snapshotPixelAtViewPoint(decodedSnapshot(m_form->State.CaptureStamp).pixels, InsideFigures),
                 latestFigureColour()));
    QVERIFY(m_boxes->texts().isEmpty());
    openAndSaveCoordinates();
}

void TestCycle::resetInsideACycleCapturesTheTopLeft()
{
    m_form->Timer1->start(600000);
    // Clicked 20 ms into the tick: the position is reset to 0 and monitoring stops, and the
    // running cycle captures at (0, 0).
    QTimer::singleShot(20, [&] { click(m_form->Button5); });
    runTick();

    QCOMPARE(m_form->Edit1->text(), QStringLiteral("0"));
    QCOMPARE(m_form->Edit2->text(), QStringLiteral("0"));
    QVERIFY(!m_form->Timer1->isActive());
    const JpegFacts snapshot = decodedSnapshot(m_form->State.CaptureStamp);
    // At (0, 0), InsidePageCorner falls in the black block.
    QVERIFY(near(snapshotPixelAtViewPoint(snapshot.pixels, InsidePageCorner), qRgb(0, 0, 0)));
    QVERIFY(m_boxes->texts().isEmpty());
    // The reset zeroed Edit1 and Edit2, so the saved position is set again.
    openAndSaveCoordinates();
}

void TestCycle::tickDuringARunningCycleIsSkipped()
{
    const int loadsBefore = m_figureRequests;
    const int beepsBefore = m_form->Pipeline->sound().beeps();
    // A second tick 20 ms into the first must be skipped, leaving one request and one beep in all.
    QTimer::singleShot(20, [&] { runTick(); });
    runTick();
    // Gives a wrongly started second cycle time to show in the counts.
    QTest::qWait(200);
    QCOMPARE(m_figureRequests, loadsBefore + 1);
    QCOMPARE(m_form->Pipeline->sound().beeps(), beepsBefore + 1);
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestCycle::reloadSlowerThanThePageOpenWait_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("answerAfterMs");
    QTest::addColumn<bool>("captured");
    // The page-open wait is 3 s here: 10 seconds of 300 ms.
    QTest::newRow("answer within one more page-open wait") << "" << 5000 << true;
    QTest::newRow("answer later than that: stopped, the pane captured as it was") << "" << 7500 << false;
    // Listens only while the rows are built; it is destroyed when this function returns, so its
    // address refuses the connection during the test.
    HttpServer gone;
    QVERIFY(gone.listen());
    QTest::newRow("reload refused: the error page is captured") << gone.url("/") << 0 << true;
}

void TestCycle::reloadSlowerThanThePageOpenWait()
{
    QFETCH(QString, address);
    QFETCH(int, answerAfterMs);
    QFETCH(bool, captured);
    // The refused row monitors the dead address: it saves coordinates there and drops Open's
    // boxes.
    if (!address.isEmpty()) {
        openPage(address);
        click(m_form->Button4);
        m_boxes->clear();
    }
    // A tick at the normal wait gives a previous capture to compare against.
    runTick();
    const QString previousStamp = m_form->State.CaptureStamp;
    const QStringList filesBefore = snapshotFiles();
    const QByteArray previousFile = readFile("tupian/" + previousStamp + ".jpg");
    m_form->edt2->setText("10");
    m_figureDelayMs = answerAfterMs;

    QElapsedTimer clock;
    clock.start();
    runTick();
    const qint64 elapsed = clock.elapsed();
    // Restored before any check, so a failing check cannot leave them set.
    m_figureDelayMs = 0;
    m_form->edt2->setText("1");

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    // The history marks the capture as not reloaded exactly when the answer came too late.
    QCOMPARE(latestRecorded().notReloaded, !captured);
    if (captured) {
        // A captured reload waited for its answer; on the refused address the error page is
        // captured, so the figures colour is checked only for the figures page.
        QVERIFY(elapsed >= answerAfterMs);
        const JpegFacts snapshot = decodedSnapshot(m_form->State.CaptureStamp);
        QCOMPARE(QSize(snapshot.width, snapshot.height), m_form->WebBrowser1->size());
        if (address.isEmpty())
            QVERIFY(near(snapshotPixelAtViewPoint(snapshot.pixels, InsideFigures), latestFigureColour()));
        QCOMPARE(m_popup->windowTitle(), QStringLiteral("最新收入截图-time ") + m_form->State.CaptureStamp);
    } else {
        // Stopped after twice the page-open wait and no longer; the snapshot shows the load before,
        // and the history marks it.
        QVERIFY2(elapsed >= 6000 && elapsed < answerAfterMs, qPrintable(QString::number(elapsed)));
        // The load was stopped, not left running. The delayed request already moved the counter,
        // so the colour shown is that of the request before it: (m_figureRequests − 2) % 4.
        QVERIFY(!m_form->WebBrowser1->page()->isLoading());
        const QRgb previousColour = FigureColours.at((m_figureRequests - 2) % FigureColours.size());
        QVERIFY(near(snapshotPixelAtViewPoint(decodedSnapshot(m_form->State.CaptureStamp).pixels, InsideFigures),
                     previousColour));
        QCOMPARE(m_popup->windowTitle(), QStringLiteral("最新收入截图-time ") + m_form->State.CaptureStamp);
    }
    m_boxes->clear();
    if (!address.isEmpty())
        openAndSaveCoordinates();
}

void TestCycle::pageAskingBeforeLeavingIsReloadedEveryTick()
{
    openPage(m_server.url("/asks-before-leaving"));
    // A real click in the page, through the display, while the user frames it: only a page the user
    // touched may ask.
    const QPoint inPage = m_form->WebBrowser1->mapToGlobal(m_form->WebBrowser1->rect().center());
    // Clicks through the X display at the view's centre, as a user would; the title turning to
    // clicked shows the page received it.
    x11("xdotool", {"mousemove", QString::number(inPage.x()), QString::number(inPage.y()), "click", "1"});
    QTRY_COMPARE(m_form->WebBrowser1->title(), QStringLiteral("clicked"));
    // Saves the coordinates with the page now ready to ask before it is left.
    click(m_form->Button4);
    m_boxes->clear();

    // Each of two ticks must reload without a box, capture the new colour and not be marked as not
    // reloaded.
    for (int tick = 0; tick < 2; ++tick) {
        const int loadsBefore = m_figureRequests;
        runTick();
        QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
        QCOMPARE(m_figureRequests, loadsBefore + 1);
        QVERIFY(near(snapshotPixelAtViewPoint(decodedSnapshot(m_form->State.CaptureStamp).pixels, InsideFigures),
                     latestFigureColour()));
        QVERIFY(!latestRecorded().notReloaded);
    }
    openAndSaveCoordinates();
}

// A one-page PDF that shows a figure.
QByteArray pdfShowingAFigure()
{
    const QByteArray content = "BT /F1 24 Tf 40 100 Td (Total 1234.50) Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Each object's byte offset is taken before the object is appended; the 9-byte header puts
    // object 1 at offset 9.
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One entry more than the objects: entry 0 is the free entry, then each offset padded to ten
    // digits, so 9 becomes 0000000009.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The trailer names object 1 as the root, and startxref gives the table's own offset.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

void TestCycle::everyWrittenSnapshotIsRecorded_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // A 120 × 80 dark green image, encoded as PNG in memory.
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QTest::newRow("PDF") << QByteArray("application/pdf") << pdfShowingAFigure();
    QTest::newRow("image") << QByteArray("image/png") << png;
    QTest::newRow("plain text") << QByteArray("text/plain; charset=utf-8") << QByteArray("今日收入 ¥1,234.50\n");
}

void TestCycle::everyWrittenSnapshotIsRecorded()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    HttpResponse document;
    document.contentType = contentType;
    document.body = body;
    // Registered for each row, opened in the monitor pane, and its coordinates saved.
    m_server.setPage("/document", document);
    openPage(m_server.url("/document"));
    click(m_form->Button4);
    // Where the page cannot be framed, the user types the position.
    m_form->Edit1->setText("0");
    m_form->Edit2->setText("0");
    m_boxes->clear();
    // Rows held for this address before the tick.
    const qsizetype rowsBefore =
        m_windows->history().captures(m_form->WebBrowser1->url().toString(), {}).value().size();

    runTick();

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    QVERIFY(QFile::exists("tupian/" + m_form->State.CaptureStamp + ".jpg"));
    const QVector<CaptureRow> rows =
        m_windows->history().captures(m_form->WebBrowser1->url().toString(), {}, true).value();
    // One new row for the written snapshot, with its picture kept.
    QCOMPARE(rows.size(), rowsBefore + 1);
    QCOMPARE(rows.last().picture, std::optional<PictureState>(PictureState::Kept));
    openAndSaveCoordinates();
}

void TestCycle::reloadThatDidNotHappenIsCapturedMarkedAndAlertedOnce()
{
    runTick();
    const QRgb shownColour = latestFigureColour();
    const int beepsBefore = m_form->Pipeline->sound().beeps();

    // The server stops two reloads in a row: both captured and marked, only the first alerts.
    m_figureStatus = 204;
    for (int tick = 0; tick < 2; ++tick) {
        // Hidden before each tick, so its visibility afterwards tells whether that tick showed it.
        m_popup->hide();
        runTick();
        QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
        // The page stayed in place, so the capture shows the colour from before the 204.
        QVERIFY(near(snapshotPixelAtViewPoint(decodedSnapshot(m_form->State.CaptureStamp).pixels, InsideFigures),
                     shownColour));
        const CaptureRow recorded = latestRecorded();
        QVERIFY(recorded.notReloaded);
        // Given the row alone, the list model yields the text its frame column shows for a capture
        // that was not reloaded.
        CaptureListModel list;
        list.setRows({recorded});
        QCOMPARE(list.data(list.index(0, CaptureListModel::FrameColumn)).toString(),
                 QStringLiteral("▲ 网页没有重新载入"));
        // Only the first stopped reload beeps and shows the popup.
        QCOMPARE(m_form->Pipeline->sound().beeps(), beepsBefore + 1);
        QCOMPARE(m_popup->isVisible(), tick == 0);
    }

    // A reload that works again ends the run: the next one that does not alerts anew.
    m_figureStatus = 200;
    runTick();
    QVERIFY(!latestRecorded().notReloaded);
    // The working reload beeps as usual (+2), and the next stopped one alerts again (+3).
    QCOMPARE(m_form->Pipeline->sound().beeps(), beepsBefore + 2);
    m_figureStatus = 204;
    runTick();
    QVERIFY(latestRecorded().notReloaded);
    QCOMPARE(m_form->Pipeline->sound().beeps(), beepsBefore + 3);
    // Back to 200 for the tests that follow.
    m_figureStatus = 200;
}

void TestCycle::deadRendererCostsAtMostOneTick_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("path");
    // Negative: the renderer dies between ticks.
    QTest::addColumn<int>("killInsideTickAtMs");
    QTest::newRow("monitor pane, between ticks") << "WebBrowser1" << "/figures" << -1;
    // These panes sit on other tabs; initTestCase keeps their renderers while hidden.
    QTest::newRow("welcome pane, between ticks") << "WebBrowser3" << "/korvane/news.asp" << -1;
    QTest::newRow("information pane, between ticks") << "WebBrowser2" << "/korvane/" << -1;
    // The cycle's steps here: page-open wait to 300 ms, scrolling to 800 ms, then the capture.
    QTest::newRow("monitor pane, during the page-open wait") << "WebBrowser1" << "/figures" << 150;
    QTest::newRow("monitor pane, while scrolling back") << "WebBrowser1" << "/figures" << 400;
    QTest::newRow("monitor pane, while capturing") << "WebBrowser1" << "/figures" << 900;
}

void TestCycle::deadRendererCostsAtMostOneTick()
{
    QFETCH(QString, pane);
    QFETCH(QString, path);
    QFETCH(int, killInsideTickAtMs);
    // The pane is found by its object name among the window's children.
    BrowserView* view = m_form->findChild<BrowserView*>(pane);
    QVERIFY(view);
    const int loadsBefore = m_server.hitCount(path);
    qint64 killed = 0;
    // Reads the pid at kill time, so that a kill inside the tick hits the renderer running then.
    const auto killRenderer = [&] {
        killed = view->page()->renderProcessPid();
        if (killed > 0)
            ::kill(pid_t(killed), SIGKILL);
    };

    bool deathReported = false;
    const QMetaObject::Connection death =
        connect(view->page(), &QWebEnginePage::renderProcessTerminated, this, [&] { deathReported = true; });
    if (killInsideTickAtMs < 0) {
        killRenderer();
    } else {
        // Armed before the tick and fired inside it; the tick it hits may raise at most one box.
        QTimer::singleShot(killInsideTickAtMs, killRenderer);
        runTick();
        QVERIFY(m_boxes->texts().size() <= 1);
        m_boxes->clear();
    }
    QVERIFY(killed > 0);
    // The pane loads its page again by itself, without waiting for a tick to reload it. On a busy machine
    // the engine may tell of the death only after the tick it fell in: the next tick comes after that.
    QTRY_VERIFY_WITH_TIMEOUT(deathReported && m_server.hitCount(path) > loadsBefore &&
                                 !view->page()->isLoading() && view->page()->renderProcessPid() > 0,
                             10000);
    disconnect(death);
    // The revived pane runs in a different process from the one killed.
    QVERIFY(view->page()->renderProcessPid() != killed);

    // The next tick runs without a box and captures the latest figures load.
    runTick();
    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    QVERIFY(near(snapshotPixelAtViewPoint(decodedSnapshot(m_form->State.CaptureStamp).pixels, InsideFigures),
                 latestFigureColour()));
}

void TestCycle::capturesWhileThePaneIsNotOnScreen_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("welcome tab in front") << "tab";
    QTest::newRow("main window hidden") << "hidden";
    QTest::newRow("main window covered by another") << "covered";
}

void TestCycle::capturesWhileThePaneIsNotOnScreen()
{
    QFETCH(QString, way);
    BrowserView& pane = *m_form->WebBrowser1;
    // Two other windows that hide the main window together, frame included, each one half of the pane.
    QWidget left;
    QWidget right;
    // Takes the pane off screen by hiding the window, by bringing tab 0 to the front, or by
    // covering it.
    if (way == "hidden") {
        m_form->hide();
    } else if (way == "tab") {
        m_form->sPageControl1->setCurrentIndex(0);
    } else {
        // Ten pixels larger than the window's frame on every side, split at the pane's centre:
        // left ends at middle and right starts there, so together they cover everything.
        const QRect whole = m_form->frameGeometry().adjusted(-10, -10, 10, 10);
        const int middle = pane.mapToGlobal(pane.rect().center()).x();
        left.setGeometry(whole.adjusted(0, 0, middle - whole.right(), 0));
        right.setGeometry(whole.adjusted(middle - whole.left(), 0, 0, 0));
        for (QWidget* cover : {&left, &right}) {
            cover->setWindowFlag(Qt::FramelessWindowHint);
            cover->show();
            QVERIFY(QTest::qWaitForWindowExposed(cover));
        }
        // The engine notices the covering only later, so the test waits until it reports the page
        // hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!pane.page()->isVisible(), 5000);
    }

    // Two captures in a row: the second must show the second load, not the frame drawn while on screen.
    runTick();
    runTick();

    const JpegFacts snapshot = decodedSnapshot(m_form->State.CaptureStamp);
    QVERIFY(near(snapshotPixelAtViewPoint(snapshot.pixels, InsideFigures), latestFigureColour()));
    QVERIFY(m_popup->isVisible());
    QVERIFY(m_boxes->texts().isEmpty());
    // Between captures nobody sees the pane: the engine draws none of its frames.
    QVERIFY(!pane.page()->isVisible());

    // Seen again, even in part, it is drawn again.
    left.hide();
    // Uncovering half, showing the window and selecting tab 1 undo the three ways; the right cover
    // stays until the test ends.
    m_form->show();
    m_form->sPageControl1->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(pane.page()->isVisible(), 5000);
}

void TestCycle::realStartArmsTheFirstTickAfterOneInterval()
{
    // edt1 at 30 gives a 30 000 ms Timer1.
    m_form->edt1->setText("30");
    m_form->edt2->setText("10");
    const int loadsBefore = m_figureRequests;
    click(m_form->Button2);
    QVERIFY(m_form->Timer1->isActive());
    QCOMPARE(m_form->Timer1->interval(), 30000);
    // Armed for a whole interval from now, and nothing reloaded at the start itself.
    QVERIFY2(m_form->Timer1->remainingTime() > 29000, qPrintable(QString::number(m_form->Timer1->remainingTime())));
    // No request in the first 200 ms, so the start itself loads nothing.
    QTest::qWait(200);
    QCOMPARE(m_figureRequests, loadsBefore);

    // The interval's end, brought forward: the tick that Timer1 then fires runs the whole cycle.
    m_form->Timer1->setInterval(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_figureRequests > loadsBefore, 5000);
    // Stopped after the first request, so only that cycle runs; its caption appears once it has
    // captured.
    m_form->Timer1->stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_popup->windowTitle(),
                              QStringLiteral("最新收入截图-time ") + m_form->State.CaptureStamp, 10000);
    QVERIFY(near(snapshotPixelAtViewPoint(decodedSnapshot(m_form->State.CaptureStamp).pixels, InsideFigures),
                 latestFigureColour()));
    QVERIFY(m_boxes->texts().isEmpty());
}

KORVANE_TEST_MAIN(TestCycle)
#include "test_cycle.moc"
