#include "core/FileWriter.h"

#include <QDir>
#include <QSaveFile>

#include <sys/stat.h>

namespace korvane {

Expected<> writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access)
{
    QSaveFile file(path);
    // Unbuffered, so that a full disk fails the write that is checked here: QSaveFile does not look at
    // the result of flushing a buffer on commit, and would put an empty file in place of path.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                         (access == FileAccess::Usual || ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        return Failure{QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString())};
    return Done{};
}

} // namespace korvane
