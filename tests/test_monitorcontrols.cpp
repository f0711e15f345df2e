// The monitor controls worked through real clicks and key presses on the main window, against pages
// served from a loopback server.

#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "monitor/MonitorControls.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/TestMain.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QTcpServer>
#include <QTimer>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// These are the message box texts the window must show. Tests compare them exactly with what
// m_boxes records.
const QString OpenMessage = QStringLiteral("请选截图大小然后点保存坐标！");
const QString IntervalTooShort = QStringLiteral("因为打开网站需要时间！监视时间最好大于30秒");
const QString PageOpenTooShort = QStringLiteral("因为打开网站需要时间！打开时间最好大于10秒");
// 2147483 seconds is the longest whole-second interval whose millisecond value, 2147483000, still
// fits in a qint32 timer interval.
const QString IntervalTooLong = QStringLiteral("监视时间不能大于2147483秒！");
const QString NoBody = QStringLiteral("网页还没有打开完成或不是普通网页，无法保存坐标。");
const QString IntervalDigitsOnly = QStringLiteral("只能输入数字,时间最好要大于30秒！");
const QString PageOpenDigitsOnly = QStringLiteral("只能输入数字,时间最好要大于10秒！");

// This shortens Stop's wait on the shared window, so each Stop click returns after about 300 ms.
constexpr int ShortStopWaitMs = 300;

// Builds a response with only a body and an optional delay; the other HttpResponse fields keep
// their defaults.
HttpResponse html(const QByteArray& body, int delayMs = 0)
{
    HttpResponse response;
    response.body = body;
    response.delayMs = delayMs;
    return response;
}

// The block is far larger than the browser view (2000 × 3000 against about 498 × 153), so the page
// scrolls both ways. With the body margin at 0, the save test expects exactly these numbers as the
// document's scroll size.
const QByteArray LargeBlock = "<div style='width:2000px;height:3000px;background:#ddeeff'></div>";

// "on", "off", or each widget's own state when they differ. A widget's own flag counts, not the one
// it inherits: the browser sits inside the frame and would look disabled with it.
QString groupState(std::initializer_list<QWidget*> widgets)
{
    QStringList states;
    for (QWidget* widget : widgets)
        states << (widget->testAttribute(Qt::WA_Disabled) ? "off" : "on");
    // When every widget agrees, the list collapses to one entry. Otherwise it reads, for example,
    // "on/off", in the order the states first appear.
    states.removeDuplicates();
    return states.join('/');
}

QString observedState(TForm1& form)
{
    // There are four groups: the coordinate controls, the start controls, the timer, and the
    // controls that stay enabled in every state. The format matches stateNamed, so the two strings
    // compare directly.
    return QStringLiteral("coordinates %1, start %2, Timer1 %3, always enabled %4")
        .arg(groupState({form.Edit1, form.Edit2, form.WebBrowser1, form.Panel1, form.Button4}),
             groupState({form.Button2, form.edt1, form.edt2}), form.Timer1->isActive() ? "on" : "off",
             groupState({form.Button1, form.Button3, form.Button5, form.Edit3}));
}

// Builds the observedState string expected for a named state; its last group is always "on".
QString stateNamed(const QString& name)
{
    struct Groups
    {
        const char* coordinates;
        const char* start;
        const char* timer;
    };
    static const QHash<QString, Groups> states = {
        {"Ready", {"on", "on", "off"}},       {"Saved", {"off", "on", "off"}},
        {"Monitoring", {"off", "off", "on"}}, {"Monitoring unsaved", {"on", "off", "on"}},
        {"Halted", {"on", "off", "off"}},     {"Halted saved", {"off", "off", "off"}},
    };
    // An unknown name yields a value-initialized Groups with null pointers, which become empty
    // text. A misspelt state name therefore makes the comparison fail.
    const Groups groups = states.value(name);
    return QStringLiteral("coordinates %1, start %2, Timer1 %3, always enabled on")
        .arg(groups.coordinates, groups.start, groups.timer);
}

// Opens a new main window on the second tab page, where the monitor controls sit. It returns null
// if the window is never exposed, so the caller's QVERIFY fails.
std::unique_ptr<TForm1> monitorWindow()
{
    auto form = std::make_unique<TForm1>();
    form->sPageControl1->setCurrentWidget(form->sTabSheet2);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

} // namespace

// Most tests share one window, opened on the /standards page in initTestCase. init() returns that
// window to Ready before every test.
class TestMonitorControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void reachableStatesByClicks_data();
    void reachableStatesByClicks();
    void openNavigatesAndMarksThePageLoaded_data();
    void openNavigatesAndMarksThePageLoaded();
    void startChecksBothIntervals_data();
    void startChecksBothIntervals();
    void digitFilterTakesOnlyDigits_data();
    void digitFilterTakesOnlyDigits();
    void saveCoordinatesReadsTheScrolledPage_data();
    void saveCoordinatesReadsTheScrolledPage();
    void saveCoordinatesWithoutBodyTellsAndChangesNothing();
    void saveCoordinatesBeforeAnyPageDoesNothing();
    void stopWaitsTenSecondsAndTakesAStartMeanwhile();

private:
    // Opens the address through Open, answers its message and waits for the page.
    bool openPage(TForm1& form, const QString& address);

    HttpServer m_server;
    // Records every message box the window shows, so tests can compare texts and icons; init()
    // clears it.
    MessageBoxWatcher m_boxes;
    // One window shared by most tests; init() brings it back to Ready through Stop.
    std::unique_ptr<TForm1> m_form;
};

void TestMonitorControls::initTestCase()
{
    QVERIFY(m_server.listen());
    // The server's host and port are handed to setSiteHost before any window is built.
    setSiteHost(m_server.hostAndPort());
    // /standards has a doctype and /quirks has none. The same block is therefore scrolled by the
    // document in one case and by the body in the other, and both cases must give the same
    // coordinates.
    m_server.setPage("/standards",
                     html("<!DOCTYPE html><html><body style='margin:0'>" + LargeBlock + "</body></html>"));
    m_server.setPage("/quirks", html("<html><body style='margin:0'>" + LargeBlock + "</body></html>"));
    // /slow answers after 1500 ms, so PageLoaded can still be seen at 0 just after Open is
    // clicked.
    m_server.setPage("/slow", html("<!DOCTYPE html><html><body>slow</body></html>", 1500));
    // An SVG document has no HTML body, for saveCoordinatesWithoutBodyTellsAndChangesNothing.
    HttpResponse drawing;
    drawing.contentType = "image/svg+xml";
    drawing.body = "<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='3000'>"
                   "<rect width='2000' height='3000' fill='#ddeeff'/></svg>";
    m_server.setPage("/drawing.svg", drawing);

    m_form = monitorWindow();
    QVERIFY(m_form);
    // This is set before any Stop click, including the one every init() makes.
    m_form->Monitor->setStopWaitMs(ShortStopWaitMs);
    // The shared window starts with a page loaded, so Save has a document to read in tests that
    // open no page of their own.
    QVERIFY(openPage(*m_form, m_server.url("/standards")));
}

void TestMonitorControls::init()
{
    // Stop is clicked first because every walk in reachableStatesByClicks shows it leading back to
    // Ready.
    click(m_form->Button3);
    m_form->edt1->setText("30");
    m_form->edt2->setText("20");
    // Restores the coordinate fields' initial texts, which Save and Reset overwrite.
    m_form->Edit1->setText("竖坐标");
    m_form->Edit2->setText("横坐标");
    m_boxes.clear();
    QCOMPARE(observedState(*m_form), stateNamed("Ready"));
}

void TestMonitorControls::cleanupTestCase()
{
    m_form.reset();
}

bool TestMonitorControls::openPage(TForm1& form, const QString& address)
{
    form.Edit3->setText(address);
    click(form.Button1);
    // Spins the event loop until PageLoaded becomes 1, giving up after 10 s.
    return waitInEventLoop([&] { return form.State.PageLoaded == 1; }, 10000);
}

void TestMonitorControls::reachableStatesByClicks_data()
{
    // Each walk starts in Ready; together they take every clickable action of every reachable state.
    QTest::addColumn<QString>("walk");
    // Each step reads "action→expected state". Reset in Ready stays in Ready, and Save works again
    // after Reset because Reset reopens the coordinate controls.
    QTest::newRow("saving first") << "Reset→Ready, Stop→Ready, Save→Saved, Reset→Ready, Save→Saved, "
                                     "Stop→Ready, Save→Saved, Start→Monitoring, Stop→Ready";
    // Save during Monitoring unsaved closes the coordinate group and leaves the timer running.
    // Reset while monitoring stops the timer and reopens the coordinate group.
    QTest::newRow("starting first") << "Start→Monitoring unsaved, Stop→Ready, Start→Monitoring unsaved, "
                                       "Save→Monitoring, Reset→Halted, Reset→Halted, Save→Halted saved, "
                                       "Reset→Halted, Stop→Ready";
    QTest::newRow("halting unsaved")
        << "Start→Monitoring unsaved, Reset→Halted, Save→Halted saved, Stop→Ready";
}

// Clicks through each walk and checks the full state after every step. It also checks side
// effects: Start sets a 30000 ms interval from edt1's "30", and Reset writes 0 into both
// coordinate fields.
void TestMonitorControls::reachableStatesByClicks()
{
    QFETCH(QString, walk);
    const QHash<QString, QPushButton*> buttons = {{"Save", m_form->Button4},
                                                  {"Start", m_form->Button2},
                                                  {"Reset", m_form->Button5},
                                                  {"Stop", m_form->Button3}};

    QString before = stateNamed("Ready");
    for (const QString& step : walk.split(", ")) {
        const QString action = step.section("→", 0, 0);
        const QString after = stateNamed(step.section("→", 1, 1));
        // Stop switches the timer off at once and leaves the groups alone until its wait is over.
        QString duringStop;
        QString captionDuringStop;
        if (action == "Stop") {
            // This fires a third of the way into Stop's 300 ms wait, while click is still inside
            // the Stop handler, because the wait keeps the event loop running.
            QTimer::singleShot(ShortStopWaitMs / 3, [&] {
                duringStop = observedState(*m_form);
                captionDuringStop = m_form->Button3->text();
            });
        }
        click(buttons.value(action));
        if (action == "Stop") {
            // During the wait only the timer has changed: the groups still match the state from
            // before Stop.
            QCOMPARE(duringStop, QString(before).replace("Timer1 on", "Timer1 off"));
            QCOMPARE(captionDuringStop, QStringLiteral("等待线程"));
            // Once the wait is over, the caption is back to its normal text.
            QCOMPARE(m_form->Button3->text(), QStringLiteral("结束"));
        }
        QVERIFY2(observedState(*m_form) == after, qPrintable(step + ": " + observedState(*m_form)));
        if (action == "Start")
            QCOMPARE(m_form->Timer1->interval(), 30000);
        if (action == "Reset") {
            QCOMPARE(m_form->Edit1->text(), QStringLiteral("0"));
            QCOMPARE(m_form->Edit2->text(), QStringLiteral("0"));
        }
        before = after;
    }
    // No step of any walk may show a message box.
    QCOMPARE(m_boxes.texts(), QStringList());
}

void TestMonitorControls::openNavigatesAndMarksThePageLoaded_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loadsSlowly");

    // Listening and then closing gives a loopback port that nothing listens on, so connecting to
    // it is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    QTest::newRow("page loads") << m_server.url("/slow") << true;
    QTest::newRow("connection refused, error page") << refused << false;
}

void TestMonitorControls::openNavigatesAndMarksThePageLoaded()
{
    QFETCH(QString, address);
    QFETCH(bool, loadsSlowly);
    // PageLoaded is set to 1 first, so the checks below show Open clearing it and the load setting
    // it again.
    m_form->State.PageLoaded = 1;
    const int hitsBefore = m_server.hitCount("/slow");

    m_form->Edit3->setText(address);
    click(m_form->Button1);
    // Open shows OpenMessage exactly once, before click returns.
    QCOMPARE(m_boxes.texts(), QStringList({OpenMessage}));
    // The error page for a refused connection may already be finished by now, so 0 is checked only
    // for the slow page.
    if (loadsSlowly)
        QCOMPARE(m_form->State.PageLoaded, quint8(0));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->State.PageLoaded, quint8(1), 10000);
    // Exactly one request reached /slow, so Open navigated once.
    if (loadsSlowly)
        QCOMPARE(m_server.hitCount("/slow"), hitsBefore + 1);
    // Even a refused connection leaves the requested address as the browser's URL, and Open
    // changes no control state.
    QCOMPARE(m_form->WebBrowser1->url(), QUrl(address));
    QCOMPARE(observedState(*m_form), stateNamed("Ready"));
}

// Start reads edt1 (the monitoring interval) before edt2 (the page-open time), so an interval
// error is the one reported whenever both are bad.
void TestMonitorControls::startChecksBothIntervals_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("pageOpen");
    QTest::addColumn<QString>("message"); // empty when Start is accepted
    QTest::addColumn<int>("timerInterval");

    QTest::newRow("30 and 10 accepted") << "30"
                                        << "10"
                                        << "" << 30000;
    QTest::newRow("interval 29") << "29"
                                 << "10" << IntervalTooShort << 0;
    QTest::newRow("page-open 9") << "30"
                                 << "9" << PageOpenTooShort << 0;
    // edt1's lower bound is checked before edt2 is converted: 29 is refused before "abc" could
    // fail.
    QTest::newRow("interval below and page-open not a number") << "29"
                                                               << "abc" << IntervalTooShort << 0;
    QTest::newRow("empty interval") << ""
                                    << "20"
                                    << "'' is not a valid integer value" << 0;
    // Converting edt1 comes first, so with both fields invalid only '1x' is reported.
    QTest::newRow("interval not a number, checked first") << "1x"
                                                          << ""
                                                          << "'1x' is not a valid integer value" << 0;
    QTest::newRow("page-open not a number") << "30"
                                            << "x"
                                            << "'x' is not a valid integer value" << 0;
    // Start's conversion takes hex like StrToInt does: $3C is 60 s, so the interval is 60000 ms.
    QTest::newRow("hexadecimal interval") << "$3C"
                                          << "10"
                                          << "" << 60000;
    // 2147483 s × 1000 = 2147483000 ms, the largest multiple of 1000 within 2147483647.
    QTest::newRow("largest interval") << "2147483"
                                      << "10"
                                      << "" << 2147483000;
    // 2147484 s would be 2147484000 ms, which is past 2147483647, so Start refuses it with
    // IntervalTooLong.
    QTest::newRow("interval too long for the timer") << "2147484"
                                                     << "10" << IntervalTooLong << 0;
}

void TestMonitorControls::startChecksBothIntervals()
{
    QFETCH(QString, interval);
    QFETCH(QString, pageOpen);
    QFETCH(QString, message);
    QFETCH(int, timerInterval);
    m_form->edt1->setText(interval);
    m_form->edt2->setText(pageOpen);
    // A refused Start must leave the earlier interval unchanged.
    const int intervalBefore = m_form->Timer1->interval();

    click(m_form->Button2);
    if (message.isEmpty()) {
        QCOMPARE(m_boxes.texts(), QStringList());
        // An accepted Start without a prior Save leads to Monitoring unsaved.
        QCOMPARE(observedState(*m_form), stateNamed("Monitoring unsaved"));
        QCOMPARE(m_form->Timer1->interval(), timerInterval);
    } else {
        QCOMPARE(m_boxes.texts(), QStringList({message}));
        // A conversion failure goes to the error box; a refused value is a plain message.
        const bool conversionFailed = message.endsWith("is not a valid integer value");
        QCOMPARE(m_boxes.boxes().first().icon,
                 conversionFailed ? QMessageBox::Critical : QMessageBox::Information);
        QCOMPARE(observedState(*m_form), stateNamed("Ready"));
        QCOMPARE(m_form->Timer1->interval(), intervalBefore);
    }
}

void TestMonitorControls::digitFilterTakesOnlyDigits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key"); // 0: an input method commits `commit` instead
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("commit");
    // cursor is where the caret is placed before the input, and text is the field's expected
    // content afterwards.
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const int none = Qt::NoModifier;
    // With the caret after "30", the digit is inserted, giving "305".
    QTest::newRow("digit") << "edt1" << int(Qt::Key_5) << none << "" << 2 << "305"
                           << "";
    QTest::newRow("letter") << "edt1" << int(Qt::Key_A) << none << "" << 2 << "30" << IntervalDigitsOnly;
    QTest::newRow("letter, page-open")
        << "edt2" << int(Qt::Key_A) << none << "" << 2 << "20" << PageOpenDigitsOnly;
    // Backspace and Enter are refused like letters, and the text stays unchanged.
    QTest::newRow("Backspace") << "edt1" << int(Qt::Key_Backspace) << none << "" << 2 << "30"
                               << IntervalDigitsOnly;
    QTest::newRow("Enter") << "edt2" << int(Qt::Key_Return) << none << "" << 2 << "20" << PageOpenDigitsOnly;
    // The filter refuses Ctrl+V too, so the clipboard's "99" never appears.
    QTest::newRow("Ctrl+V pastes nothing")
        << "edt1" << int(Qt::Key_V) << int(Qt::ControlModifier) << "" << 2 << "30" << IntervalDigitsOnly;
    // Delete passes: with the caret at 0 it removes the 3 of "30", leaving "0" with no message.
    QTest::newRow("Delete passes") << "edt1" << int(Qt::Key_Delete) << none << "" << 0 << "0"
                                   << "";
    // Committed input-method text is filtered as well. Non-digit text is refused, while "15" is
    // inserted at the caret, turning "20" into "2015".
    QTest::newRow("input method commits Chinese")
        << "edt1" << 0 << none << "三十" << 2 << "30" << IntervalDigitsOnly;
    QTest::newRow("input method commits digits") << "edt2" << 0 << none << "15" << 2 << "2015"
                                                 << "";
}

void TestMonitorControls::digitFilterTakesOnlyDigits()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, commit);
    QFETCH(int, cursor);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QLineEdit* edit = field == "edt1" ? m_form->edt1 : m_form->edt2;
    // The clipboard holds digits, so a paste that got through would change the text.
    QApplication::clipboard()->setText("99");
    edit->setFocus();
    edit->setCursorPosition(cursor);

    // A key of 0 means no key press is made; an input method commit event is sent instead.
    if (key) {
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    } else {
        QInputMethodEvent input;
        input.setCommitString(commit);
        QApplication::sendEvent(edit, &input);
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(m_boxes.texts(), message.isEmpty() ? QStringList() : QStringList({message}));
}

void TestMonitorControls::saveCoordinatesReadsTheScrolledPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPoint>("scroll");

    QTest::newRow("standards mode") << "/standards" << QPoint(120, 340);
    QTest::newRow("quirks mode, the body scrolls") << "/quirks" << QPoint(120, 340);
    QTest::newRow("top-left corner") << "/standards" << QPoint(0, 0);
}

// After the page is scrolled, Save must copy the vertical offset into Edit1 and the horizontal one
// into Edit2. It must also record the document's full scroll size and the page itself.
void TestMonitorControls::saveCoordinatesReadsTheScrolledPage()
{
    QFETCH(QString, path);
    QFETCH(QPoint, scroll);
    QVERIFY(openPage(*m_form, m_server.url(path)));
    m_form->WebBrowser1->scrollBy(scroll.x(), scroll.y());
    // Resets the shared state, so the values checked below can only come from this Save.
    m_form->State = MonitorState();
    m_boxes.clear();

    click(m_form->Button4);
    QCOMPARE(m_boxes.texts(), QStringList());
    QCOMPARE(m_form->Edit1->text(), QString::number(scroll.y()));
    QCOMPARE(m_form->Edit2->text(), QString::number(scroll.x()));
    QCOMPARE(m_form->State.DocScrollHeight, 3000);
    QCOMPARE(m_form->State.DocScrollWidth, 2000);
    QCOMPARE(m_form->State.MonitorDocument.data(), m_form->WebBrowser1->page());
    QCOMPARE(observedState(*m_form), stateNamed("Saved"));

    // After releaseSharedState, MonitorDocument must read null.
    m_form->releaseSharedState();
    QVERIFY(m_form->State.MonitorDocument.isNull());
}

// Save on a document without a body must show NoBody and leave the fields, the state and the
// controls as they were.
void TestMonitorControls::saveCoordinatesWithoutBodyTellsAndChangesNothing()
{
    QVERIFY(openPage(*m_form, m_server.url("/drawing.svg")));
    m_form->State = MonitorState();
    m_boxes.clear();

    click(m_form->Button4);
    QCOMPARE(m_boxes.texts(), QStringList({NoBody}));
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("竖坐标"));
    QCOMPARE(m_form->Edit2->text(), QStringLiteral("横坐标"));
    QCOMPARE(m_form->State.DocScrollHeight, 0);
    QCOMPARE(m_form->State.DocScrollWidth, 0);
    QVERIFY(m_form->State.MonitorDocument.isNull());
    QCOMPARE(observedState(*m_form), stateNamed("Ready"));
}

// On a fresh window where no page was ever opened, Save does nothing, not even a message. The 500
// ms wait gives any late reaction time to appear.
void TestMonitorControls::saveCoordinatesBeforeAnyPageDoesNothing()
{
    std::unique_ptr<TForm1> form = monitorWindow();
    QVERIFY(form);

    click(form->Button4);
    QTest::qWait(500);
    QCOMPARE(m_boxes.texts(), QStringList());
    QCOMPARE(form->Edit1->text(), QStringLiteral("竖坐标"));
    QCOMPARE(form->Edit2->text(), QStringLiteral("横坐标"));
    QVERIFY(form->State.MonitorDocument.isNull());
    QCOMPARE(observedState(*form), stateNamed("Ready"));
}

// Here click(Button3) runs Stop's full wait, at least 10 s, while the event loop keeps processing
// the timers below.
void TestMonitorControls::stopWaitsTenSecondsAndTakesAStartMeanwhile()
{
    // A window of its own: Stop's wait at its real length.
    std::unique_ptr<TForm1> form = monitorWindow();
    QVERIFY(form);
    QStringList seen;
    // One second into the wait, the caption has changed and the groups are still Ready. A Start
    // click is then accepted and reaches Monitoring unsaved.
    QTimer::singleShot(1000, [&] {
        seen << form->Button3->text() << observedState(*form);
        click(form->Button2);
        seen << observedState(*form);
    });
    // At 9.5 s the wait is still running and the caption has not yet returned.
    QTimer::singleShot(9500, [&] { seen << form->Button3->text(); });

    QElapsedTimer clock;
    clock.start();
    click(form->Button3);
    const qint64 waited = clock.elapsed();

    // Stop's click must not return before 10 s have passed.
    QVERIFY2(waited >= 10000, qPrintable(QString::number(waited)));
    QCOMPARE(seen,
             QStringList({"等待线程", stateNamed("Ready"), stateNamed("Monitoring unsaved"), "等待线程"}));
    QCOMPARE(form->Button3->text(), QStringLiteral("结束"));
    // Stop ends by enabling everything; the Start taken during its wait keeps the timer armed.
    QCOMPARE(observedState(*form), stateNamed("Ready").replace("Timer1 off", "Timer1 on"));
    // The timer armed by the Start taken during the wait keeps its 30000 ms interval.
    QCOMPARE(form->Timer1->interval(), 30000);
    QCOMPARE(m_boxes.texts(), QStringList());
}

KORVANE_TEST_MAIN(TestMonitorControls)
#include "test_monitorcontrols.moc"
