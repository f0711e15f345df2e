#include "app/Program.h"

#include "app/SessionPlatform.h"
#include "app/TForm1.h"
#include "core/Handlers.h"
#include "popup/TForm2.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <memory>

// The resources are compiled into the program's static library, where nothing else refers to their
// initialiser: without this call the linker leaves them out. Outside any namespace, as Qt requires.
static void registerProgramResources()
{
    Q_INIT_RESOURCE(korvane);
}

namespace korvane {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;

void prepareProcess()
{
    registerProgramResources();
    const QByteArray platform = platformForSession(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    // The name of the desktop entry, by which the compositor and the menus find the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvane.Korvane"));
    // The browser panes share GL contexts with the widgets that host them.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
}

void prepareApplication()
{
    // The program ends only through its own termination request, after the running handler.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    clearTerminateRequest();
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/korvane-%1.png").arg(size), QSize(size, size));
    return icon;
}

int runProgram()
{
    auto mainWindow = std::make_unique<TForm1>();
    Form1 = mainWindow.get();
    auto popup = std::make_unique<TForm2>(Form1);
    Form2 = popup.get();
    Form1->attachPopup(*Form2);

    if (!terminateRequested()) {
        Form1->show();
        QApplication::exec();
    }

    Form1->releaseSharedState();
    popup.reset();
    Form2 = nullptr;
    mainWindow.reset();
    Form1 = nullptr;
    clearTerminateRequest();
    return 0;
}

} // namespace korvane
