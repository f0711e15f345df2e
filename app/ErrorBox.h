#pragma once

class QString;

namespace korvane {

// The application's error box: a critical message box titled with the program's name, above the active
// window, answered with OK. The handler guard hands it every error once start-up has installed it.
void showErrorBox(const QString& text);

} // namespace korvane
