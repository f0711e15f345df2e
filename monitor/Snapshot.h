#pragma once

#include <QString>

#include <QRect>
#include <QSize>

class QImage;

namespace korvane {

class BrowserView;

// The band along the right and bottom edges of the view that never reaches a snapshot.
constexpr int SnapshotCutEdge = 17;

// The part of a view of that size the snapshot keeps, in view pixels: all but the band.
inline QRect snapshotKeptArea(const QSize& view)
{
    return QRect(0, 0, view.width() - SnapshotCutEdge, view.height() - SnapshotCutEdge);
}

// What became of one snapshot.
struct SnapshotOutcome
{
    bool written = false;
    // The picture comes from a frame proven drawn after the snapshot was asked for.
    bool proven = false;
    // Why the pane gave no pixels at all, for the user; empty when it gave them.
    QString grabFailure;
};

// Writes what the browser pane shows now to a baseline JPEG file: the view drawn at the source size,
// its top-left (source width - 17) x (source height - 17) stretched to the picture size. The file is
// replaced only by a complete picture. Every failure stays inside: no file, nothing shown; the outcome
// tells what happened.
SnapshotOutcome SaveBrowserSnapshot(BrowserView* browser, const QString& fileName, int sourceHeight,
                                    int sourceWidth, int pictureHeight, int pictureWidth);

// The part of SaveBrowserSnapshot that needs no display, from the pane's pixels on; raises Error.
void writeSnapshotFile(const QImage& view, const QString& fileName, int sourceHeight, int sourceWidth,
                       int pictureHeight, int pictureWidth);

} // namespace korvane
