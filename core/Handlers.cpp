/*
 * Runs event handlers so that no exception escapes, handing each error's text to an installable
 * presenter or to the log. handlerDepth counts nested runHandler calls. requestTerminate quits at
 * once only at depth zero; otherwise the outermost runHandler quits when it returns.
 */
#include "core/Handlers.h"

#include <QCoreApplication>

namespace korvane {

namespace {
int handlerDepth = 0;
bool terminatePending = false;

void quitNow()
{
    // Cleared first, so terminateRequested reports false once the quit has been asked for.
    terminatePending = false;
    QCoreApplication::quit();
}

ErrorPresenter& errorPresenter()
{
    // A function-local static, so the presenter exists before its first use.
    static ErrorPresenter presenter;
    return presenter;
}

void presentError(const QString& text)
{
    // A copy: the presenter may run event loops, in which another handler could install a new one.
    const ErrorPresenter presenter = errorPresenter();
    if (presenter)
        presenter(text);
    else
        qCritical("%s", qUtf8Printable(text));
}
} // namespace

Error::Error(const QString& text) : std::runtime_error(text.toStdString()) {}

void setErrorPresenter(ErrorPresenter presenter)
{
    errorPresenter() = std::move(presenter);
}

void runHandler(const std::function<void()>& handler)
{
    ++handlerDepth;
    try {
        handler();
    } catch (const std::exception& error) {
        presentError(QString::fromUtf8(error.what()));
    } catch (...) {
        presentError(QStringLiteral("未知错误"));
    }
    // Reached on every path, because both catch clauses swallow the exception, so the depth stays
    // balanced.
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
