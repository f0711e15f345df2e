#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvane::test {

// A file under /proc, read whole; empty when it cannot be read.
QByteArray readProcFile(const QString& path);

// The fields of /proc/<pid>/stat after the command, which may hold spaces and parentheses: the state
// first, then the parent's id; empty when the process is gone.
QList<QByteArray> statFields(int pid);

// This process and every descendant (the engine's helper processes), found by walking the parent ids of
// all processes.
QList<int> processTree();

} // namespace korvane::test
