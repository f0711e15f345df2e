/*
 * Drives TForm1 through its widgets as a user would, for the monitor's tests.
 */
#include "tests/support/MonitorSteps.h"

#include "app/TForm1.h"
#include "monitor/BrowserView.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "tests/support/EventWait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTime>

namespace korvane::test {

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

void useShortCycle(TForm1& form, int pageOpenSecondMs)
{
    form.Cycle->setWaits({pageOpenSecondMs, 200, 300, 100});
    form.edt2->setText(QStringLiteral("1"));
    form.Monitor->setStopWaitMs(200);
}

bool openInMonitor(TForm1& form, const QString& address)
{
    if (!form.Button4->isEnabled() || !form.Edit1->isEnabled())
        click(form.Button5);
    form.Edit3->setText(address);
    // Reset first, so the wait ends only on the load this click starts.
    form.State.PageLoaded = 0;
    click(form.Button1);
    return waitInEventLoop([&] { return form.State.PageLoaded == 1; }, 10000);
}

void saveCoordinatesAt(TForm1& form, const QPoint& offset)
{
    // Scrolling far up and left first reaches the top-left corner, making offset absolute rather
    // than relative to where the page was.
    form.WebBrowser1->scrollBy(-5000, -5000);
    form.WebBrowser1->scrollBy(offset.x(), offset.y());
    click(form.Button4);
}

void waitForAFreshMinute()
{
    // Returns at once when the second is 35 or less; otherwise polls every 500 ms while events are
    // dispatched.
    while (QTime::currentTime().second() > 35)
        QTest::qWait(500);
}

} // namespace korvane::test
