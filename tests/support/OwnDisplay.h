#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <list>

namespace korvane::test {

// A virtual X display of a test's own, with a window manager and no tray host, for programs that must
// meet a screen other than the one the tests run on. Whatever runs on it is ended, gently, with it.
class OwnDisplay
{
public:
    OwnDisplay() = default;
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    ~OwnDisplay();

    // Starts an X server with one screen of the given size and openbox on it; returns what went wrong,
    // or nothing.
    QString start(const QSize& size);

    // ":N", the display's name.
    QString name() const { return m_name; }
    // This process's environment, with DISPLAY naming this display and data, cache and configuration
    // folders of the display's own: a browser profile is not shared with the test's.
    QProcessEnvironment environment() const;

    // Starts a program on the display; it runs until the display ends.
    QProcess& startProgram(const QString& program, const QStringList& arguments);
    // Runs an X11 tool on the display to its end and returns what it printed, trimmed.
    QString runToEnd(const QString& program, const QStringList& arguments);

private:
    QTemporaryDir m_home;
    QProcess m_server;
    QString m_name;
    // The window manager first, then the programs in the order they were started.
    std::list<QProcess> m_programs;
};

} // namespace korvane::test
