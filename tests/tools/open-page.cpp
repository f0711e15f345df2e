// Runs the program from its start to its end around one page: opens ADDRESS in the monitor pane and,
// once it has loaded, ends the program as the tray menu's exit does: korvane-open-page ADDRESS
#include "app/Program.h"
#include "app/TForm1.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    korvane::prepareProcess(argc, argv);
    QApplication application(argc, argv);
    korvane::prepareApplication();
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane-open-page ADDRESS\n");
        return 2;
    }
    const QUrl address(QString::fromLocal8Bit(argv[1]));

    bool loaded = false;
    QTimer whenShown;
    QObject::connect(&whenShown, &QTimer::timeout, [&] {
        korvane::TForm1* form = korvane::Form1;
        if (!form || !form->isVisible())
            return;
        whenShown.stop();
        QObject::connect(form->WebBrowser1, &korvane::BrowserView::documentComplete, form, [&loaded, form] {
            loaded = true;
            form->N3Click();
        });
        form->WebBrowser1->navigate(address);
    });
    whenShown.start(10);
    const int exitCode = korvane::runProgram();
    return loaded ? exitCode : 1;
}
