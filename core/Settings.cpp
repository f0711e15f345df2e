#include "core/Settings.h"

#include "core/FileWriter.h"
#include "core/Handlers.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSettings>

namespace korvane {

namespace {

// Options that hold JSON text, which the user may also write into the file by hand, quotes and commas
// as JSON has them. QSettings takes those for its own quoting and lists and reads such a line as
// something else.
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

// An option's place in the file as QSettings writes it: "[alerts]" and "rules" for alerts/rules,
// "[notify]" and "wecom\quietHours" for notify/wecom/quietHours, "[General]" for a key without a group.
QString lineName(const QString& group, const QString& key)
{
    return group + u'\n' + key;
}

QString lineNameOf(const QString& option)
{
    if (!option.contains(u'/'))
        return lineName(QStringLiteral("[General]"), option);
    return lineName(u'[' + option.section(u'/', 0, 0) + u']', option.section(u'/', 1).replace(u'/', u'\\'));
}

// Every option line of the file, by lineName(), as written; the last line of an option counts, as it
// does for QSettings.
QHash<QString, QByteArray> optionLines(const QString& fileName)
{
    QHash<QString, QByteArray> lines;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QString group = QStringLiteral("[General]");
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u'['))
            group = text;
        else if (const qsizetype equals = text.indexOf(u'='); equals > 0)
            lines.insert(lineName(group, text.left(equals).trimmed()), line);
    }
    return lines;
}

// What follows the "=" of a line.
QString lineValue(const QByteArray& line)
{
    return QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
}

// Puts back, byte for byte, the lines QSettings wrote otherwise than they were written: a value it
// cannot read as written (JSON with an error, a hand-made list) would otherwise be lost at the next
// save of any option. False when the file could not be written.
bool restoreLines(const QString& fileName, const QHash<QString, QByteArray>& written, const QString& except)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    bool restored = false;
    QString group = QStringLiteral("[General]");
    for (QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u'[')) {
            group = text;
            continue;
        }
        const qsizetype equals = text.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = lineName(group, text.left(equals).trimmed());
        const auto before = written.constFind(name);
        if (name == except || before == written.constEnd() || *before == line)
            continue;
        line = *before;
        restored = true;
    }
    if (!restored)
        return true;
    return writeFileAtomically(fileName, lines.join('\n'), FileAccess::OwnerOnly).ok();
}

} // namespace

void Settings::nameProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
}

QString Settings::fileName()
{
    return QSettings().fileName();
}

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
    // JSON written by hand is read as written, errors and all: its reader tells the user what is wrong.
    if (holdsJson(name) && stored.contains(name) && !isJson(value.toString())) {
        const auto written = optionLines(stored.fileName()).value(lineNameOf(name));
        if (const QString text = lineValue(written); !text.isEmpty() && !text.startsWith(u'"'))
            return text;
    }
    return value;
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
    const QHash<QString, QByteArray> written = optionLines(stored.fileName());
    stored.sync();
    if (stored.status() != QSettings::NoError ||
        !restoreLines(stored.fileName(), written, lineNameOf(name))) {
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
