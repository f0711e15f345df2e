#include "app/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    korvane::prepareProcess(argc, argv);
    QApplication application(argc, argv);
    korvane::prepareApplication();
    return korvane::runProgram();
}
