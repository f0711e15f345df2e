#pragma once

#include <QIcon>

namespace korvane {

class TForm1;
class TForm2;

// The main window and the capture popup, valid from start-up until the windows are destroyed.
extern TForm1* Form1;
extern TForm2* Form2;

// Settings that must be in place before the QApplication exists, the drawing path among them, from the
// program's arguments. A copy of the program started as the renderer probe answers and ends in here.
void prepareProcess(int argc, char** argv);
// Settings that need the QApplication: icon, fonts, quitting, the error box, Qt's translations; what only
// the QApplication's building needed is taken back.
void prepareApplication();
enum class StartRequest;
// Builds the main window and the popup, runs the event loop, ends in order; returns the exit code. The
// program's arguments may ask for 设置 or 收入历史 over the main window (korvane --settings, --history):
// of the copy already running, if one is.
int runProgram();
int runProgram(StartRequest request);

QIcon programIcon();

} // namespace korvane
