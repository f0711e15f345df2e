#include "notify/Alert.h"

#include <QJsonArray>
#include <QLocale>

namespace korvane {

QJsonObject Alert::toJson() const
{
    QJsonArray shown;
    for (const AlertFigure& figure : figures)
        shown.append(QJsonObject{{"label", figure.label}, {"value", figure.value}, {"unit", figure.unit}});
    return QJsonObject{{"time", time.toString(Qt::ISODate)},
                       {"stamp", stamp},
                       {"page", page},
                       {"figures", shown},
                       {"changed", changed},
                       {"picture", picture}};
}

Alert Alert::fromJson(const QJsonObject& object)
{
    Alert alert;
    alert.time = QDateTime::fromString(object.value("time").toString(), Qt::ISODate);
    alert.stamp = object.value("stamp").toString();
    alert.page = object.value("page").toString();
    for (const QJsonValue& value : object.value("figures").toArray()) {
        const QJsonObject figure = value.toObject();
        alert.figures.append({figure.value("label").toString(), figure.value("value").toDouble(),
                              figure.value("unit").toString()});
    }
    alert.changed = object.value("changed").toBool(true);
    alert.picture = object.value("picture").toString();
    return alert;
}

Alert sampleAlert(const QString& picture)
{
    Alert alert;
    alert.time = QDateTime::currentDateTime();
    alert.stamp = alert.time.toString(QStringLiteral("yyyyMMddHHmmss"));
    alert.page = QStringLiteral("（测试提醒）");
    alert.figures = {{QString(), 1234.5, QString()}, {QString(), 67, QString()}};
    alert.picture = picture;
    return alert;
}

QString figureText(const AlertFigure& figure)
{
    QString text = figure.label.isEmpty() ? QString() : figure.label + QStringLiteral(" ");
    text += QLocale::c().toString(figure.value, 'g', 15);
    if (!figure.unit.isEmpty())
        text += QStringLiteral(" ") + figure.unit;
    return text;
}

QString alertTitle(const QList<Alert>& alerts)
{
    return alerts.size() > 1 ? QStringLiteral("Korvane 收入提醒（%1 次）").arg(alerts.size())
                             : QStringLiteral("Korvane 收入提醒");
}

QString alertText(const QList<Alert>& alerts, bool markdown)
{
    QStringList blocks;
    for (const Alert& alert : alerts) {
        QStringList figures;
        for (const AlertFigure& figure : alert.figures)
            figures.append(figureText(figure));
        QStringList lines{
            QStringLiteral("时间：") + alert.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("页面：") + alert.page,
            QStringLiteral("数字：") +
                (figures.isEmpty() ? QStringLiteral("（未读出）") : figures.join(QStringLiteral("，"))),
            alert.changed ? QStringLiteral("数字有变化") : QStringLiteral("数字未变"),
        };
        blocks.append(lines.join(markdown ? QStringLiteral("  \n") : QStringLiteral("\n")));
    }
    const QString title =
        markdown ? QStringLiteral("**") + alertTitle(alerts) + QStringLiteral("**") : alertTitle(alerts);
    return title + QStringLiteral("\n\n") + blocks.join(QStringLiteral("\n\n"));
}

} // namespace korvane
