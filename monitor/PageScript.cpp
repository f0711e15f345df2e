#include "monitor/PageScript.h"

#include "core/Handlers.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>

namespace korvane {

namespace {
const QString& scriptSource(const QString& name)
{
    static QHash<QString, QString> loaded;
    const auto found = loaded.constFind(name);
    if (found != loaded.constEnd())
        return *found;
    QFile file(QStringLiteral(":/scripts/%1.js").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("程序缺少网页脚本 %1.js。").arg(name));
    return *loaded.insert(name, QString::fromUtf8(file.readAll()));
}
} // namespace

QString pageScriptCall(const QString& name, const QJsonObject& argument)
{
    // The line breaks keep a comment on the file's last line from swallowing the call.
    return QStringLiteral("(\n%1\n)(%2)")
        .arg(scriptSource(name), QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact)));
}

std::optional<double> numberField(const QVariant& answer, const QString& name)
{
    const QVariant field = answer.toMap().value(name);
    switch (field.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return field.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace korvane
