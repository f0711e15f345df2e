#pragma once

#include <QRect>

namespace korvane {

// Where the capture popup ends its slide, in the work area of the primary screen. The work area need
// not begin at the origin of the desktop: a monitor to the left of the primary one, or a panel along
// the top or left edge, moves it. Sizes are outer sizes, frame included.

// The outer size the popup asks for to show a picture of the given size.
inline QSize popupOuterSize(const QSize& picture)
{
    return picture + QSize(5, 15);
}

// The top from which the slide starts: the work area's bottom edge.
inline int popupStartTop(const QRect& workArea)
{
    return workArea.y() + workArea.height();
}

// The top at which the slide stops; at the outer height asked for, the bottom edge ends 5 pixels above
// the work area's.
inline int popupEndTop(const QRect& workArea, int pictureHeight)
{
    return popupStartTop(workArea) - pictureHeight - 20;
}

// The left that puts a popup of the given actual outer width 12 pixels short of the work area's right.
inline int popupLeft(const QRect& workArea, int outerWidth)
{
    return workArea.x() + workArea.width() - outerWidth - 12;
}

} // namespace korvane
