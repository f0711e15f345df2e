#pragma once

#include <QUrl>

namespace korvane {

class BrowserView;

// The program's own page about itself, built into the program: what it does, how to start, where the
// snapshots go.
QUrl offlinePageAddress();

// When a page of the product site cannot be reached, the pane shows the program's own page instead of
// the engine's error page, which is in English. A page the site sends, an error status included, stays.
void showOfflinePageOnFailure(BrowserView& pane);

} // namespace korvane
