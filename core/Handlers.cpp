#include "core/Handlers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace korvane {

namespace {
int handlerDepth = 0;
bool terminatePending = false;

void quitNow()
{
    terminatePending = false;
    QCoreApplication::quit();
}

void showErrorBox(const QString& text)
{
    // Timers keep ticking while the box is open, and each tick runs inside the box's own event loop. A
    // failure that repeats every tick, with nobody there to answer, would open box inside box until the
    // stack ran out: a box already open takes the newest text instead.
    static QPointer<QMessageBox> openBox;
    if (openBox) {
        openBox->setText(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    openBox = &box;
    box.exec();
}
} // namespace

Error::Error(const QString& text) : std::runtime_error(text.toStdString()) {}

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
