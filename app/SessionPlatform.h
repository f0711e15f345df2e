#pragma once

#include <QByteArray>

class QProcessEnvironment;

namespace korvane {

// The window-system plugin to ask Qt for, from the environment the program was started in; empty when
// Qt's own choice stands. On a Wayland session the compositor places the main window where it likes and
// ignores the popup's position, so the program asks for X11 through XWayland first and takes Wayland
// only where XWayland is missing. A plugin the user named in QT_QPA_PLATFORM is left as it is.
QByteArray platformForSession(const QProcessEnvironment& environment);

} // namespace korvane
