/*
 * Tests PumpDelay, which waits a number of milliseconds while dispatching events, and the deadline
 * arithmetic it relies on (deadlineAfter and remainingUntil) on a 32-bit counter that wraps. Table
 * rows check the remaining time before, across and after the wrap. The other tests time real
 * waits: zero or less returns at once without dispatching, a quiet wait lasts its full length,
 * timer events keep running during a wait, and an outer wait returns straight after a longer
 * nested one.
 */
#include "core/PumpDelay.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace korvane;

class TestPumpDelay : public QObject
{
    Q_OBJECT
private slots:
    void remainingAcrossTheCounterWrap_data();
    void remainingAcrossTheCounterWrap();
    void nothingIsDispatchedForZeroOrLess_data();
    void nothingIsDispatchedForZeroOrLess();
    void quietWaitLastsItsFullLength();
    void streamOfEventsIsDispatchedAndTheDeadlineHolds();
    void nestedWaitsReturnInnerFirstAndOuterAtOnce();
};

void TestPumpDelay::remainingAcrossTheCounterWrap_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<qint32>("duration");
    QTest::addColumn<quint32>("now");
    QTest::addColumn<qint32>("remaining");

    QTest::newRow("plain") << 1000u << 500 << 1200u << 300;
    QTest::newRow("deadline passed") << 1000u << 500 << 1700u << -200;
    QTest::newRow("deadline wraps, now before wrap") << 0xFFFFFF00u << 0x200 << 0xFFFFFFF0u << 0x110;
    // The deadline wraps to 0x100, so at 0x10 the remaining time is 0x100 - 0x10 = 0xF0.
    QTest::newRow("deadline wraps, now after wrap") << 0xFFFFFF00u << 0x200 << 0x00000010u << 0xF0;
    // At 0x110, 0x100 - 0x110 gives -0x10: the sign shows the deadline passed, even across the
    // wrap.
    QTest::newRow("after the wrap, deadline passed") << 0xFFFFFF00u << 0x200 << 0x00000110u << -0x10;
    // 0x7FFFFFFF is the largest positive qint32, so the difference still reads as time left.
    QTest::newRow("longest meaningful wait") << 5u << 0x7FFFFFFF << 5u << 0x7FFFFFFF;
}

void TestPumpDelay::remainingAcrossTheCounterWrap()
{
    QFETCH(quint32, start);
    QFETCH(qint32, duration);
    QFETCH(quint32, now);
    QFETCH(qint32, remaining);
    QCOMPARE(remainingUntil(deadlineAfter(start, duration), now), remaining);
}

void TestPumpDelay::nothingIsDispatchedForZeroOrLess_data()
{
    QTest::addColumn<qint32>("duration");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min();
}

void TestPumpDelay::nothingIsDispatchedForZeroOrLess()
{
    QFETCH(qint32, duration);
    bool dispatched = false;
    QTimer::singleShot(0, [&] { dispatched = true; });
    QElapsedTimer clock;
    clock.start();
    PumpDelay(duration);
    QVERIFY(!dispatched);
    QVERIFY(clock.elapsed() < 50);
    // The zero-delay timer fires only here, which shows it was left pending rather than dropped.
    QTest::qWait(20);
    QVERIFY(dispatched);
}

void TestPumpDelay::quietWaitLastsItsFullLength()
{
    QElapsedTimer clock;
    clock.start();
    PumpDelay(300);
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(clock.elapsed() < 450, qPrintable(QString::number(clock.elapsed())));
}

void TestPumpDelay::streamOfEventsIsDispatchedAndTheDeadlineHolds()
{
    int ticks = 0;
    QTimer stream;
    stream.setTimerType(Qt::PreciseTimer);
    connect(&stream, &QTimer::timeout, [&] { ++ticks; });
    stream.start(1);
    QElapsedTimer clock;
    clock.start();
    PumpDelay(500);
    const qint64 elapsed = clock.elapsed();
    stream.stop();
    QVERIFY2(elapsed >= 500 && elapsed < 650, qPrintable(QString::number(elapsed)));
    // More than 100 ticks of a 1 ms timer show that events run during the wait, not just after it.
    QVERIFY2(ticks > 100, qPrintable(QString::number(ticks)));
}

void TestPumpDelay::nestedWaitsReturnInnerFirstAndOuterAtOnce()
{
    QElapsedTimer clock;
    clock.start();
    qint64 innerEnded = -1;
    // A handler run inside the outer wait waits longer than the outer wait's own deadline.
    QTimer::singleShot(100, [&] {
        PumpDelay(400);
        innerEnded = clock.elapsed();
    });
    PumpDelay(200);
    const qint64 outerEnded = clock.elapsed();
    // The inner wait starts at about 100 ms and lasts 400 ms, and the outer 200 ms deadline passes
    // meanwhile.
    QVERIFY(innerEnded >= 500);
    QVERIFY2(outerEnded >= innerEnded && outerEnded < innerEnded + 50,
             qPrintable(QStringLiteral("inner %1 outer %2").arg(innerEnded).arg(outerEnded)));
}

KORVANE_TEST_MAIN(TestPumpDelay)
#include "test_pumpdelay.moc"
