#pragma once

#include "core/CaptureDecision.h"
#include "core/CapturedPage.h"
#include "notify/Alert.h"

namespace korvane {

// The alert that a decided capture sends elsewhere: its time, page, tracked figures, the history's picture
// of it, the reason it alerts (empty when it alerts as every capture does) and why its page did not load.
Alert alertFor(const CapturedPage& capture, const CaptureDecided& decided, const QString& picture);

// What the popup of an alerting capture says over its picture: its page's problem (it did not load, or was
// not reloaded), then the reason it alerts; empty for a capture that alerts as every capture does.
QString popupReason(const CapturedPage& capture, const QString& reason);

} // namespace korvane
