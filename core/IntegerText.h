#pragma once

#include <QString>

namespace korvane {

// Reads a control's text as a signed 32-bit integer: leading spaces, then an optional sign, then decimal
// digits or hexadecimal ones after "$", "0x" or "x" (either case). Anything else, a value out of range
// included, raises Error("'<text>' is not a valid integer value").
qint32 StrToInt(const QString& text);

} // namespace korvane
