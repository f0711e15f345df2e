#include "core/Settings.h"

#include "core/Handlers.h"
#include "core/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

namespace korvane {

namespace {

// Options that hold JSON text, which the user may also write into the file by hand, quotes and commas
// as JSON has them. QSettings takes those for its own quoting and lists: it reads such a line as
// something else, and would write it back so at the next change of any option.
bool holdsJson(const QString& name)
{
    return name == QLatin1String(Option::AlertRules.key) || name == QLatin1String(Option::BackgroundWatches.key);
}

bool isJson(const QString& text)
{
    QJsonParseError error{};
    QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

} // namespace

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

QVariant Settings::read(const char* key, const QVariant& fallback) const
{
    const QString name = QLatin1String(key);
    const QSettings stored;
    const QVariant value = stored.value(name, fallback);
    if (holdsJson(name) && stored.contains(name) && !isJson(value.toString())) {
        if (const QString written = writtenText(name); isJson(written))
            return written;
    }
    return value;
}

void Settings::keepWrittenJson(QSettings& stored) const
{
    for (const QString& name : stored.allKeys()) {
        if (!holdsJson(name) || isJson(stored.value(name).toString()))
            continue;
        if (const QString written = writtenText(name); isJson(written))
            stored.setValue(name, written);
    }
}

QString Settings::writtenText(const QString& name) const
{
    const QString group = QLatin1Char('[') + name.section(QLatin1Char('/'), 0, -2) + QLatin1Char(']');
    const QString entry = name.section(QLatin1Char('/'), -1);
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The last line for the option counts, as it does for QSettings.
    bool inGroup = false;
    QString written;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == group;
        else if (inGroup && line.section(QLatin1Char('='), 0, 0).trimmed() == entry)
            written = line.section(QLatin1Char('='), 1).trimmed();
    }
    return written;
}

void Settings::write(const char* key, const QVariant& value)
{
    QSettings stored;
    keepWrittenJson(stored);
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
    keepWrittenJson(stored);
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
