#include "monitor/BackgroundWatch.h"

#include "core/WatchId.h"
#include "core/WrittenJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane {

namespace {
// A lone half of a surrogate pair is no character: file systems and the settings file each make
// something else of it.
bool isLoneSurrogate(const QString& text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

// The first characters of text within length, a surrogate pair never cut in two.
QString withinLength(const QString& text, qsizetype length)
{
    QString kept = text.left(length);
    if (kept.size() < text.size() && !kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    return kept;
}

QString folderSafe(const QString& wanted)
{
    // One spelling for what reads the same: "é" typed or pasted is one name and one folder.
    const QString text = wanted.normalized(QString::NormalizationForm_C);
    QString safe;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        safe += c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || isLoneSurrogate(text, i)
                    ? u'_'
                    : c;
    }
    safe = safe.simplified();
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("."));
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return withinLength(safe, MaxWatchNameLength).trimmed();
}
} // namespace

QString backgroundWatchesToText(const QList<BackgroundWatch>& watches, const QList<UnreadWatch>& unread)
{
    QStringList elements;
    for (const BackgroundWatch& watch : watches) {
        QJsonObject entry{
            {QStringLiteral("name"), watch.name},
            {QStringLiteral("watch"), QJsonDocument::fromJson(watchToText(watch.watch).toUtf8()).object()},
            {QStringLiteral("paused"), watch.paused}};
        // A watch without one is read back with the id its name gives.
        if (!watch.id.isEmpty())
            entry.insert(QStringLiteral("id"), watch.id);
        elements.append(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    }
    for (const UnreadWatch& entry : unread)
        elements.append(entry.written);
    return writtenArray(elements);
}

QList<BackgroundWatch> backgroundWatchesFromText(const QString& text, QList<UnreadWatch>* unread)
{
    QList<BackgroundWatch> watches;
    QStringList names;
    QStringList ids;
    const auto leftOut = [unread](const QString& written, const QString& problem) {
        if (unread)
            unread->append({written, problem});
    };
    for (const QString& written : writtenArrayElements(text).value_or(QStringList())) {
        const QJsonDocument entry = QJsonDocument::fromJson(written.toUtf8());
        const QJsonObject object = entry.object();
        const QString name = object.value(QStringLiteral("name")).toString();
        const QJsonValue keptId = object.value(QStringLiteral("id"));
        const QString id = keptId.isUndefined() ? watchIdOfName(name) : keptId.toString();
        const std::optional<Watch> watch = watchFromText(QString::fromUtf8(
            QJsonDocument(object.value(QStringLiteral("watch")).toObject()).toJson(QJsonDocument::Compact)));
        // Kept by an earlier run, and a folder name: checked as if the user had typed it.
        if (!entry.isObject())
            leftOut(written, QStringLiteral("不是 JSON 对象"));
        else if (name.isEmpty())
            leftOut(written, QStringLiteral("没有名称（name）"));
        else if (backgroundWatchName(name, QString(), names) != name)
            leftOut(written, names.contains(name, Qt::CaseInsensitive)
                                 ? QStringLiteral("名称“%1”已经有了").arg(name)
                                 : QStringLiteral("名称“%1”不能用作文件夹名，或超过 %2 个字符")
                                       .arg(name)
                                       .arg(MaxWatchNameLength));
        else if (!watch)
            leftOut(written, QStringLiteral("“%1”的网页、截图框或时间写得不对").arg(name));
        else if (!isWatchId(id))
            leftOut(written,
                    QStringLiteral("“%1”的编号（id）只能是 1 到 64 个英文字母、数字、“-”或“_”").arg(name));
        else if (ids.contains(id))
            leftOut(written, QStringLiteral("“%1”的编号（id）“%2”已经有了").arg(name, id));
        else {
            watches.append({name, *watch, object.value(QStringLiteral("paused")).toBool(), id});
            names.append(name);
            ids.append(id);
        }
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
    // The number goes inside the length a name may have.
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n) {
        const QString suffix = QStringLiteral("-%1").arg(n);
        name = withinLength(base, MaxWatchNameLength - suffix.size()).trimmed() + suffix;
    }
    return name;
}

} // namespace korvane
