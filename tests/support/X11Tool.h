#pragma once

#include <QString>
#include <QStringList>

namespace korvane::test {

// Runs an X11 tool (xdotool, xprop, xwininfo) to its end and returns what it printed, trimmed; `display`
// chooses another display than the test's own.
QString x11(const QString& program, const QStringList& arguments, const QString& display = {});

} // namespace korvane::test
