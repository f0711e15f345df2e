#pragma once

#include <QtGlobal>

#include <functional>

namespace korvane {

// A 32-bit millisecond counter that wraps like the system tick count; waits stay correct across a wrap
// because deadlines and remaining times are taken modulo 2^32.
quint32 tickCount();
quint32 deadlineAfter(quint32 start, qint32 milliseconds);
qint32 remainingUntil(quint32 deadline, quint32 now);

// Waits on the UI thread while dispatching every event (clicks, timers, repaints, nested handlers).
// Sleeps between events, returns no earlier than the deadline, and dispatches nothing for 0 or less.
// A termination request does not cut it short.
void PumpDelay(qint32 milliseconds);

// The same wait, ending early once done() holds (checked after each dispatch). Returns done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, qint32 timeoutMilliseconds);

} // namespace korvane
