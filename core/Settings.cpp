#include "core/Settings.h"

#include "core/Handlers.h"
#include "core/PrivateFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace korvane {

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

QVariant Settings::read(const char* key, const QVariant& fallback) const
{
    return QSettings().value(QLatin1String(key), fallback);
}

void Settings::write(const char* key, const QVariant& value)
{
    QSettings stored;
    const QString name = QLatin1String(key);
    if (stored.contains(name) && stored.value(name) == value)
        return;
    const QVariant before = stored.value(name);
    const bool existed = stored.contains(name);
    stored.setValue(name, value);
    save(stored, name, existed ? std::optional<QVariant>(before) : std::nullopt);
}

void Settings::remove(const char* key)
{
    QSettings stored;
    const QString name = QLatin1String(key);
    if (!stored.contains(name))
        return;
    const QVariant before = stored.value(name);
    stored.remove(name);
    save(stored, name, before);
}

void Settings::save(QSettings& stored, const QString& name, const std::optional<QVariant>& before)
{
    // Saved now, not at some later moment: a change that cannot be kept is said at once, and never shown
    // as kept.
    makePrivateFolder(QFileInfo(stored.fileName()).absolutePath());
    stored.sync();
    if (stored.status() != QSettings::NoError) {
        if (before)
            stored.setValue(name, *before);
        else
            stored.remove(name);
        emit changed(name);
        throw Error(QStringLiteral("设置没有保存：无法写入设置文件 %1。").arg(stored.fileName()));
    }
    // The file holds the addresses of the alert channels: the user's alone.
    makePrivate(stored.fileName());
    emit changed(name);
}

} // namespace korvane
