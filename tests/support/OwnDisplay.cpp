#include "tests/support/EventWait.h"
#include "tests/support/OwnDisplay.h"

#include "tests/support/X11Tool.h"

#include <QTest>

namespace korvane::test {

QString OwnDisplay::start(const QSize& size)
{
    // Xvfb picks a free display number and prints it. Without -noreset it would reset whenever its last
    // client leaves, refusing connections meanwhile.
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    m_server.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!waitInEventLoop([&] { return m_server.canReadLine(); }, 20000))
        return QStringLiteral("Xvfb did not start: ") + m_server.errorString();
    m_name = ':' + QString::fromLatin1(m_server.readLine()).trimmed();
    startProgram(QStringLiteral("openbox"), QStringList());
    const bool managed = waitInEventLoop(
        [&] {
            return runToEnd(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"})
                .contains("window id");
        },
        20000);
    return managed ? QString() : QStringLiteral("openbox did not start on ") + m_name;
}

QProcessEnvironment OwnDisplay::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    for (const char* folder : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        environment.insert(QLatin1String(folder), m_home.filePath(QLatin1String(folder)));
    return environment;
}

QProcess& OwnDisplay::startProgram(const QString& program, const QStringList& arguments)
{
    QProcess& process = m_programs.emplace_back();
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    return process;
}

QString OwnDisplay::runToEnd(const QString& program, const QStringList& arguments)
{
    return x11(program, arguments, m_name);
}

OwnDisplay::~OwnDisplay()
{
    // Ended gently, the newest program first and the X server last, so that the server takes its socket
    // and lock file away.
    auto endGently = [](QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    };
    for (auto program = m_programs.rbegin(); program != m_programs.rend(); ++program)
        endGently(*program);
    endGently(m_server);
}

} // namespace korvane::test
