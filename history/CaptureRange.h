#pragma once

#include "core/Expected.h"
#include "core/Figures.h"
#include "history/CapturePictures.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace korvane {

// How far back the history window looks.
enum class HistoryRange { Today, SevenDays, ThirtyDays, All };

// The first moment a range shows, in local time; invalid for All, which has no bound.
QDateTime rangeStart(HistoryRange range, const QDateTime& now);

// One capture of a page, as the history window draws and lists it.
struct CaptureRow
{
    qint64 id = 0;
    // taken_at as milliseconds since the epoch.
    qint64 msecs = 0;
    // taken_at as stored, and the capture's own picture (for rows from before pictures were kept, the
    // snapshot file; empty when it has none): only when asked for, drawing and listing need neither.
    QString takenAt;
    QString file;
    // Empty when the figures could not be read, or the page showed none.
    QList<Figure> figures;
    bool read = false;
    bool changed = false;
    // The snapshot shows the newest frame the pane held, not one proven drawn after the reload.
    bool unproven = false;
    // This tick's reload did not load the page anew: the capture shows an earlier load.
    bool notReloaded = false;
    // What became of the capture's own picture; empty for rows recorded before pictures were kept.
    std::optional<PictureState> picture;
    // The background watch that took it, by the name it had then, and by its id; both empty for the main
    // tab's watch.
    QString watch;
    QString watchId;
    // Why it alerted, when a condition made it; empty otherwise.
    QString alertReason;
    // Why its page did not load, which left it without figures; empty when it loaded.
    QString loadFailure;
};

} // namespace korvane

// A long range grows by a hundred thousand rows: moved as bytes, not one by one.
Q_DECLARE_TYPEINFO(korvane::CaptureRow, Q_RELOCATABLE_TYPE);

namespace korvane {

// Captures read from the history, oldest first, or why they could not be.
using LoadedCaptures = Expected<QVector<CaptureRow>>;

// The rows as CSV in UTF-8, with a byte-order mark: a header, then one line per capture, oldest first,
// with one column per figure (by label, unit and place), named as the window names it, holding plain
// numbers that a spreadsheet reads back.
QByteArray capturesCsv(const QVector<CaptureRow>& rows);

} // namespace korvane
