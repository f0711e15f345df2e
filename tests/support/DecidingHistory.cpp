#include "tests/support/DecidingHistory.h"

#include "core/TrackedFigures.h"

namespace korvane {

DecidingHistory::DecidingHistory(HistoryStore& store) : m_store(store) {}

DecidingHistory::Recorded DecidingHistory::record(const CapturedPage& capture, const QString& alertReason)
{
    Recorded recorded;
    const QString watch = capture.watchId;
    CaptureDecision& decision = m_decisions.try_emplace(watch, m_store.recollectionOf(watch)).first->second;
    recorded.decided = decision.decide(capture, {{}, chosenTracked(capture.page, capture.watchId), false});
    recorded.decided.reason = alertReason;
    recorded.row = m_store.record(capture, recorded.decided);
    return recorded;
}

} // namespace korvane
