#include "tests/support/X11Tool.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace korvane::test {

QString x11(const QString& program, const QStringList& arguments, const QString& display)
{
    QProcess tool;
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(environment);
    }
    tool.start(program, arguments);
    if (!tool.waitForFinished(15000))
        tool.kill();
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

} // namespace korvane::test
