#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace korvane {
class TForm1;
}

namespace korvane::test {

// A left click in the middle of a widget, as the user gives it.
void click(QWidget* widget);

// The cycle's steps in their own order, with waits short enough for a test: the page-open time is one
// second, lasting pageOpenSecondMs, and 结束 waits 200 ms for the cycle it stops.
void useShortCycle(TForm1& form, int pageOpenSecondMs = 300);

// 打开 on address, as the user does it, after 重置坐标 where coordinates are saved; the box that 打开
// shows is left to the test's box watcher. True once the page has loaded.
bool openInMonitor(TForm1& form, const QString& address);

// Scrolls the monitor pane to offset from the page's top-left corner, where a reload leaves it wherever
// it was, then 保存坐标.
void saveCoordinatesAt(TForm1& form, const QPoint& offset);

// Waits until a few cycles fit before the minute ends, so that their captures share one snapshot file.
void waitForAFreshMinute();

} // namespace korvane::test
