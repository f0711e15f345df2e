#include "app/PopupTurns.h"

#include "core/Handlers.h"

namespace korvane {

PopupTurns::PopupTurns(QObject* parent) : QObject(parent)
{
    m_turn.setSingleShot(true);
    // A coarse timer may end a turn a twentieth early.
    m_turn.setTimerType(Qt::PreciseTimer);
    m_turn.setInterval(TurnMs);
    connect(&m_turn, &QTimer::timeout, this, guarded([this] { next(); }));
}

void PopupTurns::inTurn(const QString& watch, bool alerts, std::function<void()> show)
{
    m_waiting.insert(replaced(watch, alerts), {watch, alerts, std::move(show)});
    if (!m_turn.isActive())
        next();
}

void PopupTurns::shownNow(const QString& watch, bool alerts)
{
    replaced(watch, alerts);
    m_alertShown = alerts;
    m_turn.start();
}

void PopupTurns::withdraw(const QString& watch)
{
    m_waiting.removeIf([&watch](const Waiting& popup) { return popup.watch == watch; });
}

qsizetype PopupTurns::replaced(const QString& watch, bool alerts)
{
    qsizetype place = m_waiting.size();
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        if (m_waiting[i].watch == watch && (alerts || !m_waiting[i].alerts)) {
            m_waiting.removeAt(i);
            place = i;
        }
    }
    return place;
}

void PopupTurns::next()
{
    if (m_waiting.isEmpty())
        return;
    Waiting popup = m_waiting.takeFirst();
    m_alertShown = popup.alerts;
    m_turn.start();
    popup.show();
}

} // namespace korvane
