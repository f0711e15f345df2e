/*
 * Helpers that load pages in a BrowserView and keep a tabbed window whose monitor tab can be taken
 * off screen.
 */
#include "tests/support/MonitorPane.h"

#include <QSignalSpy>

namespace korvane::test {

bool waitForLoad(BrowserView& view, const QString& url)
{
    // The spy exists before navigate, so a completion emitted during that call still counts; false
    // after 10 s.
    QSignalSpy loaded(&view, &BrowserView::documentComplete);
    view.navigate(QUrl(url));
    return loaded.wait(10000);
}

TabbedMonitorPane::TabbedMonitorPane() : m_view(new BrowserView)
{
    m_window.addTab(new QWidget, "welcome");
    m_window.addTab(m_view, "monitor");
    m_window.setCurrentIndex(1);
    m_window.resize(500, 400);
    m_window.show();
}

void TabbedMonitorPane::takeOffScreen(const QString& how)
{
    if (how == "tab")
        m_window.setCurrentIndex(0);
    else if (how == "window")
        m_window.hide();
}

} // namespace korvane::test
