#pragma once

#include "core/AlertRules.h"
#include "core/CapturedPage.h"
#include "core/Figure.h"
#include "core/TrackedFigures.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvane {

// What was decided of one capture of a watch.
struct CaptureDecided
{
    // The figures read from the capture's text; nullopt when the text could not be read, or the page did
    // not load.
    std::optional<QList<Figure>> figures;
    // The keys of the figures it is judged by (trackedKeys): those its alert carries.
    QStringList tracked;
    // At least one of them is on the capture.
    bool trackedFound = false;
    // They differ from the watch's previous capture of the page.
    bool changed = true;
    bool alerts = true;
    // Why it alerts for its conditions; empty when it alerts as every capture does, or not at all.
    QString reason;

    // The tracked figures among the figures, in order.
    QList<Figure> trackedFigures() const;
};

// What the user set that judges a watch's captures of one page.
struct DecisionRules
{
    QList<AlertRule> conditions;
    QStringList chosenKeys;
    bool alertOnlyOnChange = false;

    // As the settings hold them now.
    static DecisionRules of(const QString& page, const QString& watchId);
};

// What the history tells a decision that starts about the captures the watch took before it.
struct WatchRecollection
{
    // The figures of the watch's latest capture of a page (nullopt inside when its text was not read);
    // nullopt when it took none, or the history cannot tell.
    std::function<std::optional<std::optional<QList<Figure>>>(const QString& page)> latestFigures;
    // A figure's latest stretch without a move on a page, by its label.
    std::function<std::optional<FigureRun>(const QString& page, const QString& label)> figureRun;
    // A figure's captures on a page, by its label, taken from from until before to, oldest first: the
    // earlier days the conditions compare with.
    std::function<QList<FigureSample>(const QString& page, const QString& label, const QDateTime& from,
                                      const QDateTime& to)>
        earlierCaptures{};
};

// Decides, for one watch, whether each of its captures alerts and why. It alone remembers what that
// takes of the earlier captures: each page's last figures and the money figures it showed last, each
// figure's last move and the conditions that fired, and the runs of captures not reloaded and of cycles
// in trouble. What it does not remember yet it asks the history, once.
class CaptureDecision
{
public:
    explicit CaptureDecision(WatchRecollection recollection = {});

    // Reads the capture's figures (from as much of its text as is kept) and judges it by rules.
    CaptureDecided decide(const CapturedPage& capture, const DecisionRules& rules);
    // A cycle's problem, empty when a cycle went well: whether it is the first of a run of them, which
    // alerts. The captures of troubled cycles never alert.
    bool problem(const QString& problem);

private:
    struct PageMemory
    {
        // The page's previous capture is known: taken in this session, or told by the history.
        bool knowsPrevious = false;
        std::optional<QList<Figure>> lastFigures;
        QList<Figure> lastWithMoney;
        ConditionJudge conditions;
    };
    PageMemory& memoryOf(const QString& page);
    void readTracked(const CapturedPage& capture, const DecisionRules& rules, PageMemory& memory,
                     CaptureDecided& decided);

    WatchRecollection m_recollection;
    QHash<QString, PageMemory> m_pages;
    // The first capture of a run not reloaded has alerted.
    bool m_notReloadedTold = false;
    bool m_inProblems = false;
};

} // namespace korvane
