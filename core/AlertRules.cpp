#include "core/AlertRules.h"

#include "core/FigureFormat.h"
#include "core/Handlers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace korvane {

namespace {

// What the rules may hold, written by hand or not: far more than anyone sets.
constexpr int MaxRules = 1000;
constexpr int MaxPageLength = 2048;
constexpr int MaxFigureLength = 200;
constexpr int MaxWrittenLength = 300;

const QString HoursForm = QStringLiteral("HH:mm");

struct KindName
{
    RuleKind kind;
    const char* name;
};
constexpr KindName KindNames[] = {{RuleKind::Above, "above"},         {RuleKind::Below, "below"},
                                  {RuleKind::Rises, "rises"},         {RuleKind::Falls, "falls"},
                                  {RuleKind::ChangesBy, "changesBy"}, {RuleKind::Still, "still"}};

std::optional<RuleKind> kindNamed(const QString& name)
{
    for (const KindName& known : KindNames) {
        if (name == QLatin1String(known.name))
            return known.kind;
    }
    return std::nullopt;
}

QString kindName(RuleKind kind)
{
    for (const KindName& known : KindNames) {
        if (known.kind == kind)
            return QLatin1String(known.name);
    }
    return QString();
}

bool takesValue(RuleKind kind)
{
    return kind != RuleKind::Rises && kind != RuleKind::Falls;
}

QJsonObject ruleObject(const AlertRule& rule)
{
    QJsonObject object{{"page", rule.page}, {"figure", rule.figure}, {"when", kindName(rule.when)}};
    if (takesValue(rule.when))
        object.insert("value", rule.value);
    if (rule.hours)
        object.insert("hours", rule.hours->text());
    return object;
}

// The rule's identity while the program runs: its own text.
QString ruleKey(const AlertRule& rule)
{
    return QString::fromUtf8(QJsonDocument(ruleObject(rule)).toJson(QJsonDocument::Compact));
}

RuleEntry readEntry(const QJsonValue& element)
{
    RuleEntry entry;
    const QJsonObject object = element.toObject();
    entry.written = QString::fromUtf8(QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact))
                        .mid(1)
                        .chopped(1)
                        .left(MaxWrittenLength);
    if (!element.isObject()) {
        entry.problem = QStringLiteral("不是一条条件");
        return entry;
    }
    AlertRule rule;
    rule.page = object.value("page").toString().trimmed();
    rule.figure = object.value("figure").toString().trimmed();
    const std::optional<RuleKind> kind = kindNamed(object.value("when").toString());
    const QJsonValue value = object.value("value");
    const QJsonValue hours = object.value("hours");
    if (rule.page.isEmpty() || rule.page.size() > MaxPageLength)
        entry.problem = QStringLiteral("没有写明页面（page）");
    else if (rule.figure.isEmpty() || rule.figure.size() > MaxFigureLength)
        entry.problem = QStringLiteral("没有写明数字（figure）");
    else if (!kind)
        entry.problem = QStringLiteral("条件（when）不是 above、below、rises、falls、changesBy、still 之一");
    else if (takesValue(*kind) && (!value.isDouble() || !std::isfinite(value.toDouble())))
        entry.problem = QStringLiteral("数值（value）不是数");
    else if ((*kind == RuleKind::ChangesBy || *kind == RuleKind::Still) && value.toDouble() <= 0)
        entry.problem = QStringLiteral("数值（value）应大于 0");
    else if (!hours.isUndefined() && !readHours(hours.toString()))
        entry.problem = QStringLiteral("时段（hours）不是 HH:mm-HH:mm");
    if (!entry.problem.isEmpty())
        return entry;
    rule.when = *kind;
    rule.value = takesValue(*kind) ? value.toDouble() : 0;
    if (!hours.isUndefined())
        rule.hours = readHours(hours.toString());
    entry.rule = rule;
    return entry;
}

// The elements of alerts/rules, none for an empty text.
QJsonArray elementsOf(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        throw Error(QStringLiteral("设置文件里的提醒条件（alerts/rules）不是 JSON 数组，请先改正或删去它。"));
    return document.array();
}

QString shownValue(double value, const QString& unit)
{
    return formatFigure(value, unit, impliedDecimals(value, unit));
}

QString percent(double value)
{
    return shownValue(value, QStringLiteral("%"));
}

} // namespace

bool operator==(const AlertRule& a, const AlertRule& b)
{
    return ruleKey(a) == ruleKey(b);
}

bool RuleHours::contains(const QTime& time) const
{
    return from <= to ? time >= from && time < to : time >= from || time < to;
}

QDateTime RuleHours::startOf(const QDateTime& moment) const
{
    const QDate day = moment.time() >= from ? moment.date() : moment.date().addDays(-1);
    return QDateTime(day, from);
}

QString RuleHours::text() const
{
    return from.toString(HoursForm) + QLatin1Char('-') + to.toString(HoursForm);
}

std::optional<RuleHours> readHours(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2}:\\d{2})\\s*-\\s*(\\d{1,2}:\\d{2})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QTime from = QTime::fromString(match.captured(1).rightJustified(5, u'0'), HoursForm);
    const QTime to = QTime::fromString(match.captured(2).rightJustified(5, u'0'), HoursForm);
    if (!from.isValid() || !to.isValid() || from == to)
        return std::nullopt;
    return RuleHours{from, to};
}

QList<RuleEntry> readRules(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        RuleEntry whole;
        whole.problem = QStringLiteral("alerts/rules 不是 JSON 数组，其中的条件都没有生效");
        whole.written = text.left(MaxWrittenLength);
        return {whole};
    }
    QList<RuleEntry> entries;
    const QJsonArray elements = document.array();
    for (qsizetype i = 0; i < elements.size() && i < MaxRules; ++i)
        entries.append(readEntry(elements[i]));
    return entries;
}

QString withRuleAdded(const QString& text, const AlertRule& rule)
{
    QJsonArray elements = elementsOf(text);
    elements.append(ruleObject(rule));
    return QString::fromUtf8(QJsonDocument(elements).toJson(QJsonDocument::Compact));
}

QString withoutEntry(const QString& text, qsizetype index)
{
    QJsonArray elements = elementsOf(text);
    if (index >= 0 && index < elements.size())
        elements.removeAt(index);
    return QString::fromUtf8(QJsonDocument(elements).toJson(QJsonDocument::Compact));
}

QList<AlertRule> rulesOfPage(const QList<RuleEntry>& entries, const QString& page)
{
    QList<AlertRule> rules;
    for (const RuleEntry& entry : entries) {
        if (entry.rule && entry.rule->page == page.trimmed())
            rules.append(*entry.rule);
    }
    return rules;
}

QString ruleKindCaption(RuleKind kind)
{
    switch (kind) {
    case RuleKind::Above:
        return QStringLiteral("高于");
    case RuleKind::Below:
        return QStringLiteral("低于");
    case RuleKind::Rises:
        return QStringLiteral("上升");
    case RuleKind::Falls:
        return QStringLiteral("下降");
    case RuleKind::ChangesBy:
        return QStringLiteral("变化超过");
    case RuleKind::Still:
        return QStringLiteral("超过 N 分钟没有变化");
    }
    return QString();
}

QString ruleCaption(const AlertRule& rule, const QString& unit)
{
    QString caption;
    switch (rule.when) {
    case RuleKind::Above:
    case RuleKind::Below:
        caption = ruleKindCaption(rule.when) + QLatin1Char(' ') + shownValue(rule.value, unit);
        break;
    case RuleKind::Rises:
    case RuleKind::Falls:
        caption = ruleKindCaption(rule.when);
        break;
    case RuleKind::ChangesBy:
        caption = ruleKindCaption(rule.when) + QLatin1Char(' ') + percent(rule.value);
        break;
    case RuleKind::Still:
        caption = QStringLiteral("超过 %1 分钟没有变化").arg(shownValue(rule.value, QString()));
        break;
    }
    if (rule.hours)
        caption += QStringLiteral("（%1）").arg(rule.hours->text());
    return caption;
}

QStringList ConditionJudge::reasons(const QList<AlertRule>& rules, const QList<Figure>& figures,
                                    const QDateTime& now)
{
    QHash<QString, Seen> seenNow;
    QHash<QString, const Figure*> shown;
    for (const Figure& figure : figures) {
        if (!shown.contains(figure.label))
            shown.insert(figure.label, &figure);
    }
    QStringList reasons;
    for (const AlertRule& rule : rules) {
        const auto found = shown.constFind(rule.figure);
        if (found == shown.constEnd())
            continue;
        const Figure& figure = **found;
        const std::optional<Seen> before =
            m_seen.contains(rule.figure) ? std::optional<Seen>(m_seen.value(rule.figure)) : std::nullopt;
        const bool moved = before && before->value != figure.value;
        const QString key = ruleKey(rule);
        const bool inHours = !rule.hours || rule.hours->contains(now.time());
        Figure earlier = figure;
        earlier.value = before ? before->value : figure.value;
        earlier.decimals = shownDecimals(figure);
        // Written as the page writes the figure now: "（此前 12.3万元）".
        const QString previous =
            before ? QStringLiteral("（此前 %1）").arg(formatFigure(earlier)) : QString();
        const QString current = labelledFigure(figure);
        // A condition that holds once until it re-arms: fired when it first holds within its hours.
        const auto once = [&](bool holds, const QString& reason) {
            if (!holds) {
                m_fired.removeAll(key);
                return;
            }
            if (inHours && !m_fired.contains(key)) {
                m_fired.append(key);
                reasons.append(reason);
            }
        };
        switch (rule.when) {
        case RuleKind::Above:
            once(figure.value > rule.value,
                 current + QStringLiteral(" 高于 ") + shownValue(rule.value, figure.unit));
            break;
        case RuleKind::Below:
            once(figure.value < rule.value,
                 current + QStringLiteral(" 低于 ") + shownValue(rule.value, figure.unit));
            break;
        case RuleKind::Rises:
            if (inHours && moved && figure.value > before->value)
                reasons.append(current + QStringLiteral(" 上升") + previous);
            break;
        case RuleKind::Falls:
            if (inHours && moved && figure.value < before->value)
                reasons.append(current + QStringLiteral(" 下降") + previous);
            break;
        case RuleKind::ChangesBy:
            if (inHours && moved &&
                (before->value == 0 || std::abs(figure.value - before->value) * 100 > rule.value * std::abs(before->value)))
                reasons.append(current + QStringLiteral(" 变化超过 ") + percent(rule.value) + previous);
            break;
        case RuleKind::Still: {
            QDateTime since = before && !moved ? before->movedAt : now;
            if (rule.hours && inHours)
                since = std::max(since, rule.hours->startOf(now));
            once(!moved && since.secsTo(now) >= std::llround(rule.value * 60),
                 figure.label + QStringLiteral(" 已 %1 分钟没有变化").arg(shownValue(rule.value, QString())));
            break;
        }
        }
        seenNow.insert(rule.figure, Seen{figure.value, moved || !before ? now : before->movedAt});
    }
    for (auto it = seenNow.cbegin(); it != seenNow.cend(); ++it)
        m_seen.insert(it.key(), it.value());
    return reasons;
}

CaptureVerdict judgeCapture(bool trackedFound, bool changed, bool alertOnlyOnChange, bool hasRules,
                            const QStringList& reasons)
{
    if (!trackedFound)
        return {true, hasRules ? noTrackedFiguresReason() : QString()};
    if (hasRules)
        return {!reasons.isEmpty(), reasons.join(QStringLiteral("；"))};
    return {!alertOnlyOnChange || changed, QString()};
}

QString noTrackedFiguresReason()
{
    return QStringLiteral("网页上没有所跟踪的数字");
}

} // namespace korvane
