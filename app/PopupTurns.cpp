#include "app/PopupTurns.h"

#include "core/Handlers.h"

namespace korvane {

PopupTurns::PopupTurns(QObject* parent) : QObject(parent)
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(TurnMs);
    connect(&m_turn, &QTimer::timeout, this, guarded([this] { next(); }));
}

void PopupTurns::inTurn(std::function<void()> show)
{
    m_waiting.append(std::move(show));
    if (!m_turn.isActive())
        next();
}

void PopupTurns::shownNow()
{
    m_turn.start();
}

void PopupTurns::next()
{
    if (m_waiting.isEmpty())
        return;
    m_turn.start();
    m_waiting.takeFirst()();
}

} // namespace korvane
