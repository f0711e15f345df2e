#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace korvane {

// Takes turns with the one capture popup: the background watches' popups wait until the popup shown
// before them has had its full turn, one after another, so that none covers another. The main tab's
// popup is shown at once, as its cycle has always shown it, and takes a turn too. Each watch has at most
// one popup waiting, its newest: watches that capture faster than the turns go round never leave the
// popups ever further behind.
class PopupTurns : public QObject
{
    Q_OBJECT
public:
    explicit PopupTurns(QObject* parent = nullptr);

    // show runs now, or when the popups before it have had their turns. A popup of watch that is still
    // waiting gives its place in the queue to this one.
    void inTurn(const QString& watch, std::function<void()> show);
    // A popup was just shown out of turn: the waiting ones come after it.
    void shownNow();

    // How long each popup stays before the next waiting one is shown. Tests shorten it.
    void setTurnMs(int ms) { m_turn.setInterval(ms); }
    static constexpr int TurnMs = 8000;

private:
    void next();

    struct Waiting
    {
        QString watch;
        std::function<void()> show;
    };

    QTimer m_turn;
    QList<Waiting> m_waiting;
};

} // namespace korvane
