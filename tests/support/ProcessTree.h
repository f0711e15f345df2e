#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvane::test {

// A file under /proc, read whole; empty when it cannot be read.
QByteArray readProcFile(const QString& path);

// The fields of /proc/<pid>/stat after the command, which may hold spaces and parentheses: the state
// first, then the parent's id; empty when the process is gone.
QList<QByteArray> statFields(int pid);

// This process and every descendant (the engine's helper processes), found by walking the parent ids of
// all processes.
QList<int> processTree();

// User and system processor time the process used so far, in clock ticks; none once it has gone.
std::optional<qint64> processCpuTicks(int pid);

// What a process maps, from its smaps_rollup, in KiB.
struct ProcessMemory
{
    qint64 residentKiB = 0;
    // Each shared page counted in equal parts for every process that maps it.
    qint64 proportionalKiB = 0;
    // Pages no other process maps: unlike PSS, this does not change with what else runs on the machine.
    qint64 privateKiB = 0;
};
ProcessMemory processMemory(int pid);

} // namespace korvane::test
