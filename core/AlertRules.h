#pragma once

#include "core/DayPace.h"
#include "core/Figure.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

namespace korvane {

// What a condition watches for in one figure of a page. The last five compare it with earlier days: with
// its value at the same time of day yesterday, or on average over the last 7 days; with its highest or
// lowest of the last days; with yesterday's final value.
enum class RuleKind {
    Above,
    Below,
    Rises,
    Falls,
    ChangesBy,
    Still,
    VsYesterday,
    VsWeek,
    NewHigh,
    NewLow,
    PassesYesterday
};

// What a kind's value is and may be.
struct RuleValueTraits
{
    // The field of alerts/rules it is written in.
    QLatin1StringView key;
    // What it stands for, for the user who writes it by hand: 金额, 百分比, 分钟数, 天数.
    QStringView name;
    // Its unit beside the form's box; empty for the figure's own, an amount's.
    QStringView unit;
    // The values a rule may hold: from least (itself only when leastIncluded) to most; whole numbers only
    // when whole; never 0 when nonzero.
    double least;
    bool leastIncluded;
    double most;
    bool whole;
    bool nonzero;
    // The same, for the user who writes it by hand.
    QStringView bounds;
    // What the form offers: its range, its digits and what it starts at.
    double formLeast;
    double formMost;
    int formDecimals;
    double formStart;
};

// What the program knows of a kind of condition, in one place.
struct RuleKindTraits
{
    RuleKind kind;
    // Its name in alerts/rules.
    QLatin1StringView name;
    // The words it is chosen by: "高于", "超过 N 分钟没有变化", "比昨天同一时间".
    QStringView caption;
    // None for rises, falls and passesYesterday.
    std::optional<RuleValueTraits> value;
    // It compares the figure with earlier days, and so says nothing until there is one.
    bool readsEarlierDays;
};
const RuleKindTraits& ruleKindTraits(RuleKind kind);
// Every kind, in the order the form offers them.
QList<RuleKind> ruleKinds();

bool kindTakesValue(RuleKind kind);
bool kindReadsEarlierDays(RuleKind kind);

// The hours of the day a condition holds, "08:00-23:00"; one whose end comes before its start runs past
// midnight.
struct RuleHours
{
    QTime from;
    QTime to;

    bool contains(const QTime& time) const;
    // When the stretch of these hours that holds moment began (moment lies within them).
    QDateTime startOf(const QDateTime& moment) const;
    // When that stretch ends.
    QDateTime endOf(const QDateTime& moment) const;
    QString text() const;
};

// One condition on one figure of a page, as kept in alerts/rules.
struct AlertRule
{
    // The watched page's address, as the monitor holds it.
    QString page;
    // The figure's label as the page shows it.
    QString figure;
    RuleKind when = RuleKind::Above;
    // The threshold for Above and Below, the percentage for ChangesBy, the minutes for Still, the signed
    // percentage for VsYesterday and VsWeek (behind when negative), the days for NewHigh and NewLow; unused
    // for Rises, Falls and PassesYesterday.
    double value = 0;
    std::optional<RuleHours> hours;

    friend bool operator==(const AlertRule& a, const AlertRule& b);
};

// One element of alerts/rules: a rule, or why the element is none.
struct RuleEntry
{
    std::optional<AlertRule> rule;
    // In Chinese for the user; empty for a rule.
    QString problem;
    // The element as written, to show with its problem.
    QString written;
};

// The elements of alerts/rules in order, each checked as input from outside: a text that is no JSON array
// gives one entry that says so; an empty text gives none.
QList<RuleEntry> readRules(const QString& text);
// alerts/rules with rule added at the end, every other element kept as written. Raises an Error when
// the text is no JSON array: what the user wrote is never overwritten.
QString withRuleAdded(const QString& text, const AlertRule& rule);
// alerts/rules without its element at index, every other element kept as written.
QString withoutEntry(const QString& text, qsizetype index);
// The rules among the entries that hold for page.
QList<AlertRule> rulesOfPage(const QList<RuleEntry>& entries, const QString& page);

// The words each kind is chosen by.
QString ruleKindCaption(RuleKind kind);
// "高于 ¥50", "变化超过 10%", "超过 60 分钟没有变化（08:00-23:00）", "比昨天同一时间 低 30%", "创新高（近 30
// 天）": the condition after its figure's label.
QString ruleCaption(const AlertRule& rule, const QString& unit);
// The text of a value of "hours": nullopt when it is not "HH:mm-HH:mm".
std::optional<RuleHours> readHours(const QString& text);

// A figure's latest stretch without a move, as the history kept it for a judge that starts: the figure as
// the page last wrote it, the capture that first showed that value, and why the captures since alerted.
struct FigureRun
{
    Figure figure;
    QDateTime since;
    QStringList alertReasons;
    // The latest capture that showed it.
    QDateTime last{};
};

// The part of reason, as a capture's alert gave it, that tells rule fired; empty when none does. unit is the
// figure's, as the reason wrote its threshold.
QString firingOf(const QString& reason, const AlertRule& rule, const QString& unit);

// Judges a watch's captures against its conditions. It keeps what they need from one capture to the next:
// each figure's last value and when it last moved, and the conditions that fired and wait to be re-armed.
class ConditionJudge
{
public:
    // Why the capture taken at now alerts, one reason a condition that fires; empty when none does. A
    // threshold fires when the figure passes it and re-arms once the figure is back; a stall fires once the
    // figure has not moved for its minutes (counted within its hours) and re-arms when the figure moves; a
    // comparison with earlier days fires and re-arms as a threshold does, and stays as it was while there
    // is no earlier day to compare with. A midnight reset (isMidnightReset) neither falls nor changes.
    // Figures missing from the capture leave their conditions as they were.
    QStringList reasons(const QList<AlertRule>& rules, const QList<Figure>& figures, const QDateTime& now);
    // What the history tells of a figure by its label; nullopt when it never showed it.
    using Recollection = std::function<std::optional<FigureRun>(const QString& label)>;
    // Learns from the history, once each, the figures of rules it has not seen since it started: when each
    // last moved, and which of their conditions fired since and wait to re-arm, so that a restart neither
    // restarts a stall nor fires again for one that fired.
    void recall(const QList<AlertRule>& rules, const Recollection& history);
    // The captures the history kept of a figure by its label, taken from from until before to, oldest first.
    using EarlierCaptures =
        std::function<QList<FigureSample>(const QString& label, const QDateTime& from, const QDateTime& to)>;
    // Where the conditions that compare with earlier days read them; without it they never fire.
    void setEarlierCaptures(EarlierCaptures history) { m_earlier = std::move(history); }

private:
    struct Seen
    {
        double value = 0;
        QDateTime movedAt;
        // The capture that showed it.
        QDateTime at;
    };
    // A figure's captures of the days before one day, asked of the history once a day.
    struct EarlierDays
    {
        QDate before;
        int days = 0;
        QList<FigureSample> samples;
    };
    // The captures of a figure over as many days before now's as its rules compare with.
    const QList<FigureSample>& earlierDays(const QList<AlertRule>& rules, const QString& label,
                                           const QDateTime& now);
    // The last value of each figure by its label.
    QHash<QString, Seen> m_seen;
    // The conditions that fired and have not re-armed, by their rule's text.
    QStringList m_fired;
    // The figures recall asked the history about.
    QSet<QString> m_asked;
    EarlierCaptures m_earlier;
    QHash<QString, EarlierDays> m_earlierDays;
};

// Whether a capture alerts, and why. Without conditions as the user chose before them: every capture, or
// with alertOnlyOnChange those whose tracked figures changed. With conditions, only a capture where one
// fires. Either way a capture that shows none of its tracked figures (a login page, an error page) alerts.
struct CaptureVerdict
{
    bool alerts = true;
    // Empty when the capture alerts for no particular condition.
    QString reason;
};
CaptureVerdict judgeCapture(bool trackedFound, bool changed, bool alertOnlyOnChange, bool hasRules,
                            const QStringList& reasons);

// The reason a capture alerts that shows none of its tracked figures while conditions are set.
QString noTrackedFiguresReason();

} // namespace korvane
