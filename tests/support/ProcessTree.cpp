#include "tests/support/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <unistd.h>

namespace korvane::test {

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    // Files under /proc report size 0: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> statFields(int pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype commEnd = stat.lastIndexOf(')');
    return commEnd < 0 ? QList<QByteArray>() : stat.mid(commEnd + 2).split(' ');
}

QList<int> processTree()
{
    QHash<int, QList<int>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1)
            children[fields.at(1).toInt()].append(pid);
    }
    QList<int> tree{int(getpid())};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

std::optional<qint64> processCpuTicks(int pid)
{
    // utime and stime: fields 14 and 15 of stat, the 12th and 13th after the command.
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return std::nullopt;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

ProcessMemory processMemory(int pid)
{
    ProcessMemory memory;
    for (const QByteArray& line :
         readProcFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const qint64 kib = fields.at(1).toLongLong();
        if (fields.first() == "Rss:")
            memory.residentKiB = kib;
        else if (fields.first() == "Pss:")
            memory.proportionalKiB = kib;
        else if (fields.first() == "Private_Clean:" || fields.first() == "Private_Dirty:")
            memory.privateKiB += kib;
    }
    return memory;
}

} // namespace korvane::test
