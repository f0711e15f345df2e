#include "core/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace korvane {

bool makePrivate(const QString& path)
{
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    // lstat: a link is left alone, its target may be anybody's.
    if (::lstat(name.constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return false;
    const mode_t ownerOnly = status.st_mode & S_IRWXU;
    return (status.st_mode & 07777) == ownerOnly || ::chmod(name.constData(), ownerOnly) == 0;
}

bool isPrivate(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 077) == 0;
}

bool makePrivateFolder(const QString& folder)
{
    return QDir().mkpath(folder) && makePrivate(folder);
}

void makePrivateTree(const QString& folder)
{
    if (!makePrivate(folder))
        return;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // A picture the history keeps as a second name of its snapshot is that snapshot too: the user's
        // picture keeps its mode, and the private folder already guards this name of it.
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_nlink > 1)
            continue;
        makePrivate(path);
    }
}

} // namespace korvane
