#pragma once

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
    // The page whose coordinates were saved last.
    QPointer<QWebEnginePage> MonitorDocument;
    // Local date and time of the latest snapshot, "yyyy-MM-dd-hh-mm"; it names the snapshot file.
    QString CaptureStamp;
};

} // namespace korvane
