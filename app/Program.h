#pragma once

#include <QIcon>

namespace korvane {

class TForm1;
class TForm2;

// The main window and the capture popup, valid from start-up until the windows are destroyed.
extern TForm1* Form1;
extern TForm2* Form2;

// Settings that must be in place before the QApplication exists.
void prepareProcess();
// Settings that need the QApplication: icon, fonts, quitting, Qt's translations.
void prepareApplication();
// Builds the main window and the popup, runs the event loop, ends in order; returns the exit code.
int runProgram();

QIcon programIcon();

} // namespace korvane
