#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>

namespace korvane {

// Who may read a file written: whom the umask lets (the user's snapshots, exports, desktop entries), or
// the owner alone from its first byte (the program's own files).
enum class FileAccess
{
    Usual,
    OwnerOnly,
};

// The one way every file is written: the bytes go to a temporary file beside path, which replaces path
// only once all of them are on disk. A failure (a full disk, no permission) leaves no partial file and
// an earlier file of that name as it was, and says why, naming path.
Expected<> writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access);

} // namespace korvane
