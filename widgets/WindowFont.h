#pragma once

#include <QFont>

namespace korvane {

// Tahoma at 11 pixels, or a metric-compatible face where Tahoma is not installed.
QFont windowFont();

} // namespace korvane
