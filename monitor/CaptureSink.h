#pragma once

#include "core/CapturedPage.h"

#include <QString>

namespace korvane {

// What the monitoring cycle hands its captures to. The cycle owns the steps of a tick and their waits;
// what becomes of a capture (recorded, judged, sent, shown) is the program's.
class CaptureSink
{
public:
    virtual ~CaptureSink() = default;

    // Whether captured() wants the text the capture's rectangle showed: reading it costs the page a
    // script.
    virtual bool wantsText() const = 0;
    // Right after the snapshot, before the preview: the capture, with its text when wanted. Answers
    // whether it alerts with the sound and the popup.
    virtual bool captured(const CapturedPage& capture) = 0;

    // The end of every tick that gets that far: the popup captioned with stamp, the sound, the popup
    // showing the stamp's snapshot.
    virtual void present(const QString& stamp) = 0;
};

} // namespace korvane
