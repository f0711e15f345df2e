#pragma once

#include "monitor/BrowserView.h"

#include <QString>
#include <QTabWidget>

namespace korvane::test {

// Starts loading `url` in `view` and waits for the document to complete.
bool waitForLoad(BrowserView& view, const QString& url);

// A monitor pane on a tab of its own beside a welcome tab, as in the main window, that keeps rendering
// while hidden.
class TabbedMonitorPane
{
public:
    TabbedMonitorPane();

    BrowserView& view() { return *m_view; }
    // Takes the pane off screen: "tab" puts the welcome tab in front, "window" hides the window;
    // anything else leaves it on screen.
    void takeOffScreen(const QString& how);

private:
    QTabWidget m_window;
    BrowserView* m_view;
};

} // namespace korvane::test
