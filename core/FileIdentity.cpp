/*
 * Reads what stat tells about a path into a FileIdentity, and checks whether a folder can take one
 * more file. Both identity functions share one helper that follows symbolic links, and one of them
 * refuses anything but a regular file. folderWritable checks in a fixed order: the folder exists
 * as a directory, then its disk is neither read-only nor full, then it may be written. Each
 * refusal names the folder by its absolute path with native separators.
 */
#include "core/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace korvane {

namespace {
// Less room than this on a disk cannot take one more snapshot of a desktop-sized pane.
constexpr quint64 FullDiskBytes = 1024 * 1024;

std::optional<FileIdentity> statIdentity(const QString& path, bool regularFileOnly)
{
    struct stat facts = {};
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0 ||
        (regularFileOnly && !S_ISREG(facts.st_mode)))
        return std::nullopt;
    FileIdentity identity;
    identity.device = quint64(facts.st_dev);
    identity.inode = quint64(facts.st_ino);
    identity.size = qint64(facts.st_size);
    // Seconds and nanoseconds in one count: 5 s and 250 ns give 5000000250.
    identity.modifiedNs = qint64(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
    identity.links = quint64(facts.st_nlink);
    return identity;
}
} // namespace

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    return statIdentity(path, true);
}

std::optional<FileIdentity> entryIdentity(const QString& path)
{
    return statIdentity(path, false);
}

Expected<> folderWritable(const QString& folder)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    const QByteArray name = QFile::encodeName(folder);
    struct stat facts = {};
    if (::stat(name.constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return Failure{QStringLiteral("文件夹 %1 不存在").arg(shown)};
    struct statvfs disk = {};
    // When statvfs itself fails, the disk checks are skipped and only the permission check below
    // decides.
    if (::statvfs(name.constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return Failure{QStringLiteral("文件夹 %1 所在的磁盘是只读的").arg(shown)};
        // Room is the blocks free to unprivileged users times the fragment size: 200 blocks of
        // 4096 bytes are 819200 bytes, under FullDiskBytes, so the disk counts as full. No free
        // inodes also means no new file can be created.
        if (quint64(disk.f_bavail) * disk.f_frsize < FullDiskBytes || disk.f_favail == 0)
            return Failure{QStringLiteral("文件夹 %1 所在的磁盘已满").arg(shown)};
    }
    // Asked with the rights the program writes with, not those it was started with.
    if (::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return Failure{QStringLiteral("没有写入文件夹 %1 的权限").arg(shown)};
    return Done{};
}

} // namespace korvane
