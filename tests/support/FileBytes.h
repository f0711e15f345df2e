#pragma once

#include <QByteArray>
#include <QString>

namespace korvane::test {

// Everything in the file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace korvane::test
