#include "core/CaptureDecision.h"

#include "core/Figures.h"
#include "core/Settings.h"

#include <utility>

namespace korvane {

QList<Figure> CaptureDecided::trackedFigures() const
{
    QList<Figure> shown;
    if (!figures)
        return shown;
    const QStringList keys = figureKeys(*figures);
    for (qsizetype i = 0; i < figures->size(); ++i) {
        if (tracked.contains(keys[i]))
            shown.append(figures->at(i));
    }
    return shown;
}

DecisionRules DecisionRules::of(const QString& page, const QString& watchId)
{
    const Settings& settings = Settings::instance();
    return {rulesOfPage(readRules(settings.value(Option::AlertRules)), page),
            korvane::chosenTracked(page, watchId), settings.value(Option::AlertOnlyOnChange)};
}

CaptureDecision::CaptureDecision(WatchRecollection recollection) : m_recollection(std::move(recollection)) {}

CaptureDecision::PageMemory& CaptureDecision::memoryOf(const QString& page)
{
    const bool known = m_pages.contains(page);
    PageMemory& memory = m_pages[page];
    if (!known && m_recollection.earlierCaptures) {
        memory.conditions.setEarlierCaptures(
            [earlier = m_recollection.earlierCaptures, page](const QString& label, const QDateTime& from,
                                                             const QDateTime& to) {
                return earlier(page, label, from, to);
            });
    }
    // The latest capture is asked once a session; later ones follow in memory, whatever the history
    // manages to write.
    if (!memory.knowsPrevious && m_recollection.latestFigures) {
        if (const auto latest = m_recollection.latestFigures(page)) {
            memory.knowsPrevious = true;
            memory.lastFigures = *latest;
            if (latest->has_value() && !moneyKeys(**latest).isEmpty())
                memory.lastWithMoney = **latest;
        }
    }
    return memory;
}

void CaptureDecision::readTracked(const CapturedPage& capture, const DecisionRules& rules, PageMemory& memory,
                                  CaptureDecided& decided)
{
    if (capture.text)
        decided.figures = readFigures(capture.shown.isEmpty() ? linesOf(*capture.text) : capture.shown);
    const QList<Figure> figures = decided.figures.value_or(QList<Figure>());
    decided.tracked = trackedKeys(rules.chosenKeys, RecentFigures{figures, memory.lastWithMoney});
    if (!moneyKeys(figures).isEmpty())
        memory.lastWithMoney = figures;
    const TrackedComparison tracked = compareTracked(
        decided.tracked, figures, memory.knowsPrevious ? memory.lastFigures : std::optional<QList<Figure>>());
    decided.trackedFound = decided.figures && tracked.found;
    decided.changed = !memory.knowsPrevious || tracked.changed ||
                      memory.lastFigures.has_value() != decided.figures.has_value();
    memory.knowsPrevious = true;
    memory.lastFigures = decided.figures;
}

CaptureDecided CaptureDecision::decide(const CapturedPage& captured, const DecisionRules& rules)
{
    const CapturedPage capture = keptPart(captured);
    PageMemory& memory = memoryOf(capture.page);
    // Asked before the capture joins the history: what the figures were before it, also before a restart.
    memory.conditions.recall(rules.conditions, [this, &capture](const QString& label) {
        return m_recollection.figureRun ? m_recollection.figureRun(capture.page, label)
                                        : std::optional<FigureRun>();
    });
    CaptureDecided decided;
    // The numbers of an error page, or of what an earlier load left, are none of the page's figures: the
    // capture has none, changes nothing, and the next one compares with the figures before it.
    if (!capture.loadFailure.isEmpty())
        decided.changed = false;
    else
        readTracked(capture, rules, memory, decided);
    // A troubled cycle has told its problem.
    if (m_inProblems) {
        decided.alerts = false;
        return decided;
    }
    // A page that did not load alerts with its problem; the conditions never see a capture without figures.
    const CaptureVerdict verdict =
        !capture.loadFailure.isEmpty()
            ? CaptureVerdict{}
            : judgeCapture(decided.trackedFound, decided.changed, rules.alertOnlyOnChange,
                           !rules.conditions.isEmpty(),
                           memory.conditions.reasons(
                               rules.conditions, decided.figures.value_or(QList<Figure>()), capture.takenAt));
    // The first capture of a run whose ticks did not reload the page alerts whatever its figures, so
    // that the user learns the page stopped reloading; the others stay silent until a reload works again.
    if (capture.reloaded) {
        m_notReloadedTold = false;
        decided.alerts = verdict.alerts;
    } else {
        decided.alerts = !std::exchange(m_notReloadedTold, true);
    }
    decided.reason = decided.alerts ? verdict.reason : QString();
    return decided;
}

bool CaptureDecision::problem(const QString& problem)
{
    if (problem.isEmpty()) {
        m_inProblems = false;
        return false;
    }
    return !std::exchange(m_inProblems, true);
}

} // namespace korvane
