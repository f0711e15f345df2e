#pragma once

#include "core/Expected.h"

#include <QString>

#include <optional>

namespace korvane {

// Which file a path names at one moment: a file replaced by another (a new inode, new contents) has a
// different identity, even at the same path and size.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    // Last modification, in nanoseconds since the epoch.
    qint64 modifiedNs = 0;
    // How many names the file has: 1 when no other path shares its inode.
    quint64 links = 0;

    // The same file in the same state; the number of its names may differ.
    bool sameFile(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs;
    }
};

// The identity of the file at path, following symbolic links; nullopt when there is none.
std::optional<FileIdentity> fileIdentity(const QString& path);
// The same for an entry of any kind, a folder or a socket too.
std::optional<FileIdentity> entryIdentity(const QString& path);

// Whether a file can be written into folder, as far as the folder tells; else why not: the folder is
// missing, its disk is full, it is read-only or may not be written.
Expected<> folderWritable(const QString& folder);

} // namespace korvane
