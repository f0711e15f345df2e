#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace korvane {

// Takes turns with the one capture popup: the background watches' popups wait until the popup shown
// before them has had its full turn, one after another, so that none covers another. The main tab's
// popup is shown at once, as its cycle has always shown it, and takes a turn too, unless a popup that
// alerts has the screen: that one keeps it for its whole turn, and the main tab's waits its turn as
// the others do. Each watch has at most one popup waiting, its newest, and besides it the newest that
// alerts: watches that capture faster than the turns go round never leave the popups ever further
// behind, and a routine popup never takes the place of one that alerts.
class PopupTurns : public QObject
{
    Q_OBJECT
public:
    explicit PopupTurns(QObject* parent = nullptr);

    // show runs now, or when the popups before it have had their turns. It takes the place in the queue
    // of the popups of watch that it replaces: the routine one still waiting, and when it alerts, the one
    // that alerts too.
    void inTurn(const QString& watch, bool alerts, std::function<void()> show);
    // Whether a popup shown now would cover one that alerts before its turn is over.
    bool alertHasTheScreen() const { return m_turn.isActive() && m_alertShown; }
    // A popup of watch was just shown out of turn: the waiting ones come after it, but for those it
    // replaces.
    void shownNow(const QString& watch, bool alerts);
    // The watch is gone: its popups wait no longer.
    void withdraw(const QString& watch);

    // How long each popup stays before the next waiting one is shown. Tests shorten it.
    void setTurnMs(int ms) { m_turn.setInterval(ms); }
    static constexpr int TurnMs = 8000;

private:
    struct Waiting
    {
        QString watch;
        bool alerts = false;
        std::function<void()> show;
    };

    // Takes out the popups of watch that a newer one replaces; answers where the first of them waited,
    // or the end of the queue.
    qsizetype replaced(const QString& watch, bool alerts);
    void next();

    QTimer m_turn;
    QList<Waiting> m_waiting;
    // The popup having its turn alerts.
    bool m_alertShown = false;
};

} // namespace korvane
