#include "core/TrackedFigures.h"

#include "core/PageAddress.h"
#include "core/Settings.h"
#include "core/WatchId.h"

#include <QHash>

#include <algorithm>

namespace korvane {

QString figureKey(const QString& label, const QString& unit, int occurrence)
{
    return QStringLiteral("%1:%2:%3").arg(occurrence).arg(unit, label);
}

QStringList figureKeys(const QList<Figure>& figures)
{
    QHash<QString, int> seen;
    QStringList keys;
    keys.reserve(figures.size());
    for (const Figure& figure : figures) {
        int& count = seen[figure.unit + u':' + figure.label];
        keys.append(figureKey(figure.label, figure.unit, ++count));
    }
    return keys;
}

std::optional<KeyParts> keyParts(const QString& key)
{
    const qsizetype first = key.indexOf(u':');
    const qsizetype second = key.indexOf(u':', first + 1);
    if (first < 0 || second < 0)
        return std::nullopt;
    return KeyParts{key.left(first), key.mid(first + 1, second - first - 1), key.mid(second + 1)};
}

QString keyCaption(const QString& key)
{
    const std::optional<KeyParts> parts = keyParts(key);
    if (!parts)
        return key;
    const auto& [occurrence, unit, label] = *parts;
    QString caption = label.isEmpty() ? QStringLiteral("数字") + occurrence : label;
    if (!unit.isEmpty())
        caption += QStringLiteral("（%1）").arg(unit);
    if (!label.isEmpty() && occurrence != u'1')
        caption += occurrence;
    return caption;
}

QStringList moneyKeys(const QList<Figure>& figures)
{
    const QStringList keys = figureKeys(figures);
    QStringList money;
    for (qsizetype i = 0; i < figures.size(); ++i)
        if (isMoney(figures[i]))
            money.append(keys[i]);
    return money;
}

void RecentFigures::addOlder(const QList<Figure>& figures)
{
    if (latest.isEmpty())
        latest = figures;
    if (latestWithMoney.isEmpty() && std::any_of(figures.cbegin(), figures.cend(), isMoney))
        latestWithMoney = figures;
}

QStringList trackedKeys(const QStringList& chosen, const RecentFigures& recent)
{
    if (!chosen.isEmpty())
        return chosen;
    if (QStringList money = moneyKeys(recent.latest); !money.isEmpty())
        return money;
    if (QStringList remembered = moneyKeys(recent.latestWithMoney); !remembered.isEmpty())
        return remembered;
    return figureKeys(recent.latest);
}

namespace {
// A choice kept under the name of a watch from before watches had ids: its id is the one that name gives.
bool isKeptUnder(const QString& key, const QString& watchId)
{
    return key == watchId || watchIdOfName(key) == watchId;
}
} // namespace

QStringList chosenTracked(const QString& page, const QString& watch)
{
    if (!watch.isEmpty()) {
        const QVariantMap chosen = Settings::instance().value(Option::WatchTrackedFigures);
        if (const auto found = chosen.constFind(watch); found != chosen.constEnd())
            return found->toStringList();
        for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
            if (isKeptUnder(it.key(), watch))
                return it->toStringList();
        }
        return {};
    }
    const QVariantMap chosen = Settings::instance().value(Option::TrackedFigures);
    if (const auto found = chosen.constFind(page); found != chosen.constEnd())
        return found->toStringList();
    // A choice made while the page's address still carried its login.
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
        if (pageWithoutLogin(it.key()) == page)
            return it->toStringList();
    }
    return {};
}

void setChosenTracked(const QString& page, const QStringList& keys, const QString& watch)
{
    const SettingKey<QVariantMap>& option = watch.isEmpty() ? Option::TrackedFigures : Option::WatchTrackedFigures;
    const QString& key = watch.isEmpty() ? page : watch;
    QVariantMap chosen = Settings::instance().value(option);
    for (auto it = chosen.begin(); !watch.isEmpty() && it != chosen.end();)
        it = isKeptUnder(it.key(), watch) ? chosen.erase(it) : std::next(it);
    if (keys.isEmpty())
        chosen.remove(key);
    else
        chosen.insert(key, keys);
    Settings::instance().setValue(option, chosen);
}

TrackedComparison compareTracked(const QStringList& tracked, const QList<Figure>& figures,
                                 const std::optional<QList<Figure>>& previous)
{
    const auto valuesOf = [&tracked](const QList<Figure>& of) {
        QHash<QString, double> values;
        const QStringList keys = figureKeys(of);
        for (qsizetype i = 0; i < of.size(); ++i)
            if (tracked.contains(keys[i]))
                values.insert(keys[i], of[i].value);
        return values;
    };
    const QHash<QString, double> now = valuesOf(figures);
    TrackedComparison comparison;
    comparison.found = !now.isEmpty();
    comparison.changed = !previous || valuesOf(*previous) != now;
    return comparison;
}

} // namespace korvane
