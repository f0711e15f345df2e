#include "core/PumpDelay.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <limits>

namespace korvane {

quint32 tickCount()
{
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

quint32 deadlineAfter(quint32 start, qint32 milliseconds)
{
    return start + static_cast<quint32>(milliseconds);
}

qint32 remainingUntil(quint32 deadline, quint32 now)
{
    return static_cast<qint32>(deadline - now);
}

bool PumpUntil(const std::function<bool()>& done, qint32 timeoutMilliseconds)
{
    if (timeoutMilliseconds <= 0)
        return done();
    const quint32 deadline = deadlineAfter(tickCount(), timeoutMilliseconds);
    // Guarantees an event at the deadline, so the wait wakes then even when nothing else happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The counter counts whole milliseconds, and part of the first one had passed at the start: the wait
    // lasts until the deadline's millisecond is over too, so it never ends early.
    for (qint32 remaining = timeoutMilliseconds; remaining >= 0 && !done();
         remaining = remainingUntil(deadline, tickCount())) {
        if (!wake.isActive())
            wake.start(remaining < std::numeric_limits<qint32>::max() ? remaining + 1 : remaining);
        // Unlike a nested QEventLoop, this is not ended by QCoreApplication::quit().
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

void PumpDelay(qint32 milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

} // namespace korvane
