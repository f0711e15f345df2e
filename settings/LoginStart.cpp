#include "settings/LoginStart.h"

#include "core/FileWriter.h"
#include "core/Handlers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace korvane {

namespace {
// One argument of an Exec line, quoted as desktop entries want: inside the quotes, the characters that
// keep a meaning there are escaped with a backslash; the value's own backslashes are then doubled again.
QString execArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    // A literal percent sign is written twice, so that no field code is read into the path.
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}
} // namespace

QString loginStartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QGuiApplication::desktopFileName() + QStringLiteral(".desktop");
}

QString loginStartEntryText(const QString& launcher)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Korvane\n"
                          "Comment=Keep timestamped pictures of your site's earnings page\n"
                          "Comment[zh_CN]=定时打开网站收入页面，保存带时间的截图\n"
                          "Icon=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(QGuiApplication::desktopFileName(), execArgument(launcher));
}

bool startsAtLogin()
{
    return QFileInfo::exists(loginStartEntryPath());
}

void setStartAtLogin(bool on, const QString& launcher)
{
    const QString path = loginStartEntryPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw Error(QStringLiteral("无法删除登录启动项 %1。").arg(path));
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw Error(QStringLiteral("无法创建文件夹 %1。").arg(QFileInfo(path).path()));
    if (const Expected<> written = writeFileAtomically(path, loginStartEntryText(launcher).toUtf8(), FileAccess::Usual);
        !written)
        throw Error(QStringLiteral("登录启动项没有写成。%1").arg(written.error()));
}

} // namespace korvane
