#pragma once

#include "core/CaptureDecision.h"
#include "history/HistoryStore.h"

#include <map>

namespace korvane {

// Records captures in a history as the watches' pipelines do: each decided first, by its watch's one
// decision, which remembers the watch's earlier captures and asks the history what it does not know.
class DecidingHistory
{
public:
    explicit DecidingHistory(HistoryStore& store);

    struct Recorded
    {
        RecordedCapture row;
        CaptureDecided decided;
    };
    // Decided by the figures the user chose for it, without conditions: a capture alerts for
    // alertReason when one is given, as if a condition fired.
    Recorded record(const CapturedPage& capture, const QString& alertReason = QString());

private:
    HistoryStore& m_store;
    std::map<QString, CaptureDecision> m_decisions;
};

} // namespace korvane
