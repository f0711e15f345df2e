#include "monitor/BackgroundWatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane {

namespace {
QString folderSafe(const QString& wanted)
{
    QString safe;
    for (const QChar c : wanted)
        safe += c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ? u'_' : c;
    safe = safe.simplified();
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("."));
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return safe.left(MaxWatchNameLength).trimmed();
}
} // namespace

QString backgroundWatchesToText(const QList<BackgroundWatch>& watches)
{
    QJsonArray list;
    for (const BackgroundWatch& watch : watches) {
        list.append(QJsonObject{
            {QStringLiteral("name"), watch.name},
            {QStringLiteral("watch"), QJsonDocument::fromJson(watchToText(watch.watch).toUtf8()).object()},
            {QStringLiteral("paused"), watch.paused}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QList<BackgroundWatch> backgroundWatchesFromText(const QString& text)
{
    QList<BackgroundWatch> watches;
    QStringList names;
    for (const QJsonValue& entry : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject object = entry.toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        // Kept by an earlier run, and a folder name: checked as if the user had typed it.
        if (name.isEmpty() || backgroundWatchName(name, QString(), names) != name)
            continue;
        const std::optional<Watch> watch = watchFromText(QString::fromUtf8(
            QJsonDocument(object.value(QStringLiteral("watch")).toObject()).toJson(QJsonDocument::Compact)));
        if (!watch)
            continue;
        watches.append({name, *watch, object.value(QStringLiteral("paused")).toBool()});
        names.append(name);
    }
    return watches;
}

QString backgroundWatchName(const QString& wanted, const QString& fallback, const QStringList& taken)
{
    QString base = folderSafe(wanted);
    if (base.isEmpty())
        base = folderSafe(fallback);
    if (base.isEmpty())
        return QString();
    QString name = base;
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

QString backgroundSnapshotPath(const QString& name, const QString& captureStamp)
{
    return QStringLiteral("./tupian/") + name + u'/' + captureStamp + QStringLiteral(".jpg");
}

} // namespace korvane
