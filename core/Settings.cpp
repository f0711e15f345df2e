#include "core/Settings.h"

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
    stored.setValue(name, value);
    emit changed(name);
}

void Settings::remove(const char* key)
{
    QSettings stored;
    const QString name = QLatin1String(key);
    if (!stored.contains(name))
        return;
    stored.remove(name);
    emit changed(name);
}

} // namespace korvane
