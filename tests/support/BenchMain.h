#pragma once

#include <functional>

namespace korvane::test {

class HttpServer;

// The main of a benchmark that drives the real windows: data, cache and configuration folders of its own,
// so the run neither reads nor leaves the user's engine state or history; the application prepared as the
// program prepares it; then `bench` runs from the event loop, and what it returns is the exit status.
// Whatever `bench` builds ends inside it, while the application still exists.
int runBenchMain(int argc, char** argv, const std::function<int()>& bench);

// Makes the listening server the product site and serves its welcome and information pages, so the
// main window's start-up loads real pages instead of error pages.
void serveProductSite(HttpServer& server);

} // namespace korvane::test
