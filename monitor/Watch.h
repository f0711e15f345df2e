#pragma once

#include "monitor/ScrolledChain.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

namespace korvane {

// One running watch: everything that 打开, the frame, 保存坐标 and 开始 set up, so that monitoring can be
// taken up again exactly where it was.
struct Watch
{
    QUrl address;
    // The capture frame's place and size in its group box.
    QRect frame;
    // The saved scroll offsets: down (Edit1) and to the right (Edit2), pixels.
    qint32 down = 0;
    qint32 right = 0;
    ScrolledChain scrolledElements;
    // The page body's scroll extents when the coordinates were saved.
    QSize scrollExtents;
    qint32 intervalSeconds = 0;
    qint32 pageOpenSeconds = 0;

    bool operator==(const Watch& other) const
    {
        return address == other.address && frame == other.frame && down == other.down &&
               right == other.right && scrolledElements == other.scrolledElements &&
               scrollExtents == other.scrollExtents && intervalSeconds == other.intervalSeconds &&
               pageOpenSeconds == other.pageOpenSeconds;
    }
};

// The watch as compact JSON text, as it is kept between runs.
QString watchToText(const Watch& watch);
// The watch that text holds; nullopt when it holds none: empty, not JSON, or an address that is not an
// http or https page, or a frame without area.
std::optional<Watch> watchFromText(const QString& text);

} // namespace korvane
