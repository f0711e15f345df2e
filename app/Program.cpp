#include "app/Program.h"

#include "app/EngineFlags.h"
#include "app/QuickBackend.h"
#include "app/RendererProbe.h"
#include "app/SessionPlatform.h"
#include "app/SingleInstance.h"
#include "app/TForm1.h"
#include "app/WatchKeeper.h"
#include "core/Handlers.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "monitor/WatchFleet.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/SecretStore.h"
#include "popup/TForm2.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>
#include <memory>

// The resources are compiled into the static library, where nothing else refers to them: naming their
// initialiser keeps the linker from leaving them out. It lives outside any namespace, as Qt requires.
static void initResources()
{
    Q_INIT_RESOURCE(korvane);
}

namespace korvane {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;

void prepareProcess(int argc, char** argv)
{
    // A copy of the program started to name the OpenGL renderer does only that.
    answerIfRendererProbe(argc, argv);
    const QByteArray platform = platformForSession(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    Settings::nameProgram();
    // The id that names the installed desktop entry, icon and metainfo; under Wayland the windows carry
    // it, and the desktop finds the program's entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));
    // On the window system chosen above, and with the names that place the program's cache folder.
    chooseDrawingPath();
    const char engineVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    const QByteArrayList arguments(argv + 1, argv + argc);
    qputenv(engineVariable, engineFlags(qEnvironmentVariableIsSet(engineVariable)
                                            ? std::optional<QByteArray>(qgetenv(engineVariable))
                                            : std::nullopt,
                                        arguments));
}

namespace {
void loadQtTranslations()
{
    // Qt's own texts, the standard buttons and dialogs, in the desktop's language; the program's own
    // texts are Chinese already. Without a catalogue for the language (qt6-translations-l10n not
    // installed) they stay English.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
} // namespace

void prepareApplication()
{
    initResources();
    settleDrawingPath();
    setErrorPresenter(showErrorBox);
    loadQtTranslations();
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

namespace {
// 设置 or 收入历史 over the main window, as a start asked.
void openRequested(StartRequest request)
{
    switch (request) {
    case StartRequest::Show:
        break;
    case StartRequest::Settings:
        Form1->OpenSettings();
        break;
    case StartRequest::History:
        Form1->OpenHistory();
        break;
    }
}
} // namespace

int runProgram()
{
    return runProgram(startRequestOf(QCoreApplication::arguments()));
}

int runProgram(StartRequest request)
{
    // A second start shows the running copy's window and ends here; one that cannot reach the copy
    // holding the lock, and is not let take it over, ends with a failure.
    SingleInstance instance;
    switch (instance.claim(request)) {
    case SingleInstance::Claim::Run:
        break;
    case SingleInstance::Claim::Shown:
        return 0;
    case SingleInstance::Claim::Refused:
        return 1;
    }
    // What an older version left readable by others: the settings with the webhook's address, the
    // history, its pictures, the alert queue, the browser's logins.
    makePrivate(Settings::fileName());
    // Once the data folder is the user's alone, so is what the program made in it since: the walk through
    // its pictures, one file a capture, is done once.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!isPrivate(data))
        makePrivateTree(data);
    makePrivateFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    // Before the windows, so that it outlives the cycle that records into it.
    HistoryStore history(HistoryStore::defaultPath());
    SecretStore secrets(QStringLiteral("Korvane"), SecretName::All);
    Notifier notifier(Notifier::defaultQueuePath(), history.picturesFolder(), secrets);
    auto mainWindow = std::make_unique<TForm1>();
    Form1 = mainWindow.get();
    auto popup = std::make_unique<TForm2>(Form1);
    Form2 = popup.get();
    Form1->attachCapturePath(*Form2, &history, &notifier, &secrets);
    QObject::connect(&instance, &SingleInstance::requested, Form1, [](StartRequest asked) {
        runHandler([asked] {
            Form1->N1Click();
            Form1->activateWindow();
            openRequested(asked);
        });
    });
    // Monitoring goes on where it was, when the user asked for it.
    Form1->Watches->resumeStoredWatch();
    // The background watches run whatever that option says.
    Form1->Fleet->startKept();

    if (!terminateRequested()) {
        Form1->show();
        // Once the event loop runs: the window asked for comes over the main window.
        QTimer::singleShot(0, Form1, [request] { runHandler([request] { openRequested(request); }); });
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
