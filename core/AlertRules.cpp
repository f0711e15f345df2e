/*
 * Reads the user's alert conditions from the alerts/rules JSON text, checks each element against
 * the value limits of its kind, and edits that text element by element so that untouched elements
 * stay as written. ConditionJudge judges each capture's figures against a page's rules. It keeps
 * each label's last value and move time in m_seen, and the rule texts that fired and wait to
 * re-arm in m_fired, keyed by each rule's compact JSON. Kinds that compare with earlier days read
 * samples through the EarlierCaptures callback, cached per label for the day. recall runs before
 * the first reasons call so that stalls and fired conditions carry over a restart; firingOf finds
 * a rule in a stored reason by rebuilding the same condition words that reasons wrote.
 */
#include "core/AlertRules.h"

#include "core/FigureFormat.h"
#include "core/Handlers.h"
#include "core/PageAddress.h"
#include "core/WrittenJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// What the rules may hold, written by hand or not: far more than anyone sets.
constexpr int MaxRules = 1000;
// A page or figure longer than its limit makes the element a problem; the written text shown
// beside any entry is cut to MaxWrittenLength.
constexpr int MaxPageLength = 2048;
constexpr int MaxFigureLength = 200;
constexpr int MaxWrittenLength = 300;

// An amount: no figure is read with more digits than a double holds exactly.
constexpr RuleValueTraits Amount{QLatin1StringView("value"),
                                 u"金额",
                                 u"",
                                 -1e15,
                                 true,
                                 1e15,
                                 false,
                                 false,
                                 u"可以是绝对值不超过 1000 万亿的任何数",
                                 -1e12,
                                 1e12,
                                 2,
                                 0};
// Strictly above 0 (leastIncluded is false) up to 1e6, fractions allowed: 0 is refused and 0.01 is
// accepted, which is also the form's lowest.
constexpr RuleValueTraits ChangePercent{
    QLatin1StringView("value"), u"百分比", u"%", 0, false, 1e6, false, false,
    u"应大于 0，最多 1000000",  0.01,      1e6,  2, 10};
// A year of minutes: a stall longer than that is no stall a user waits for.
constexpr RuleValueTraits StillMinutes{
    QLatin1StringView("value"),       u"分钟数", u"分钟", 0, false, 525600, false, false,
    u"应大于 0，最多 525600，即一年", 1,         525600,  0, 60};
// Behind by more than all of it is a loss; ahead by ten times is as far as anyone asks.
constexpr RuleValueTraits PacePercent{QLatin1StringView("value"),
                                      u"百分比",
                                      u"%",
                                      -100,
                                      true,
                                      1000,
                                      false,
                                      true,
                                      u"应在 -100 到 1000 之间且不为 0，负数为落后，正数为领先",
                                      -100,
                                      1000,
                                      0,
                                      -30};
// Records are kept over a year at most: the history read for them stays within a year.
constexpr RuleValueTraits RecordDays{QLatin1StringView("days"),   u"天数", u"天", 1, true, 365, true, false,
                                     u"应是 1 到 365 之间的整数", 1,       365,   0, 30};

// The order here is the order ruleKinds and kindCaptions give. ruleKindTraits dereferences its
// search by kind, so every RuleKind needs a row. Only the last five rows set readsEarlierDays.
const RuleKindTraits RuleKindTable[] = {
    {RuleKind::Above, QLatin1StringView("above"), u"高于", Amount, false},
    {RuleKind::Below, QLatin1StringView("below"), u"低于", Amount, false},
    {RuleKind::Rises, QLatin1StringView("rises"), u"上升", std::nullopt, false},
    {RuleKind::Falls, QLatin1StringView("falls"), u"下降", std::nullopt, false},
    {RuleKind::ChangesBy, QLatin1StringView("changesBy"), u"变化超过", ChangePercent, false},
    {RuleKind::Still, QLatin1StringView("still"), u"超过 N 分钟没有变化", StillMinutes, false},
    {RuleKind::VsYesterday, QLatin1StringView("vsYesterday"), u"比昨天同一时间", PacePercent, true},
    {RuleKind::VsWeek, QLatin1StringView("vsWeek"), u"比近7天同一时间平均", PacePercent, true},
    {RuleKind::NewHigh, QLatin1StringView("newHigh"), u"创新高", RecordDays, true},
    {RuleKind::NewLow, QLatin1StringView("newLow"), u"创新低", RecordDays, true},
    {RuleKind::PassesYesterday, QLatin1StringView("passesYesterday"), u"已超过昨天全天", std::nullopt, true},
};

// Used both to read and to write hours, so text() always gives back a form that readHours accepts.
const QString HoursForm = QStringLiteral("HH:mm");
// These marks are written into reasons and matched again by reasonGoesOnAs, so changing one stops
// older stored reasons from matching their rules.
const QString BeforeMark = QStringLiteral("（此前 ");
const QString RecordHighMark = QStringLiteral("，此前最高 ");
const QString RecordLowMark = QStringLiteral("，此前最低 ");

QStringList kindCaptions()
{
    QStringList captions;
    for (const RuleKindTraits& known : RuleKindTable)
        captions.append(known.caption.toString());
    return captions;
}

// Exact, case-sensitive match against the table's names; nullopt when none matches.
std::optional<RuleKind> kindNamed(const QString& name)
{
    for (const RuleKindTraits& known : RuleKindTable) {
        if (name == known.name)
            return known.kind;
    }
    return std::nullopt;
}

// The value goes under its kind's own key ("value" or "days") and only for kinds that take one;
// hours only when set. QJsonObject keeps keys sorted, so the compact text does not depend on
// insertion order.
QJsonObject ruleObject(const AlertRule& rule)
{
    QJsonObject object{{QLatin1String("page"), rule.page},
                       {QLatin1String("figure"), rule.figure},
                       {QLatin1String("when"), QString(ruleKindTraits(rule.when).name)}};
    if (const auto& value = ruleKindTraits(rule.when).value)
        object.insert(value->key, rule.value);
    if (rule.hours)
        object.insert(QLatin1String("hours"), rule.hours->text());
    return object;
}

// The rule's identity while the program runs: its own text.
QString ruleKey(const AlertRule& rule)
{
    // Rules with the same fields give the same key; operator== and m_fired both rely on it.
    return QString::fromUtf8(QJsonDocument(ruleObject(rule)).toJson(QJsonDocument::Compact));
}

// The problem of a rule's value, empty when it is one the rule can use.
QString valueProblem(RuleKind kind, const QJsonValue& value)
{
    const RuleKindTraits& traits = ruleKindTraits(kind);
    if (!traits.value)
        return QString();
    const RuleValueTraits& allowed = *traits.value;
    const QString named = QStringLiteral("“%1”的%2").arg(traits.caption, allowed.name);
    // A missing field reads as undefined and fails isDouble, so it gets the same message as text
    // in place of a number.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return QStringLiteral("%1没有写或不是数字：%2").arg(named, allowed.bounds);
    const double number = value.toDouble();
    // Example with PacePercent: -100 passes because the least is included, 0 is refused by
    // nonzero, 1000.5 exceeds most. With RecordDays, 30.5 is refused because whole is set.
    const bool within = (allowed.leastIncluded ? number >= allowed.least : number > allowed.least) &&
                        number <= allowed.most && (!allowed.whole || number == std::floor(number)) &&
                        (!allowed.nonzero || number != 0);
    return within ? QString() : QStringLiteral("%1超出范围：%2").arg(named, allowed.bounds);
}

// Checks run in a fixed order and the first failure is the only problem reported; a rule is set
// only when none fails.
RuleEntry readEntry(const QJsonValue& element, const QString& written)
{
    RuleEntry entry;
    const QJsonObject object = element.toObject();
    // Kept for valid entries too, so every entry carries the text it came from.
    entry.written = written.left(MaxWrittenLength);
    if (!element.isObject()) {
        entry.problem = QStringLiteral("不是一条条件：每条条件应写明网页地址、数字名称和条件种类");
        return entry;
    }
    AlertRule rule;
    rule.page = object.value(QLatin1String("page")).toString().trimmed();
    rule.figure = object.value(QLatin1String("figure")).toString().trimmed();
    const std::optional<RuleKind> kind = kindNamed(object.value(QLatin1String("when")).toString());
    // With an unknown kind no value is read, and the kind problem is the one reported.
    const auto& valueTraits = kind ? ruleKindTraits(*kind).value : std::nullopt;
    const QJsonValue value = valueTraits ? object.value(valueTraits->key) : QJsonValue();
    // Undefined means the field is absent. A present non-string value turns into text that
    // readHours does not match, so "hours": 8 is refused.
    const QJsonValue hours = object.value(QLatin1String("hours"));
    if (rule.page.isEmpty())
        entry.problem = QStringLiteral("没有写网页地址（条件对哪个网页有效）");
    else if (rule.page.size() > MaxPageLength)
        entry.problem = QStringLiteral("网页地址太长，最多 %1 个字符").arg(MaxPageLength);
    else if (rule.figure.isEmpty())
        entry.problem = QStringLiteral("没有写数字名称（网页上数字前的字，如 今日收入）");
    else if (rule.figure.size() > MaxFigureLength)
        entry.problem = QStringLiteral("数字名称太长，最多 %1 个字符").arg(MaxFigureLength);
    else if (!kind)
        entry.problem = QStringLiteral("条件种类没有写或写得不对，只能是：") + kindCaptions().join(u'、');
    else if (const QString problem = valueProblem(*kind, value); !problem.isEmpty())
        entry.problem = problem;
    else if (!hours.isUndefined() && !readHours(hours.toString()))
        entry.problem = QStringLiteral("时段写得不对，应写作“开始-结束”，如 08:00-23:00");
    if (!entry.problem.isEmpty())
        return entry;
    rule.when = *kind;
    // Kinds without a value store 0, which ruleObject never writes back.
    rule.value = kindTakesValue(*kind) ? value.toDouble() : 0;
    if (!hours.isUndefined())
        rule.hours = readHours(hours.toString());
    entry.rule = rule;
    return entry;
}

// The words the user knows a rule's field by.
QString fieldName(const QString& key)
{
    // Unknown keys give an empty name, which jsonProblem takes as no field to blame.
    static const QHash<QString, QString> names{{QStringLiteral("page"), QStringLiteral("网页地址")},
                                               {QStringLiteral("figure"), QStringLiteral("数字名称")},
                                               {QStringLiteral("when"), QStringLiteral("条件种类")},
                                               {QStringLiteral("value"), QStringLiteral("数值")},
                                               {QStringLiteral("days"), QStringLiteral("天数")},
                                               {QStringLiteral("hours"), QStringLiteral("时段")}};
    return names.value(key);
}

// Why an element that is no JSON is none, naming the field whose value holds the fault where there is one.
QString jsonProblem(const QString& element, int offset)
{
    // Matches the last "key": whose value was being read when parsing stopped. Example: for
    // {"page": "x", "value": abc the text before the fault ends in "value": , so the message names
    // 数值.
    static const QRegularExpression lastKey(QStringLiteral("\"([^\"]{1,40})\"\\s*:\\s*[^,{}\\[\\]\"]*$"));
    const QRegularExpressionMatch key = lastKey.match(element.left(offset));
    if (const QString field = key.hasMatch() ? fieldName(key.captured(1)) : QString(); !field.isEmpty())
        return QStringLiteral("%1写得不对：文字要加双引号，数值只写数字").arg(field);
    // offset counts from 0; the user is shown a 1-based character position.
    return QStringLiteral("写法有误，读不出这一条（第 %1 个字符处）").arg(offset + 1);
}

RuleEntry readWrittenElement(const QString& element)
{
    QJsonParseError error{};
    // Parsed inside an array of its own: a bare number or string is an element too.
    const QJsonDocument document = QJsonDocument::fromJson('[' + element.toUtf8() + ']', &error);
    // Requiring exactly one array element refuses text such as 1, 2 that would parse as two
    // values.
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
    // An empty or blank text has no elements, so adding to it starts a new array.
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<QStringList> elements = writtenArrayElements(text);
    if (!elements)
        throw Error(QStringLiteral("设置文件里的提醒条件（alerts/rules）不是 JSON 数组，请先改正或删去它。"));
    return *elements;
}

// The decimals are implied from the value and its unit, not from any figure.
QString shownValue(double value, const QString& unit)
{
    return formatFigure(value, unit, impliedDecimals(value, unit));
}

QString percent(double value)
{
    return shownValue(value, QStringLiteral("%"));
}

// Behind or ahead: "低", "高".
QString direction(double change)
{
    // Zero counts as 高.
    return change < 0 ? QStringLiteral("低") : QStringLiteral("高");
}

// "低 30%": how far behind or ahead a pace is, or a pace condition asks.
QString paceWords(double change)
{
    // Only the size is passed to percent; the sign is carried by the word from direction.
    return direction(change) + u' ' + percent(std::abs(change));
}

// A value the figure had, written as the page writes the figure now.
QString writtenLike(const Figure& figure, double value)
{
    // Copied so the label and unit stay, with only the value swapped and the decimals the page
    // uses now.
    Figure earlier = figure;
    earlier.value = value;
    earlier.decimals = shownDecimals(figure);
    return formatFigure(earlier);
}

// The words of a reason that tell which condition fired, after the figure as it stands: " 高于 ¥50",
// " 上升", " 已 60 分钟没有变化". A reason of rises, falls or changesBy goes on with the value before.
QString conditionWords(const AlertRule& rule, const QString& unit)
{
    // reasons builds its text from these words and firingOf looks for the same words, so a change
    // here changes both sides. The pace and record forms leave a parenthesis open for what
    // againstEarlierDays adds after them.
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
    case RuleKind::VsYesterday:
    case RuleKind::VsWeek:
        return QStringLiteral("，%1（").arg(ruleKindCaption(rule.when));
    case RuleKind::NewHigh:
    case RuleKind::NewLow:
        return QStringLiteral(" %1（近 %2 天").arg(ruleKindCaption(rule.when)).arg(int(rule.value));
    case RuleKind::PassesYesterday:
        return u' ' + ruleKindCaption(rule.when);
    }
    // Reached only for a value outside the enum.
    return QString();
}

// The days before today a rule compares with.
int daysCompared(const AlertRule& rule)
{
    // This is the number of days earlierDays loads for a label; kinds that read no earlier days
    // need 0.
    switch (rule.when) {
    case RuleKind::VsYesterday:
    case RuleKind::PassesYesterday:
        return 1;
    case RuleKind::VsWeek:
        return WeekAverageDays;
    case RuleKind::NewHigh:
    case RuleKind::NewLow:
        // Clamped to RecordDays' range, so the span asked of the history stays bounded even for an
        // out-of-range value.
        return std::clamp(int(rule.value), int(RecordDays.least), int(RecordDays.most));
    default:
        return 0;
    }
}

// How a capture stands against earlier days for a rule: whether the rule holds, and the reason it gives.
struct Comparison
{
    // Whether the condition is met now; once decides whether that fires.
    bool holds = false;
    QString reason;
};

// nullopt when there is no earlier day to compare with: the rule then stays as it was.
std::optional<Comparison> againstEarlierDays(const AlertRule& rule, const Figure& figure,
                                             const QList<FigureSample>& earlier, const QDateTime& now)
{
    // The opening matches what conditionWords gives the other kinds, so firingOf can find these
    // reasons the same way.
    const QString opening = labelledFigure(figure) + conditionWords(rule, figure.unit);
    switch (rule.when) {
    case RuleKind::VsYesterday:
    case RuleKind::VsWeek: {
        const std::optional<double> then = rule.when == RuleKind::VsYesterday
                                               ? valueAtTimeOfDay(earlier, now.date().addDays(-1), now.time())
                                               : weekAverageAt(earlier, now);
        // A figure that stood at zero then gives no share to be behind or ahead by.
        if (!then || *then == 0)
            return std::nullopt;
        // A share of the earlier value's size. Example: then 1800, now 1210 gives
        // (1210-1800)*100/1800 = -32.78, shown as "低 33%".
        const double change = (figure.value - *then) * 100 / std::abs(*then);
        // A negative threshold asks for being behind, a positive one for being ahead; validation
        // rules out 0. The test uses the unrounded change: -32.78 < -30 holds.
        return Comparison{rule.value < 0 ? change < rule.value : change > rule.value,
                          opening + writtenLike(figure, *then) + QStringLiteral("）") +
                              paceWords(std::round(change))};
    }
    case RuleKind::NewHigh:
    case RuleKind::NewLow: {
        const bool high = rule.when == RuleKind::NewHigh;
        const int days = daysCompared(rule);
        const std::optional<double> record =
            high ? highestOfDaysBefore(earlier, now, days) : lowestOfDaysBefore(earlier, now, days);
        if (!record)
            return std::nullopt;
        // Only a value strictly past the record holds; equalling it does not.
        return Comparison{high ? figure.value > *record : figure.value < *record,
                          opening + (high ? RecordHighMark : RecordLowMark) + writtenLike(figure, *record) +
                              QStringLiteral("）")};
    }
    case RuleKind::PassesYesterday: {
        const std::optional<double> final = finalValueOf(earlier, now.date().addDays(-1));
        if (!final)
            return std::nullopt;
        // Holds only when the figure is strictly above yesterday's final value.
        return Comparison{figure.value > *final, opening + QStringLiteral("（") +
                                                     writtenLike(figure, *final) + QStringLiteral("）")};
    }
    default:
        return std::nullopt;
    }
}

// Whether what a reason says after a condition's words is what rule's reason goes on with.
bool reasonGoesOnAs(QStringView rest, const AlertRule& rule)
{
    switch (rule.when) {
    case RuleKind::VsYesterday:
    case RuleKind::VsWeek: {
        // "¥1,210.00）低 33%": behind or ahead, as the rule asks, by at least its share.
        static const QRegularExpression pace(QStringLiteral("^[^）]*）([低高]) ([\\d,]+)%$"));
        const QRegularExpressionMatch match = pace.match(rest);
        // Example: a rule at -30 matches "低 33%" because 33 >= 30, but not "高 33%", and not at all
        // for a rule at -40.
        return match.hasMatch() && match.captured(1) == direction(rule.value) &&
               QString(match.captured(2)).remove(u',').toDouble() >= std::round(std::abs(rule.value));
    }
    case RuleKind::NewHigh:
        return rest.startsWith(RecordHighMark);
    case RuleKind::NewLow:
        return rest.startsWith(RecordLowMark);
    case RuleKind::PassesYesterday:
        return rest.startsWith(u'（');
    default:
        // Above, Below and Still reasons end after the condition's words; Rises, Falls and
        // ChangesBy go on with the earlier value.
        return rest.isEmpty() || rest.startsWith(BeforeMark);
    }
}

// judgeCapture joins reasons with it and firingOf splits them on it.
const QString ReasonSeparator = QStringLiteral("；");

} // namespace

const RuleKindTraits& ruleKindTraits(RuleKind kind)
{
    // Requires a table row for kind; there is no end check.
    return *std::find_if(std::cbegin(RuleKindTable), std::cend(RuleKindTable),
                         [kind](const RuleKindTraits& traits) { return traits.kind == kind; });
}

QList<RuleKind> ruleKinds()
{
    QList<RuleKind> kinds;
    for (const RuleKindTraits& traits : RuleKindTable)
        kinds.append(traits.kind);
    return kinds;
}

bool kindTakesValue(RuleKind kind)
{
    return ruleKindTraits(kind).value.has_value();
}

bool kindReadsEarlierDays(RuleKind kind)
{
    return ruleKindTraits(kind).readsEarlierDays;
}

// Compares the serialized text, so a value that a kind does not serialize plays no part: two Rises
// rules that differ only in value are equal.
bool operator==(const AlertRule& a, const AlertRule& b)
{
    return ruleKey(a) == ruleKey(b);
}

bool RuleHours::contains(const QTime& time) const
{
    // Half-open. Example 22:00-06:00: 23:00 and 05:59 are inside, 06:00 is not. Equal ends contain
    // nothing, and readHours never makes them.
    return from <= to ? time >= from && time < to : time >= from || time < to;
}

QDateTime RuleHours::startOf(const QDateTime& moment) const
{
    // Example 22:00-06:00 at 03:00: the stretch began at 22:00 the day before; for 08:00-23:00 at
    // 10:00 it began at 08:00 today.
    const QDate day = moment.time() >= from ? moment.date() : moment.date().addDays(-1);
    return QDateTime(day, from);
}

QDateTime RuleHours::endOf(const QDateTime& moment) const
{
    const QDate start = startOf(moment).date();
    // A stretch that runs past midnight ends on the day after it starts: 22:00 yesterday gives
    // 06:00 today.
    return QDateTime(to > from ? start : start.addDays(1), to);
}

QString RuleHours::text() const
{
    return from.toString(HoursForm) + QLatin1Char('-') + to.toString(HoursForm);
}

std::optional<RuleHours> readHours(const QString& text)
{
    // Accepts one-digit hours and spaces around the times and the dash.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2}:\\d{2})\\s*-\\s*(\\d{1,2}:\\d{2})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Pads "8:00" to "08:00" so that it fits HH:mm.
    const QTime from = QTime::fromString(match.captured(1).rightJustified(5, u'0'), HoursForm);
    const QTime to = QTime::fromString(match.captured(2).rightJustified(5, u'0'), HoursForm);
    // Times that do not exist, such as 25:00, and equal ends are refused.
    if (!from.isValid() || !to.isValid() || from == to)
        return std::nullopt;
    return RuleHours{from, to};
}

QList<RuleEntry> readRules(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<QStringList> elements = writtenArrayElements(text);
    // The whole text becomes one entry, so no rule from it applies.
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
        // Each element gives exactly one entry, including those past the limit, so an entry's
        // index is its element's index, which withoutEntry relies on.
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
    // The new rule is appended as compact JSON; the other elements pass through as their written
    // text.
    return writtenArray(editableElements(text)
                        << QString::fromUtf8(QJsonDocument(ruleObject(rule)).toJson(QJsonDocument::Compact)));
}

QString withoutEntry(const QString& text, qsizetype index)
{
    QStringList elements = editableElements(text);
    // An index out of range removes nothing.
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
    return ruleKindTraits(kind).caption.toString();
}

// Unlike conditionWords, pace kinds show their own threshold through paceWords, and set hours are
// added at the end.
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
    case RuleKind::VsYesterday:
    case RuleKind::VsWeek:
        caption = ruleKindCaption(rule.when) + QLatin1Char(' ') + paceWords(rule.value);
        break;
    case RuleKind::NewHigh:
    case RuleKind::NewLow:
        caption = QStringLiteral("%1（近 %2 天）").arg(ruleKindCaption(rule.when)).arg(int(rule.value));
        break;
    case RuleKind::PassesYesterday:
        caption = ruleKindCaption(rule.when);
        break;
    }
    if (rule.hours)
        caption += QStringLiteral("（%1）").arg(rule.hours->text());
    return caption;
}

QStringList ConditionJudge::reasons(const QList<AlertRule>& rules, const QList<Figure>& figures,
                                    const QDateTime& now)
{
    // Collected apart and merged after the loop, so every rule on the same figure sees the same
    // previous value. Writing m_seen inside the loop would make a second rule on that figure see
    // no move.
    QHash<QString, Seen> seenNow;
    QHash<QString, const Figure*> shown;
    for (const Figure& figure : figures) {
        // When labels repeat, the first figure with that label is the one judged.
        if (!shown.contains(figure.label))
            shown.insert(figure.label, &figure);
    }
    QStringList reasons;
    for (const AlertRule& rule : rules) {
        const auto found = shown.constFind(rule.figure);
        // A figure missing from the capture leaves its m_seen entry and its fired state untouched.
        if (found == shown.constEnd())
            continue;
        const Figure& figure = **found;
        std::optional<Seen> before =
            m_seen.contains(rule.figure) ? std::optional<Seen>(m_seen.value(rule.figure)) : std::nullopt;
        // A move remembered after now: the clock went back. The stall counts from now.
        if (before && before->movedAt > now)
            before->movedAt = now;
        // The first sighting of a figure is never a move.
        const bool moved = before && before->value != figure.value;
        // A daily figure starting anew at midnight neither fell nor changed.
        const bool reset = before && isMidnightReset({before->at, before->value}, {now, figure.value});
        const QString key = ruleKey(rule);
        // Without hours, every time of day counts.
        const bool inHours = !rule.hours || rule.hours->contains(now.time());
        // Written as the page writes the figure now: "（此前 12.3万元）".
        const QString previous =
            before ? BeforeMark + writtenLike(figure, before->value) + QStringLiteral("）") : QString();
        const QString reason = (rule.when == RuleKind::Still ? figure.label : labelledFigure(figure)) +
                               conditionWords(rule, figure.unit);
        // A condition that holds once until it re-arms: fired when it first holds within its hours.
        const auto once = [&](bool holds, const QString& why) {
            // A condition is re-armed even outside its hours. One that holds outside them stays
            // unfired, and fires at the first capture within them if it still holds.
            if (!holds) {
                m_fired.removeAll(key);
                return;
            }
            if (inHours && !m_fired.contains(key)) {
                m_fired.append(key);
                reasons.append(why);
            }
        };
        switch (rule.when) {
        case RuleKind::Above:
            once(figure.value > rule.value, reason);
            break;
        case RuleKind::Below:
            once(figure.value < rule.value, reason);
            break;
        case RuleKind::Rises:
            // Rises, Falls and ChangesBy fire on every qualifying move and are never held in
            // m_fired.
            if (inHours && moved && figure.value > before->value)
                reasons.append(reason + previous);
            break;
        case RuleKind::Falls:
            if (inHours && moved && !reset && figure.value < before->value)
                reasons.append(reason + previous);
            break;
        case RuleKind::ChangesBy:
            // From 0, any move counts. Example with 10: from 200 to 225, 2500 > 2000 fires; to
            // 220, 2000 > 2000 does not, so exactly 10% is not enough.
            if (inHours && moved && !reset &&
                (before->value == 0 ||
                 std::abs(figure.value - before->value) * 100 > rule.value * std::abs(before->value)))
                reasons.append(reason + previous);
            break;
        case RuleKind::Still: {
            // An unmoved figure counts from its last move; a moved or first-seen one starts
            // counting now.
            QDateTime since = before && !moved ? before->movedAt : now;
            // Within hours, the stall counts from the stretch's start at the latest. Example:
            // hours 08:00-23:00 and still since 02:00, 60 minutes: at 08:30 only 30 minutes count;
            // at 09:00 it fires.
            if (rule.hours && inHours)
                since = std::max(since, rule.hours->startOf(now));
            // Minutes become rounded seconds: 1.5 gives 90.
            once(!moved && since.secsTo(now) >= std::llround(rule.value * 60), reason);
            break;
        }
        case RuleKind::VsYesterday:
        case RuleKind::VsWeek:
        case RuleKind::NewHigh:
        case RuleKind::NewLow:
        case RuleKind::PassesYesterday:
            // Without the callback these kinds never fire, and their fired state stays as it was.
            if (!m_earlier)
                break;
            if (const std::optional<Comparison> compared =
                    againstEarlierDays(rule, figure, earlierDays(rules, rule.figure, now), now))
                once(compared->holds, compared->reason);
            break;
        }
        // movedAt stays the old one unless the figure moved or is seen for the first time.
        seenNow.insert(rule.figure, Seen{figure.value, moved || !before ? now : before->movedAt, now});
    }
    for (auto it = seenNow.cbegin(); it != seenNow.cend(); ++it)
        m_seen.insert(it.key(), it.value());
    return reasons;
}

void ConditionJudge::recall(const QList<AlertRule>& rules, const Recollection& history)
{
    for (const AlertRule& rule : rules) {
        // Each label is asked of the history at most once, and not at all once a capture has shown
        // it.
        if (m_seen.contains(rule.figure) || m_asked.contains(rule.figure))
            continue;
        m_asked.insert(rule.figure);
        const std::optional<FigureRun> run = history(rule.figure);
        if (!run)
            continue;
        // Without a valid latest capture, the run's start stands in for when it was last seen.
        m_seen.insert(rule.figure,
                      Seen{run->figure.value, run->since, run->last.isValid() ? run->last : run->since});
        // What fired while the figure stood still has not re-armed since.
        for (const AlertRule& fired : rules) {
            // The per-move kinds are skipped because they are never held in m_fired.
            if (fired.figure != rule.figure || fired.when == RuleKind::Rises ||
                fired.when == RuleKind::Falls || fired.when == RuleKind::ChangesBy)
                continue;
            const bool told =
                std::any_of(run->alertReasons.cbegin(), run->alertReasons.cend(), [&](const QString& reason) {
                    // Counts as fired when any alert in the run names this rule, matched as
                    // firingOf matches.
                    return !firingOf(reason, fired, run->figure.unit).isEmpty();
                });
            if (told && !m_fired.contains(ruleKey(fired)))
                m_fired.append(ruleKey(fired));
        }
    }
}

const QList<FigureSample>& ConditionJudge::earlierDays(const QList<AlertRule>& rules, const QString& label,
                                                       const QDateTime& now)
{
    // The widest span any rule of the label asks for; 0 when none compares with earlier days.
    int days = 0;
    for (const AlertRule& rule : rules) {
        if (rule.figure == label)
            days = std::max(days, daysCompared(rule));
    }
    EarlierDays& kept = m_earlierDays[label];
    const QDate today = now.date();
    // Cached for the whole day unless a wider span is asked.
    if (kept.before == today && kept.days >= days)
        return kept.samples;
    // The days before today do not change through the day. On the next, only the day just ended is
    // asked; all of them again when more days are asked for, or the clock went back.
    const QDate firstDay = today.addDays(-days);
    // Example with 7 days, with yesterday's samples kept and today the next day: firstDay is 7
    // days back, so only the samples from yesterday's start to today's are asked and appended, and
    // the erase below drops those before firstDay.
    const bool follows =
        kept.days == days && kept.before.isValid() && kept.before < today && kept.before > firstDay;
    QList<FigureSample> samples = follows ? kept.samples : QList<FigureSample>();
    samples.append(m_earlier(label, (follows ? kept.before : firstDay).startOfDay(now.timeZone()),
                             today.startOfDay(now.timeZone())));
    samples.erase(samples.begin(),
                  std::find_if(samples.begin(), samples.end(),
                               [firstDay](const FigureSample& s) { return s.at.date() >= firstDay; }));
    // The pace reads the whole of the last week and yesterday; the records only each day's extremes.
    kept = {today, days, extremesBefore(samples, today.addDays(-WeekAverageDays))};
    return kept.samples;
}

QString firingOf(const QString& reason, const AlertRule& rule, const QString& unit)
{
    const QString words = conditionWords(rule, unit);
    // Reasons other than Still start with the label and a space; Still reasons are the label and
    // the words with nothing after.
    const QString label = rule.figure + u' ';
    for (const QString& part : reason.split(ReasonSeparator)) {
        if (rule.when == RuleKind::Still) {
            if (part == rule.figure + words)
                return part;
            continue;
        }
        // The words are searched for only after the label, so a label that holds them does not
        // match by itself.
        const qsizetype at = part.indexOf(words, label.size());
        if (!part.startsWith(label) || at < 0)
            continue;
        // Past the condition's words only what its reason adds may follow: " 高于 ¥50" is not " 高于 ¥500".
        if (reasonGoesOnAs(QStringView(part).mid(at + words.size()), rule))
            return part;
    }
    return QString();
}

CaptureVerdict judgeCapture(bool trackedFound, bool changed, bool alertOnlyOnChange, bool hasRules,
                            const QStringList& reasons)
{
    // A capture without its tracked figures always alerts; with rules set it carries the fixed
    // reason.
    if (!trackedFound)
        return {true, hasRules ? noTrackedFiguresReason() : QString()};
    // With rules, only a fired condition alerts, and the reasons are joined with ReasonSeparator.
    if (hasRules)
        return {!reasons.isEmpty(), reasons.join(ReasonSeparator)};
    // Without rules, every capture alerts unless alertOnlyOnChange is set, in which case only
    // changed ones alert.
    return {!alertOnlyOnChange || changed, QString()};
}

QString noTrackedFiguresReason()
{
    return QStringLiteral("网页上没有所跟踪的数字");
}

} // namespace korvane
