#pragma once

#include "core/CapturedPage.h"
#include "history/HistoryStore.h"
#include "notify/Alert.h"

namespace korvane {

// The alert that a recorded capture sends elsewhere: its time, page, figures and snapshot.
Alert alertFor(const CapturedPage& capture, const RecordedCapture& recorded);

} // namespace korvane
