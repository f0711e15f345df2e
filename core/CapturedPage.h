#pragma once

#include "core/FileIdentity.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// One text node the captured rectangle showed, with the box it takes on the page (page pixels, empty
// when unknown) and the line of the reading order it lies on: nodes side by side share a line.
struct ShownText
{
    QString text;
    QRectF box;
    int line = 0;
};

// The nodes' text, one node a line.
inline QString joinedText(const QList<ShownText>& shown)
{
    QStringList lines;
    lines.reserve(shown.size());
    for (const ShownText& node : shown)
        lines.append(node.text);
    return lines.join(u'\n');
}

// What one capture of the monitor pane took, as the monitoring cycle hands it on after the snapshot.
struct CapturedPage
{
    // Local time of the capture; the stamp is formatted from it.
    QDateTime takenAt;
    QString stamp;
    // The snapshot's absolute path.
    QString file;
    // The monitor pane's address.
    QString page;
    // The text the captured rectangle showed, one text node a line in reading order; empty when it
    // could not be read.
    std::optional<QString> text;
    // The snapshot file as this capture wrote it; nullopt when this capture wrote none: the file is
    // missing, or still the one an earlier capture left.
    std::optional<FileIdentity> written{};
    // Why no snapshot was written, when the folder tells (no folder, disk full, no permission).
    QString notWrittenReason{};
    // The snapshot shows a frame proven drawn after the page was scrolled into place; otherwise it shows
    // the newest frame the pane held when the proof could not be made.
    bool proven = true;
    // The same nodes with their places, in the same order; empty when only the text is known.
    QList<ShownText> shown{};
    // This tick's reload really loaded the page anew; otherwise the pane still showed an earlier load.
    bool reloaded = true;
    // The background watch that took it, by the name it had then; empty for the main tab's watch.
    QString watch{};
    // Why the page the pane showed did not load, in Chinese for the user: the capture shows the engine's
    // error page, or what an earlier load left, never the page's figures. Empty when it loaded.
    QString loadFailure{};
    // The id of the background watch that took it (see WatchId.h); empty for the main tab's watch.
    QString watchId{};
};

// The capture of the snapshot file taken at takenAt, of the page at address (its login left out): the
// file counts as this capture's unless it is missing or still earlierFile, the file that was there
// before. The rest (the text, the proof, the reload, the watch) the caller fills in.
CapturedPage capturedPage(const QDateTime& takenAt, const QString& file,
                          const std::optional<FileIdentity>& earlierFile, const QString& address);
// The text the capture's snapshot shows, one node a line; none when it could not be read.
void setShownText(CapturedPage& capture, std::optional<QList<ShownText>> shown);

// The most of a capture's text that is read and kept, in UTF-8 bytes: a page of any size is judged and
// stored by this much of it.
constexpr qsizetype MaxTextBytesKept = 64 * 1024;
// The capture with its text, and its nodes, cut to MaxTextBytesKept.
CapturedPage keptPart(const CapturedPage& capture);

} // namespace korvane
