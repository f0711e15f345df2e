#include "monitor/SizeZone.h"

#include <algorithm>

namespace korvane {

namespace {

Qt::CursorShape cursorFor(FramePart part)
{
    switch (part) {
    case FramePart::LeftEdge:
    case FramePart::RightEdge:
        return Qt::SizeHorCursor;
    case FramePart::TopEdge:
    case FramePart::BottomEdge:
        return Qt::SizeVerCursor;
    case FramePart::TopLeftCorner:
    case FramePart::BottomRightCorner:
        return Qt::SizeFDiagCursor;
    case FramePart::TopRightCorner:
    case FramePart::BottomLeftCorner:
        return Qt::SizeBDiagCursor;
    case FramePart::Whole:
        return Qt::SizeAllCursor;
    case FramePart::None:
        break;
    }
    return Qt::ArrowCursor;
}

FramePart partAt(qint64 width, qint64 height, qint64 x, qint64 y, qint64 margin)
{
    const bool nearLeft = x <= margin;
    const bool nearRight = x >= width - margin;
    const bool nearTop = y <= margin;
    const bool nearBottom = y >= height - margin;
    const bool betweenLeftAndRight = x > margin && x < width - margin;
    const bool betweenTopAndBottom = y > margin && y < height - margin;

    if (nearLeft && betweenTopAndBottom)
        return FramePart::LeftEdge;
    if (nearRight && betweenTopAndBottom)
        return FramePart::RightEdge;
    if (betweenLeftAndRight && nearTop)
        return FramePart::TopEdge;
    if (nearLeft && nearTop)
        return FramePart::TopLeftCorner;
    if (nearRight && nearTop)
        return FramePart::TopRightCorner;
    if (betweenLeftAndRight && nearBottom)
        return FramePart::BottomEdge;
    if (nearLeft && nearBottom)
        return FramePart::BottomLeftCorner;
    if (nearRight && nearBottom)
        return FramePart::BottomRightCorner;
    if (x > InteriorInset && y > InteriorInset && x < width - InteriorInset && y < height - InteriorInset)
        return FramePart::Whole;
    return FramePart::None;
}

bool movesLeftEdge(FramePart part)
{
    return part == FramePart::LeftEdge || part == FramePart::TopLeftCorner ||
           part == FramePart::BottomLeftCorner;
}

bool movesRightEdge(FramePart part)
{
    return part == FramePart::RightEdge || part == FramePart::TopRightCorner ||
           part == FramePart::BottomRightCorner;
}

bool movesTopEdge(FramePart part)
{
    return part == FramePart::TopEdge || part == FramePart::TopLeftCorner ||
           part == FramePart::TopRightCorner;
}

bool movesBottomEdge(FramePart part)
{
    return part == FramePart::BottomEdge || part == FramePart::BottomLeftCorner ||
           part == FramePart::BottomRightCorner;
}

// One axis of a control, from `low` up to but not including `high`, in a parent `extent` long. A moved
// edge goes no further out of the parent than 0 or `extent`, or than it already was. Where that and the
// minimum size disagree (a control already below its minimum at the parent's side), the minimum wins.
struct Span
{
    int low;
    int high;

    Span withLowEdgeMovedBy(int offset, int minimum) const
    {
        const int moved = std::max(low + offset, std::min(low, 0));
        return {std::min(moved, high - minimum), high};
    }

    Span withHighEdgeMovedBy(int offset, int extent, int minimum) const
    {
        const int moved = std::min(high + offset, std::max(high, extent));
        return {low, std::max(moved, low + minimum)};
    }

    Span movedBy(int offset, int extent) const
    {
        const int length = high - low;
        const int moved = std::min(std::max(low + offset, std::min(low, 0)), std::max(low, extent - length));
        return {moved, moved + length};
    }
};

} // namespace

SizeZone hitTestSizeZone(int width, int height, int x, int y, int margin)
{
    // Compared in 64 bits, so that no margin or coordinate of 32 bits can overflow.
    const FramePart part = partAt(width, height, x, y, margin);
    return {part, cursorFor(part), SizeCommandBase + static_cast<int>(part)};
}

QRect draggedBounds(const QRect& start, FramePart part, const QPoint& offset, const QSize& parentSize,
                    const QSize& minimum)
{
    Span across{start.left(), start.left() + start.width()};
    Span down{start.top(), start.top() + start.height()};
    if (part == FramePart::Whole) {
        across = across.movedBy(offset.x(), parentSize.width());
        down = down.movedBy(offset.y(), parentSize.height());
    }
    if (movesLeftEdge(part))
        across = across.withLowEdgeMovedBy(offset.x(), minimum.width());
    if (movesRightEdge(part))
        across = across.withHighEdgeMovedBy(offset.x(), parentSize.width(), minimum.width());
    if (movesTopEdge(part))
        down = down.withLowEdgeMovedBy(offset.y(), minimum.height());
    if (movesBottomEdge(part))
        down = down.withHighEdgeMovedBy(offset.y(), parentSize.height(), minimum.height());
    return QRect(across.low, down.low, across.high - across.low, down.high - down.low);
}

} // namespace korvane
