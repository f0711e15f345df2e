#include "tests/support/WindowIds.h"

#include <QRegularExpression>

namespace korvane::test {

QList<WId> windowIds(const QString& text)
{
    QList<WId> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = hex.globalMatch(text); it.hasNext();)
        ids << it.next().captured().toULongLong(nullptr, 16);
    return ids;
}

} // namespace korvane::test
