#pragma once

#include <functional>

namespace korvane::test {

// True once done() holds, checked every few milliseconds for at most timeoutMs, with the event loop
// running in between. QTest::qWaitFor sleeps between its checks instead, and the browser engine's many
// round trips of one page load then take seconds rather than a fraction of one.
bool waitInEventLoop(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace korvane::test
