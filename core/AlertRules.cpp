#include "core/AlertRules.h"

#include "core/FigureFormat.h"
#include "core/Handlers.h"
#include "core/PageAddress.h"
#include "core/WrittenJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// What the rules may hold, written by hand or not: far more than anyone sets.
constexpr int MaxRules = 1000;
constexpr int MaxPageLength = 2048;
constexpr int MaxFigureLength = 200;
constexpr int MaxWrittenLength = 300;
// No figure is read with more digits than a double holds exactly.
constexpr double MaxThreshold = 1e15;
constexpr double MaxChangePercent = 1e6;
// A year of minutes: a stall longer than that is no stall a user waits for.
constexpr double MaxStillMinutes = 365.0 * 24 * 60;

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

QJsonObject ruleObject(const AlertRule& rule)
{
    QJsonObject object{{"page", rule.page}, {"figure", rule.figure}, {"when", kindName(rule.when)}};
    if (kindTakesValue(rule.when))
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

// What a rule's value stands for, and what it may be, for the user who wrote it by hand.
QString valueName(RuleKind kind)
{
    switch (kind) {
    case RuleKind::ChangesBy:
        return QStringLiteral("百分比");
    case RuleKind::Still:
        return QStringLiteral("分钟数");
    default:
        return QStringLiteral("金额");
    }
}

QString valueBounds(RuleKind kind)
{
    switch (kind) {
    case RuleKind::ChangesBy:
        return QStringLiteral("应大于 0，最多 1000000");
    case RuleKind::Still:
        return QStringLiteral("应大于 0，最多 525600，即一年");
    default:
        return QStringLiteral("可以是绝对值不超过 1000 万亿的任何数");
    }
}

// The problem of a rule's value, empty when it is one the rule can use.
QString valueProblem(RuleKind kind, const QJsonValue& value)
{
    if (!kindTakesValue(kind))
        return QString();
    const QString named = QStringLiteral("“%1”的%2").arg(ruleKindCaption(kind), valueName(kind));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return QStringLiteral("%1没有写或不是数字：%2").arg(named, valueBounds(kind));
    const double number = value.toDouble();
    const bool within = kind == RuleKind::ChangesBy ? number > 0 && number <= MaxChangePercent
                        : kind == RuleKind::Still   ? number > 0 && number <= MaxStillMinutes
                                                    : std::abs(number) <= MaxThreshold;
    return within ? QString() : QStringLiteral("%1超出范围：%2").arg(named, valueBounds(kind));
}

RuleEntry readEntry(const QJsonValue& element, const QString& written)
{
    RuleEntry entry;
    const QJsonObject object = element.toObject();
    entry.written = written.left(MaxWrittenLength);
    if (!element.isObject()) {
        entry.problem = QStringLiteral("不是一条条件：每条条件应写明网页地址、数字名称和条件种类");
        return entry;
    }
    AlertRule rule;
    rule.page = object.value("page").toString().trimmed();
    rule.figure = object.value("figure").toString().trimmed();
    const std::optional<RuleKind> kind = kindNamed(object.value("when").toString());
    const QJsonValue value = object.value("value");
    const QJsonValue hours = object.value("hours");
    if (rule.page.isEmpty())
        entry.problem = QStringLiteral("没有写网页地址（条件对哪个网页有效）");
    else if (rule.page.size() > MaxPageLength)
        entry.problem = QStringLiteral("网页地址太长，最多 %1 个字符").arg(MaxPageLength);
    else if (rule.figure.isEmpty())
        entry.problem = QStringLiteral("没有写数字名称（网页上数字前的字，如 今日收入）");
    else if (rule.figure.size() > MaxFigureLength)
        entry.problem = QStringLiteral("数字名称太长，最多 %1 个字符").arg(MaxFigureLength);
    else if (!kind)
        entry.problem = QStringLiteral(
            "条件种类没有写或写得不对，只能是：高于、低于、上升、下降、变化超过、超过 N 分钟没有变化");
    else if (const QString problem = valueProblem(*kind, value); !problem.isEmpty())
        entry.problem = problem;
    else if (!hours.isUndefined() && !readHours(hours.toString()))
        entry.problem = QStringLiteral("时段写得不对，应写作“开始-结束”，如 08:00-23:00");
    if (!entry.problem.isEmpty())
        return entry;
    rule.when = *kind;
    rule.value = kindTakesValue(*kind) ? value.toDouble() : 0;
    if (!hours.isUndefined())
        rule.hours = readHours(hours.toString());
    entry.rule = rule;
    return entry;
}

// The words the user knows a rule's field by.
QString fieldName(const QString& key)
{
    static const QHash<QString, QString> names{{QStringLiteral("page"), QStringLiteral("网页地址")},
                                               {QStringLiteral("figure"), QStringLiteral("数字名称")},
                                               {QStringLiteral("when"), QStringLiteral("条件种类")},
                                               {QStringLiteral("value"), QStringLiteral("数值")},
                                               {QStringLiteral("hours"), QStringLiteral("时段")}};
    return names.value(key);
}

// Why an element that is no JSON is none, naming the field whose value holds the fault where there is one.
QString jsonProblem(const QString& element, int offset)
{
    static const QRegularExpression lastKey(QStringLiteral("\"([^\"]{1,40})\"\\s*:\\s*[^,{}\\[\\]\"]*$"));
    const QRegularExpressionMatch key = lastKey.match(element.left(offset));
    if (const QString field = key.hasMatch() ? fieldName(key.captured(1)) : QString(); !field.isEmpty())
        return QStringLiteral("%1写得不对：文字要加双引号，数值只写数字").arg(field);
    return QStringLiteral("写法有误，读不出这一条（第 %1 个字符处）").arg(offset + 1);
}

RuleEntry readWrittenElement(const QString& element)
{
    QJsonParseError error{};
    // Parsed inside an array of its own: a bare number or string is an element too.
    const QJsonDocument document = QJsonDocument::fromJson('[' + element.toUtf8() + ']', &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1)
        return readEntry(document.array().first(), element);
    RuleEntry entry;
    // The offset counts UTF-8 bytes of the wrapped text.
    const int offset = int(QString::fromUtf8(element.toUtf8().left(std::max(0, error.offset - 1))).size());
    entry.problem = jsonProblem(element, offset);
    entry.written = element.left(MaxWrittenLength);
    return entry;
}

// The elements of alerts/rules as written, none for an empty text. Raises an Error when the text is no
// JSON array: what the user wrote is never overwritten.
QStringList editableElements(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<QStringList> elements = writtenArrayElements(text);
    if (!elements)
        throw Error(QStringLiteral("设置文件里的提醒条件（alerts/rules）不是 JSON 数组，请先改正或删去它。"));
    return *elements;
}

QString shownValue(double value, const QString& unit)
{
    return formatFigure(value, unit, impliedDecimals(value, unit));
}

QString percent(double value)
{
    return shownValue(value, QStringLiteral("%"));
}

// The words of a reason that tell which condition fired, after the figure as it stands: " 高于 ¥50",
// " 上升", " 已 60 分钟没有变化". A reason of rises, falls or changesBy goes on with the value before.
QString conditionWords(const AlertRule& rule, const QString& unit)
{
    switch (rule.when) {
    case RuleKind::Above:
    case RuleKind::Below:
        return u' ' + ruleKindCaption(rule.when) + u' ' + shownValue(rule.value, unit);
    case RuleKind::Rises:
    case RuleKind::Falls:
        return u' ' + ruleKindCaption(rule.when);
    case RuleKind::ChangesBy:
        return u' ' + ruleKindCaption(rule.when) + u' ' + percent(rule.value);
    case RuleKind::Still:
        return QStringLiteral(" 已 %1 分钟没有变化").arg(shownValue(rule.value, QString()));
    }
    return QString();
}

const QString ReasonSeparator = QStringLiteral("；");
const QString BeforeMark = QStringLiteral("（此前 ");

} // namespace

bool kindTakesValue(RuleKind kind)
{
    return kind != RuleKind::Rises && kind != RuleKind::Falls;
}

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

QDateTime RuleHours::endOf(const QDateTime& moment) const
{
    const QDate start = startOf(moment).date();
    return QDateTime(to > from ? start : start.addDays(1), to);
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
    const std::optional<QStringList> elements = writtenArrayElements(text);
    if (!elements) {
        RuleEntry whole;
        whole.problem =
            QStringLiteral("提醒条件整体的写法有误（应是方括号括起的一组条件），其中的条件都没有生效");
        whole.written = text.left(MaxWrittenLength);
        return {whole};
    }
    QList<RuleEntry> entries;
    entries.reserve(elements->size());
    for (qsizetype i = 0; i < elements->size(); ++i) {
        if (i < MaxRules) {
            entries.append(readWrittenElement(elements->at(i)));
            continue;
        }
        // Listed all the same: the user sees what is not applied, and why.
        RuleEntry beyond;
        beyond.problem = QStringLiteral("超过 %1 条的上限，没有生效").arg(MaxRules);
        beyond.written = elements->at(i).left(MaxWrittenLength);
        entries.append(beyond);
    }
    return entries;
}

QString withRuleAdded(const QString& text, const AlertRule& rule)
{
    return writtenArray(editableElements(text)
                        << QString::fromUtf8(QJsonDocument(ruleObject(rule)).toJson(QJsonDocument::Compact)));
}

QString withoutEntry(const QString& text, qsizetype index)
{
    QStringList elements = editableElements(text);
    if (index >= 0 && index < elements.size())
        elements.removeAt(index);
    return writtenArray(elements);
}

QList<AlertRule> rulesOfPage(const QList<RuleEntry>& entries, const QString& page)
{
    QList<AlertRule> rules;
    for (const RuleEntry& entry : entries) {
        // Rules written for the page's address with its login still apply to it.
        if (entry.rule && pageWithoutLogin(entry.rule->page) == pageWithoutLogin(page.trimmed()))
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
        std::optional<Seen> before =
            m_seen.contains(rule.figure) ? std::optional<Seen>(m_seen.value(rule.figure)) : std::nullopt;
        // A move remembered after now: the clock went back. The stall counts from now.
        if (before && before->movedAt > now)
            before->movedAt = now;
        const bool moved = before && before->value != figure.value;
        const QString key = ruleKey(rule);
        const bool inHours = !rule.hours || rule.hours->contains(now.time());
        Figure earlier = figure;
        earlier.value = before ? before->value : figure.value;
        earlier.decimals = shownDecimals(figure);
        // Written as the page writes the figure now: "（此前 12.3万元）".
        const QString previous =
            before ? BeforeMark + formatFigure(earlier) + QStringLiteral("）") : QString();
        const QString reason = (rule.when == RuleKind::Still ? figure.label : labelledFigure(figure)) +
                               conditionWords(rule, figure.unit);
        // A condition that holds once until it re-arms: fired when it first holds within its hours.
        const auto once = [&](bool holds) {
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
            once(figure.value > rule.value);
            break;
        case RuleKind::Below:
            once(figure.value < rule.value);
            break;
        case RuleKind::Rises:
            if (inHours && moved && figure.value > before->value)
                reasons.append(reason + previous);
            break;
        case RuleKind::Falls:
            if (inHours && moved && figure.value < before->value)
                reasons.append(reason + previous);
            break;
        case RuleKind::ChangesBy:
            if (inHours && moved &&
                (before->value == 0 || std::abs(figure.value - before->value) * 100 > rule.value * std::abs(before->value)))
                reasons.append(reason + previous);
            break;
        case RuleKind::Still: {
            QDateTime since = before && !moved ? before->movedAt : now;
            if (rule.hours && inHours)
                since = std::max(since, rule.hours->startOf(now));
            once(!moved && since.secsTo(now) >= std::llround(rule.value * 60));
            break;
        }
        }
        seenNow.insert(rule.figure, Seen{figure.value, moved || !before ? now : before->movedAt});
    }
    for (auto it = seenNow.cbegin(); it != seenNow.cend(); ++it)
        m_seen.insert(it.key(), it.value());
    return reasons;
}

void ConditionJudge::recall(const QList<AlertRule>& rules, const Recollection& history)
{
    for (const AlertRule& rule : rules) {
        if (m_seen.contains(rule.figure) || m_asked.contains(rule.figure))
            continue;
        m_asked.insert(rule.figure);
        const std::optional<FigureRun> run = history(rule.figure);
        if (!run)
            continue;
        m_seen.insert(rule.figure, Seen{run->figure.value, run->since});
        // What fired while the figure stood still has not re-armed since.
        for (const AlertRule& fired : rules) {
            if (fired.figure != rule.figure ||
                (fired.when != RuleKind::Above && fired.when != RuleKind::Below &&
                 fired.when != RuleKind::Still))
                continue;
            const bool told =
                std::any_of(run->alertReasons.cbegin(), run->alertReasons.cend(), [&](const QString& reason) {
                    return !firingOf(reason, fired, run->figure.unit).isEmpty();
                });
            if (told && !m_fired.contains(ruleKey(fired)))
                m_fired.append(ruleKey(fired));
        }
    }
}

QString firingOf(const QString& reason, const AlertRule& rule, const QString& unit)
{
    const QString words = conditionWords(rule, unit);
    const QString label = rule.figure + u' ';
    for (const QString& part : reason.split(ReasonSeparator)) {
        if (rule.when == RuleKind::Still) {
            if (part == rule.figure + words)
                return part;
            continue;
        }
        const qsizetype at = part.indexOf(words, label.size());
        if (!part.startsWith(label) || at < 0)
            continue;
        // Past the condition's words only the value before may follow: " 高于 ¥50" is not " 高于 ¥500".
        const QStringView rest = QStringView(part).mid(at + words.size());
        if (rest.isEmpty() || rest.startsWith(BeforeMark))
            return part;
    }
    return QString();
}

CaptureVerdict judgeCapture(bool trackedFound, bool changed, bool alertOnlyOnChange, bool hasRules,
                            const QStringList& reasons)
{
    if (!trackedFound)
        return {true, hasRules ? noTrackedFiguresReason() : QString()};
    if (hasRules)
        return {!reasons.isEmpty(), reasons.join(ReasonSeparator)};
    return {!alertOnlyOnChange || changed, QString()};
}

QString noTrackedFiguresReason()
{
    return QStringLiteral("网页上没有所跟踪的数字");
}

} // namespace korvane
