#pragma once

#include <QSize>

namespace korvane {

// Where the capture popup ends its slide. Positions count from the work area's width and height alone,
// as if the work area began at the screen's origin; sizes are outer sizes, frame included.

// The outer size the popup asks for to show a picture of the given size.
inline QSize popupOuterSize(const QSize& picture)
{
    return picture + QSize(5, 15);
}

// The top at which the slide stops; at the outer height asked for, the bottom edge ends 5 pixels above
// the work area's.
inline int popupEndTop(int workAreaHeight, int pictureHeight)
{
    return workAreaHeight - pictureHeight - 20;
}

// The left that puts a popup of the given actual outer width 12 pixels short of the work area's right.
inline int popupLeft(int workAreaWidth, int outerWidth)
{
    return workAreaWidth - outerWidth - 12;
}

} // namespace korvane
