#include "app/CaptureAlert.h"

namespace korvane {

Alert alertFor(const CapturedPage& capture, const CaptureDecided& decided, const QString& picture)
{
    Alert alert;
    alert.time = capture.takenAt;
    alert.stamp = capture.stamp;
    alert.page = capture.page;
    // The figures compared, with their labels and units: on a page that lost its money figures, none of
    // the numbers it shows instead.
    alert.figures = decided.trackedFigures();
    alert.changed = decided.changed;
    alert.reloaded = capture.reloaded;
    // The capture's own picture: the snapshot file may be replaced by a later capture of the same minute
    // before the alert goes.
    alert.picture = picture;
    alert.reason = decided.reason;
    alert.problem = capture.loadFailure;
    return alert;
}

QString popupReason(const CapturedPage& capture, const QString& reason)
{
    QStringList said;
    if (!capture.loadFailure.isEmpty())
        said.append(capture.loadFailure);
    else if (!capture.reloaded)
        said.append(QStringLiteral("网页没有重新载入"));
    if (!reason.isEmpty())
        said.append(reason);
    return said.join(QStringLiteral("；"));
}

} // namespace korvane
