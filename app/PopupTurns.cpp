#include "app/PopupTurns.h"

#include "core/Handlers.h"

#include <algorithm>

namespace korvane {

PopupTurns::PopupTurns(QObject* parent) : QObject(parent)
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(TurnMs);
    connect(&m_turn, &QTimer::timeout, this, guarded([this] { next(); }));
}

void PopupTurns::inTurn(const QString& watch, std::function<void()> show)
{
    const auto waiting =
        std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& popup) { return popup.watch == watch; });
    if (waiting != m_waiting.end())
        waiting->show = std::move(show);
    else
        m_waiting.append({watch, std::move(show)});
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
    m_waiting.takeFirst().show();
}

} // namespace korvane
