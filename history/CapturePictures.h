#pragma once

#include "core/FileIdentity.h"

#include <QString>

#include <optional>

namespace korvane {

// What became of a capture's own picture, as the picture_state column holds it. Rows recorded before
// the history kept pictures have none (NULL): they show the snapshot file by its name.
enum class PictureState {
    // picture names the history's own copy of the snapshot.
    Kept = 0,
    // The snapshot was not written on this capture's tick; picture_reason says why, when it was known.
    NotWritten = 1,
    // Removed to keep the history's pictures within their room.
    Cleared = 2,
    // The snapshot was written but the history could not keep it; picture_reason says why.
    NotKept = 3,
};

// The capture's picture as the history window shows it.
struct CapturePicture
{
    // The snapshot file the capture wrote, by its name in tupian/.
    QString file;
    // The history's own picture; empty when there is none.
    QString picture;
    // Empty for rows recorded before pictures were kept.
    std::optional<PictureState> state;
    QString reason;
    // The file that shows this capture: its own picture, or for the older rows the snapshot file.
    QString shownFile() const { return state ? picture : file; }
};

// What keeping one picture gave.
struct KeptPicture
{
    PictureState state = PictureState::NotKept;
    QString path;
    QString reason;
};

// Keeps the snapshot that a capture wrote as <folder>/<id>.jpg: a hard link, which costs no room while
// the snapshot stays, or a copy where the file system has none. The file kept is checked to be the one
// the capture wrote (written), never a later or earlier one.
KeptPicture keepPicture(const QString& folder, qint64 id, const QString& snapshot,
                        const FileIdentity& written);

} // namespace korvane
