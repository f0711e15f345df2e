#pragma once

#include <QRect>
#include <QSize>
#include <Qt>

namespace korvane {

// Which part of a control a point grabs for sizing or moving it with the mouse. Each value is the low part
// of the matching size-and-move command, 1 to 8 numbering the edges and corners as the window system does.
enum class FramePart {
    None = 0,
    LeftEdge = 1,
    RightEdge = 2,
    TopEdge = 3,
    TopLeftCorner = 4,
    TopRightCorner = 5,
    BottomEdge = 6,
    BottomLeftCorner = 7,
    BottomRightCorner = 8,
    Whole = 9,
};

constexpr int SizeCommandBase = 0xF000;
// Points further than this inside every side grab the whole control.
constexpr int InteriorInset = 5;

struct SizeZone
{
    FramePart part;
    Qt::CursorShape cursor;
    int command; // SizeCommandBase + part
};

// Where (x, y), in the control's own coordinates, lies on a control of width × height whose edge zones are
// `margin` wide. The zones are tested in a fixed order and the first that holds wins, so on a control too
// small to keep them apart the left and top sides win. Points outside the control fall into the nearest
// edge or corner zone.
SizeZone hitTestSizeZone(int width, int height, int x, int y, int margin);

// The bounds of a control, first at `start` in its parent, after the pointer has moved by `offset` while
// dragging `part`. The dragged edges stop where the control would become smaller than `minimum`; neither a
// dragged edge nor the moved control goes further out of the parent than it already was.
QRect draggedBounds(const QRect& start, FramePart part, const QPoint& offset, const QSize& parentSize,
                    const QSize& minimum);

} // namespace korvane
