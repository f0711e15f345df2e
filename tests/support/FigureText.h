#pragma once

#include "core/Figures.h"

#include <QStringList>

namespace korvane::test {

// Each figure as "label|value|unit", the value as short as it reads back: "今日收入|1495.25|¥".
QStringList describedFigures(const QList<Figure>& figures);

} // namespace korvane::test
