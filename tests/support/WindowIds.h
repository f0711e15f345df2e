#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace korvane::test {

// The X window ids, written 0x..., in what an X utility printed, in order.
QList<WId> windowIds(const QString& text);

} // namespace korvane::test
