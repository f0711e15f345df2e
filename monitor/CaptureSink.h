#pragma once

#include "core/CapturedPage.h"

#include <QString>
#include <QtGlobal>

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

    // The end of every tick that gets that far: the popup captioned with the capture's stamp, the sound,
    // the popup showing its snapshot.
    virtual void present(const CapturedPage& capture) = 0;

    // A background watch's problem of page, in Chinese for the user, each time its state is told: before
    // the cycle's capture is handed on, at the end of every cycle, and when its renderer dies between
    // cycles; empty for a cycle that went well.
    virtual void watchProblem(const QString& problem, const QString& page)
    {
        Q_UNUSED(problem);
        Q_UNUSED(page);
    }

    // A background watch was removed or paused: what it captured and still waits to be shown is given up
    // (the history keeps it).
    virtual void dropWaiting() {}
};

} // namespace korvane
