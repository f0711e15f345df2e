// The capture frame: where a point grabs it, dragging it with the mouse on the real main window, and the
// monitor browser kept fitted inside it.

#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "monitor/SizeZone.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/TestMain.h"

#include <QTimer>

#include <limits>
#include <memory>

using namespace korvane;
using namespace korvane::test;

// Lets FramePart values sit in the hit-test data columns.
Q_DECLARE_METATYPE(korvane::FramePart)

namespace {

// The frame's layout bounds, restored before every window test; the browser fitted inside them is
// (2, 2, 498, 153).
const QRect FrameDesignBounds(3, 12, 502, 157);
// The browser's layout bounds before any fitting, which the first Timer2 tick must replace.
const QRect BrowserDesignBounds(0, 3, 497, 150);

// Inset by 2 pixels on every side in the frame's coordinates, so a 5 × 5 frame gives a 1 × 1
// browser at (2, 2).
QRect fittedBrowser(const QRect& frame)
{
    return QRect(2, 2, frame.width() - 4, frame.height() - 4);
}

// Records the browser's bounds just before and just after the first tick of the window's Timer2.
class FirstTickWatcher : public QObject
{
public:
    // Installed when the test object is built, which is before initTestCase creates the window, so
    // the first tick cannot be missed.
    FirstTickWatcher() { qApp->installEventFilter(this); }

    QRect before;
    QRect after;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only timers whose parent is a TForm1 are considered, and of those only Timer2.
        auto* form = qobject_cast<TForm1*>(watched->parent());
        if (event->type() == QEvent::Timer && form && watched == form->Timer2) {
            // Removed at the first tick so that later ticks leave the recorded bounds alone.
            qApp->removeEventFilter(this);
            before = form->WebBrowser1->geometry();
            // Connected after the window's own handler, so it runs after the fitting.
            connect(
                form->Timer2, &QTimer::timeout, this, [this, form] { after = form->WebBrowser1->geometry(); },
                Qt::SingleShotConnection);
        }
        // The event is never consumed, so Timer2 still fires and its handlers run.
        return false;
    }
};

// Presses `button` with `keys` at `from` on the frame, moves the pointer in four steps by `offset` and
// releases the button there. A move with the left button alone starts a drag that returns only at the
// release, so every move after the first and the release come from timers that fire inside it. Points
// are taken in the frame's parent, which stays put while the frame moves. Without a button the moves are
// real pointer moves. Gives the frame's bounds after the last move, before the release; an empty rectangle
// when the release was never sent.
QRect dragFrame(QWidget* frame, Qt::MouseButton button, Qt::KeyboardModifiers keys, const QPoint& from,
                const QPoint& offset)
{
    QWidget* parent = frame->parentWidget();
    // Points live in the parent's coordinates because the frame moves; each one is mapped back
    // into the frame at the moment its event is sent.
    const QPoint start = frame->mapTo(parent, from);
    const auto inFrame = [frame, parent](const QPoint& inParent) { return frame->mapFrom(parent, inParent); };
    const auto moveTo = [=](const QPoint& inParent) {
        QTest::mouseEvent(QTest::MouseMove, frame, Qt::NoButton, keys, inFrame(inParent));
    };
    // Moves go out at 20, 40, 60 and 80 ms; the bounds are read and the button released at 100 ms.
    constexpr int steps = 4;
    constexpr int stepMs = 20;
    // Shared between the timer lambdas, which hold copies, and this function; it outlives the
    // function if the wait gives up.
    auto beforeRelease = std::make_shared<QRect>();

    // Without a button nothing is pressed, and the moves go out as plain pointer moves.
    if (button != Qt::NoButton)
        QTest::mousePress(frame, button, keys, from);
    // Step k goes to start + offset·k/4, rounded, so the fourth step lands exactly on start +
    // offset.
    for (int step = 1; step <= steps; ++step)
        QTimer::singleShot(step * stepMs, frame, [=] { moveTo(start + offset * step / steps); });
    // Read while the button is still down, so the result of the drag is seen before the release.
    QTimer::singleShot((steps + 1) * stepMs, frame, [=] {
        *beforeRelease = frame->geometry();
        if (button != Qt::NoButton)
            QTest::mouseRelease(frame, button, keys, inFrame(start + offset));
    });
    // Sent after the timers are armed: with the left button alone, this first move starts the drag
    // and returns only at the release, so the pending timers drive the drag.
    moveTo(start);
    // A null rectangle means the bounds were never read within 2 s.
    if (!waitInEventLoop([&] { return !beforeRelease->isNull(); }, 2000))
        return QRect();
    return *beforeRelease;
}

} // namespace

class TestCaptureFrame : public QObject
{
    Q_OBJECT
private slots:
    void hitTest_data();
    void hitTest();

    void initTestCase();
    void init();
    void cleanupTestCase();

    void firstTimer2TickFitsTheBrowser();
    void leftButtonAloneDragsTheFrame_data();
    void leftButtonAloneDragsTheFrame();
    void otherKeysOrButtonsOnlySetTheCursor_data();
    void otherKeysOrButtonsOnlySetTheCursor();
    void savedCoordinatesFreezeTheFrameButNotTheFitting();

private:
    HttpServer m_server;
    // Answers Open's message.
    MessageBoxWatcher m_boxes;
    FirstTickWatcher m_firstTick;
    // Created in initTestCase; init resets its frame and timer for each window test.
    std::unique_ptr<TForm1> m_form;
};

void TestCaptureFrame::hitTest_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("margin");
    QTest::addColumn<FramePart>("part");
    QTest::addColumn<Qt::CursorShape>("cursor");
    QTest::addColumn<int>("command");

    // For 502 × 157 with a margin of 10: x ≤ 10 is left, x ≥ 492 is right, and y ≤ 10 or y ≥ 147
    // is top or bottom; a point that is both gives a corner.
    const QSize frame(502, 157);
    QTest::newRow("left edge") << frame << QPoint(1, 80) << 10 << FramePart::LeftEdge << Qt::SizeHorCursor
                               << 0xF001;
    QTest::newRow("right edge") << frame << QPoint(500, 80) << 10 << FramePart::RightEdge << Qt::SizeHorCursor
                                << 0xF002;
    QTest::newRow("top edge") << frame << QPoint(250, 0) << 10 << FramePart::TopEdge << Qt::SizeVerCursor
                              << 0xF003;
    QTest::newRow("top-left corner") << frame << QPoint(1, 5) << 10 << FramePart::TopLeftCorner
                                     << Qt::SizeFDiagCursor << 0xF004;
    QTest::newRow("top-right corner")
        << frame << QPoint(495, 10) << 10 << FramePart::TopRightCorner << Qt::SizeBDiagCursor << 0xF005;
    QTest::newRow("bottom edge") << frame << QPoint(250, 147) << 10 << FramePart::BottomEdge
                                 << Qt::SizeVerCursor << 0xF006;
    QTest::newRow("bottom-left corner")
        << frame << QPoint(10, 156) << 10 << FramePart::BottomLeftCorner << Qt::SizeBDiagCursor << 0xF007;
    QTest::newRow("bottom-right corner")
        << frame << QPoint(500, 150) << 10 << FramePart::BottomRightCorner << Qt::SizeFDiagCursor << 0xF008;
    QTest::newRow("interior") << frame << QPoint(250, 80) << 10 << FramePart::Whole << Qt::SizeAllCursor
                              << 0xF009;

    // The margin includes its last pixel (10 and 492), and the next pixel in (11 and 491) is
    // interior.
    QTest::newRow("X = 10 on the left margin")
        << frame << QPoint(10, 80) << 10 << FramePart::LeftEdge << Qt::SizeHorCursor << 0xF001;
    QTest::newRow("X = 11 inside") << frame << QPoint(11, 80) << 10 << FramePart::Whole << Qt::SizeAllCursor
                                   << 0xF009;
    QTest::newRow("X = W - 10 on the right margin")
        << frame << QPoint(492, 80) << 10 << FramePart::RightEdge << Qt::SizeHorCursor << 0xF002;
    QTest::newRow("X = W - 11 inside")
        << frame << QPoint(491, 80) << 10 << FramePart::Whole << Qt::SizeAllCursor << 0xF009;
    QTest::newRow("Y = 11, X = 10: edge, not corner")
        << frame << QPoint(10, 11) << 10 << FramePart::LeftEdge << Qt::SizeHorCursor << 0xF001;

    // Points outside the frame fall to the nearest side or corner, so (−3, −700) is the top-left
    // corner.
    QTest::newRow("left of the frame")
        << frame << QPoint(-40, 80) << 10 << FramePart::LeftEdge << Qt::SizeHorCursor << 0xF001;
    QTest::newRow("above the frame") << frame << QPoint(250, -40) << 10 << FramePart::TopEdge
                                     << Qt::SizeVerCursor << 0xF003;
    QTest::newRow("above and left") << frame << QPoint(-3, -700) << 10 << FramePart::TopLeftCorner
                                    << Qt::SizeFDiagCursor << 0xF004;
    QTest::newRow("left of it, below")
        << frame << QPoint(-1, 400) << 10 << FramePart::BottomLeftCorner << Qt::SizeBDiagCursor << 0xF007;
    QTest::newRow("beyond right and bottom")
        << frame << QPoint(900, 400) << 10 << FramePart::BottomRightCorner << Qt::SizeFDiagCursor << 0xF008;

    // At 20 wide the margins overlap: x = 10 lies in both and left wins, while x = 12 is past the
    // left margin and so is right.
    const QSize narrow(20, 157);
    QTest::newRow("narrow: left before right")
        << narrow << QPoint(10, 80) << 10 << FramePart::LeftEdge << Qt::SizeHorCursor << 0xF001;
    QTest::newRow("narrow: top-left before top-right")
        << narrow << QPoint(10, 3) << 10 << FramePart::TopLeftCorner << Qt::SizeFDiagCursor << 0xF004;
    QTest::newRow("narrow: bottom-left before bottom-right")
        << narrow << QPoint(10, 150) << 10 << FramePart::BottomLeftCorner << Qt::SizeBDiagCursor << 0xF007;
    QTest::newRow("narrow: right edge past the left margin")
        << narrow << QPoint(12, 80) << 10 << FramePart::RightEdge << Qt::SizeHorCursor << 0xF002;

    // With a margin of 2, x = 3 gives no part, the arrow cursor and command 0xF000.
    QTest::newRow("margin below the inset: none")
        << frame << QPoint(3, 80) << 2 << FramePart::None << Qt::ArrowCursor << 0xF000;
}

void TestCaptureFrame::hitTest()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, point);
    QFETCH(int, margin);

    // The hit test alone, with no widget; QTEST compares each result with the column of that name.
    const SizeZone zone = hitTestSizeZone(size.width(), size.height(), point.x(), point.y(), margin);
    QTEST(zone.part, "part");
    QTEST(zone.cursor, "cursor");
    QTEST(zone.command, "command");
}

void TestCaptureFrame::initTestCase()
{
    QVERIFY(m_server.listen());
    // Set before the window is created.
    setSiteHost(m_server.hostAndPort());
    HttpResponse page;
    page.body = "<!DOCTYPE html><html><body style='margin:0'>"
                "<div style='width:2000px;height:3000px;background:#ddeeff'></div></body></html>";
    // Larger than the browser, so it can be scrolled before coordinates are saved.
    m_server.setPage("/earnings", page);

    m_form = std::make_unique<TForm1>();
    m_form->sPageControl1->setCurrentWidget(m_form->sTabSheet2);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestCaptureFrame::init()
{
    // A 1 ms Timer2 lets the fitting follow changes almost at once; it is reset here because one
    // test sets it far longer.
    m_form->Timer2->setInterval(1);
    // Each test starts from the layout bounds and with no cursor of the frame's own.
    m_form->Panel1->setGeometry(FrameDesignBounds);
    m_form->Panel1->unsetCursor();
    QTRY_COMPARE(m_form->WebBrowser1->geometry(), fittedBrowser(FrameDesignBounds));
}

void TestCaptureFrame::cleanupTestCase()
{
    m_form.reset();
}

void TestCaptureFrame::firstTimer2TickFitsTheBrowser()
{
    // The first tick saw (0, 3, 497, 150) and left 498 × 153, which is 4 less than the frame's 502
    // × 157 each way.
    QCOMPARE(m_firstTick.before, BrowserDesignBounds);
    QCOMPARE(m_firstTick.after, QRect(2, 2, 498, 153));
}

void TestCaptureFrame::leftButtonAloneDragsTheFrame_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QRect>("frame");

    // A corner or edge moves only its own sides: the top-left dragged by (50, 30) gives left 53,
    // top 42 and 452 × 127, while a drag from the interior moves the whole frame.
    QTest::newRow("top-left corner") << QPoint(1, 5) << QPoint(50, 30) << QRect(53, 42, 452, 127);
    QTest::newRow("right edge") << QPoint(500, 80) << QPoint(-100, 7) << QRect(3, 12, 402, 157);
    QTest::newRow("bottom edge") << QPoint(250, 156) << QPoint(40, 60) << QRect(3, 12, 502, 217);
    QTest::newRow("move") << QPoint(250, 80) << QPoint(20, 100) << QRect(23, 112, 502, 157);
    // The fitted browser keeps one pixel each way.
    QTest::newRow("bottom-right corner to the smallest frame")
        << QPoint(500, 150) << QPoint(-600, -300) << QRect(3, 12, 5, 5);
    // The left edge stops 5 pixels short of the right edge at 505, so the frame starts at x = 500.
    QTest::newRow("left edge past the right edge")
        << QPoint(1, 80) << QPoint(700, 0) << QRect(500, 12, 5, 157);
    // GroupBox1 is 539 × 439: the frame stays inside it.
    QTest::newRow("top-right corner out of the group box")
        << QPoint(500, 3) << QPoint(200, -100) << QRect(3, 0, 536, 169);
    // The frame is clamped to the group box: the top-right drag gives top 0, right 539, size 536 ×
    // (157 + 12); the move gives x = 539 − 502 = 37, y = 0.
    QTest::newRow("move out of the group box")
        << QPoint(250, 80) << QPoint(900, -900) << QRect(37, 0, 502, 157);
}

void TestCaptureFrame::leftButtonAloneDragsTheFrame()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, offset);
    QFETCH(QRect, frame);

    // Timer2 held off, so that only the mouse-move handler can have fitted the browser.
    m_form->Timer2->setInterval(std::numeric_limits<int>::max());
    // The frame follows each move while the button is held.
    QCOMPARE(dragFrame(m_form->Panel1, Qt::LeftButton, Qt::NoModifier, from, offset), frame);
    // The frame stays where the last move left it, and the browser was fitted by the mouse
    // handling alone.
    QCOMPARE(m_form->Panel1->geometry(), frame);
    QCOMPARE(m_form->WebBrowser1->geometry(), fittedBrowser(frame));
}

void TestCaptureFrame::otherKeysOrButtonsOnlySetTheCursor_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("keys");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Qt::CursorShape>("cursor");

    // The frame never moves; the cursor becomes that of the zone under the last point, so (1, 80)
    // on the left edge gives the horizontal size cursor.
    QTest::newRow("left with Ctrl") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier)
                                    << QPoint(1, 5) << QPoint(1, 80) << Qt::SizeHorCursor;
    QTest::newRow("left with Shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                     << QPoint(250, 0) << QPoint(500, 150) << Qt::SizeFDiagCursor;
    QTest::newRow("left with Alt") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::AltModifier)
                                   << QPoint(1, 80) << QPoint(250, 80) << Qt::SizeAllCursor;
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers() << QPoint(500, 80) << QPoint(500, 3)
                           << Qt::SizeBDiagCursor;
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << QPoint(250, 156)
                            << QPoint(250, 1) << Qt::SizeVerCursor;
    // Real pointer moves over the strip of frame that the browser leaves uncovered.
    QTest::newRow("no button") << Qt::NoButton << Qt::KeyboardModifiers() << QPoint(1, 80) << QPoint(500, 3)
                               << Qt::SizeBDiagCursor;
}

void TestCaptureFrame::otherKeysOrButtonsOnlySetTheCursor()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, keys);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Qt::CursorShape, cursor);

    // The bounds read before the release must still be the layout bounds.
    QCOMPARE(dragFrame(m_form->Panel1, button, keys, from, to - from), FrameDesignBounds);
    // Retried until the cursor set by the last move shows.
    QTRY_COMPARE(m_form->Panel1->cursor().shape(), cursor);
    QCOMPARE(m_form->Panel1->geometry(), FrameDesignBounds);
}

void TestCaptureFrame::savedCoordinatesFreezeTheFrameButNotTheFitting()
{
    // A cursor that no point of the frame gives, to see that moves leave it alone.
    m_form->Panel1->setCursor(Qt::CrossCursor);
    // Opens the page with Button1, waits for PageLoaded, then saves with Button4, after which the
    // frame must be disabled.
    m_form->Edit3->setText(m_server.url("/earnings"));
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY(waitInEventLoop([&] { return m_form->State.PageLoaded == 1; }, 10000));
    QTest::mouseClick(m_form->Button4, Qt::LeftButton);
    QVERIFY(!m_form->Panel1->isEnabled());

    // Neither a drag nor a plain move changes the disabled frame's bounds or its cursor.
    QCOMPARE(dragFrame(m_form->Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(1, 5), QPoint(50, 30)),
             FrameDesignBounds);
    QCOMPARE(dragFrame(m_form->Panel1, Qt::NoButton, Qt::NoModifier, QPoint(1, 80), QPoint(499, -77)),
             FrameDesignBounds);
    QCOMPARE(m_form->Panel1->geometry(), FrameDesignBounds);
    QCOMPARE(m_form->Panel1->cursor().shape(), Qt::CrossCursor);

    // Whatever changes the frame, the browser follows at the next tick.
    const QRect changed(10, 20, 300, 100);
    // Set directly rather than by the mouse, so only a Timer2 tick can fit the browser.
    m_form->Panel1->setGeometry(changed);
    QTRY_COMPARE(m_form->WebBrowser1->geometry(), fittedBrowser(changed));
}

KORVANE_TEST_MAIN(TestCaptureFrame)

#include "test_captureframe.moc"
