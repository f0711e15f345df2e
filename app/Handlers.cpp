#include "app/Handlers.h"

#include <QApplication>
#include <QMessageBox>

namespace korvane {

namespace {
int handlerDepth = 0;
bool terminatePending = false;

void quitNow()
{
    terminatePending = false;
    QCoreApplication::quit();
}
} // namespace

Error::Error(const QString& text) : std::runtime_error(text.toStdString()) {}

void showErrorBox(const QString& text)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
}

void runHandler(const std::function<void()>& handler)
{
    ++handlerDepth;
    try {
        handler();
    } catch (const std::exception& error) {
        showErrorBox(QString::fromUtf8(error.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("未知错误"));
    }
    --handlerDepth;
    if (handlerDepth == 0 && terminatePending)
        quitNow();
}

void requestTerminate()
{
    terminatePending = true;
    if (handlerDepth == 0)
        quitNow();
}

bool terminateRequested()
{
    return terminatePending;
}

void clearTerminateRequest()
{
    terminatePending = false;
}

} // namespace korvane
