#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

namespace korvane {

// An error that ends the running handler; its text is what the user sees in the error box.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// Shows a handler's error to the user. The lowest floor owns no window: the program installs the error
// box at start-up; until then an error goes to the log.
using ErrorPresenter = std::function<void(const QString& text)>;
void setErrorPresenter(ErrorPresenter presenter);

// Runs one event handler. No exception leaves it: an error ends this handler only and is handed to the
// error presenter. It also counts how deeply handlers are nested inside responsive waits, so that
// a termination request can wait for the outermost one.
void runHandler(const std::function<void()>& handler);

// Wraps a handler for connecting to a signal: every call goes through runHandler; the signal's
// arguments are not passed on.
template <typename Handler> auto guarded(Handler handler)
{
    return [handler](auto&&...) { runHandler(handler); };
}

// Asks the event loop to end. Inside a handler the request waits until the outermost handler has
// returned: quitting at once would also end every responsive wait and modal box still running.
void requestTerminate();
bool terminateRequested();
void clearTerminateRequest();

} // namespace korvane
