#pragma once

#include <QString>

namespace korvane {

// Starting the program when the user logs in, through an XDG autostart entry named after the program's
// desktop file name, in the user's autostart folder ($XDG_CONFIG_HOME/autostart).
QString loginStartEntryPath();

// The autostart entry's text: it starts launcher, as the menu's entry does.
QString loginStartEntryText(const QString& launcher);

// Whether the entry is there now, whatever was last asked.
bool startsAtLogin();

// Writes or removes the entry; raises an Error that names the file when that fails.
void setStartAtLogin(bool on, const QString& launcher);

} // namespace korvane
