#include "history/CapturePictures.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace korvane {

namespace {

// A name in folder that no file has: <id>.jpg, or <id>-2.jpg and on when a database started anew left
// pictures of its own ids there.
QString freePictureName(const QDir& folder, qint64 id, int attempt)
{
    return folder.filePath(attempt == 1 ? QStringLiteral("%1.jpg").arg(id)
                                        : QStringLiteral("%1-%2.jpg").arg(id).arg(attempt));
}

bool isWritten(const QString& path, const FileIdentity& written)
{
    const std::optional<FileIdentity> now = fileIdentity(path);
    return now && now->sameFile(written);
}

KeptPicture notKept(const QString& folder, const QString& failure)
{
    const Expected<> writable = folderWritable(folder);
    return {PictureState::NotKept, QString(), writable ? failure : writable.error()};
}

} // namespace

KeptPicture keepPicture(const QString& folder, qint64 id, const QString& snapshot,
                        const FileIdentity& written)
{
    const QDir pictures(folder);
    if (!makePrivateFolder(folder))
        return notKept(QFileInfo(folder).absolutePath(), QStringLiteral("无法创建文件夹 %1").arg(folder));
    const QByteArray from = QFile::encodeName(snapshot);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QString target = freePictureName(pictures, id, attempt);
        if (::link(from.constData(), QFile::encodeName(target).constData()) == 0) {
            // The snapshot may have been replaced since it was written: then the link names a later one.
            if (isWritten(target, written))
                return {PictureState::Kept, target, QString()};
            QFile::remove(target);
            return {PictureState::NotKept, QString(), QStringLiteral("截图文件在保存前已被替换")};
        }
        if (errno == EEXIST)
            continue;
        // No hard links here (another file system, or none at all): a copy, of the file written.
        if (!isWritten(snapshot, written))
            return {PictureState::NotKept, QString(), QStringLiteral("截图文件在保存前已被替换")};
        QFile source(snapshot);
        if (QFileInfo::exists(target))
            continue;
        if (!source.copy(target))
            return notKept(folder, source.errorString());
        // A copy takes the snapshot's mode; it is the history's own file.
        makePrivate(target);
        if (isWritten(snapshot, written))
            return {PictureState::Kept, target, QString()};
        QFile::remove(target);
        return {PictureState::NotKept, QString(), QStringLiteral("截图文件在保存时被替换")};
    }
    return {PictureState::NotKept, QString(), QStringLiteral("文件夹 %1 里没有可用的文件名").arg(folder)};
}

} // namespace korvane
