#pragma once

#include <QString>

namespace korvane {

// The program's own files (settings, history, pictures it keeps, the alert queue, the browser's data)
// are for its user alone, whatever the umask: folders 0700, files 0600. The snapshots in tupian/ are the
// user's pictures and keep the umask's modes.

// Makes folder, and any parent missing, and leaves folder itself owner-only. False when it is not there.
bool makePrivateFolder(const QString& folder);
// Takes the group's and others' access from an existing file or folder.
bool makePrivate(const QString& path);
// Whether an existing file or folder is open to nobody but its owner.
bool isPrivate(const QString& path);
// The same for folder and everything under it, as an older version may have left them; a file with a
// second name elsewhere (a kept picture linked to its snapshot) keeps its mode.
void makePrivateTree(const QString& folder);

} // namespace korvane
