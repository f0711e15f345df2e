#pragma once

#include "monitor/ScrolledChain.h"

#include <QPointer>
#include <QString>
#include <QWebEnginePage>

namespace korvane {

// What the monitor controls leave for the monitoring cycle and the capture popup. The main window owns
// it, so it starts afresh with every window.
struct MonitorState
{
    // 1 once the monitor pane has finished a load since the last Open; the cycle captures only then.
    quint8 PageLoaded = 0;
    // The page body's scroll extents when the coordinates were saved, pixels.
    qint32 DocScrollHeight = 0;
    qint32 DocScrollWidth = 0;
    // The elements under the centre of the capture frame that were scrolled on their own when the
    // coordinates were saved, outermost first; empty for pages that scroll only as documents. The offsets
    // in Edit1 and Edit2 are the document's; the cycle restores these after them.
    ScrolledChain ScrolledElements;
    // The page whose coordinates were saved last.
    QPointer<QWebEnginePage> MonitorDocument;
    // Local date and time of the latest snapshot, "yyyy-MM-dd-hh-mm"; it names the snapshot file.
    QString CaptureStamp;
};

} // namespace korvane
