#include "tests/support/FileBytes.h"

#include <QFile>

namespace korvane::test {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace korvane::test
