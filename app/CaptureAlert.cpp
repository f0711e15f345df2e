#include "app/CaptureAlert.h"

#include "core/TrackedFigures.h"

namespace korvane {

Alert alertFor(const CapturedPage& capture, const RecordedCapture& recorded, const QString& reason)
{
    Alert alert;
    alert.time = capture.takenAt;
    alert.stamp = capture.stamp;
    alert.page = capture.page;
    // The figures the history compared, with their labels and units: on a page that lost its money
    // figures, none of the numbers it shows instead.
    const QList<Figure> figures = recorded.figures.value_or(QList<Figure>());
    const QStringList keys = figureKeys(figures);
    for (qsizetype i = 0; i < figures.size(); ++i) {
        if (recorded.tracked.contains(keys[i]))
            alert.figures.append(figures[i]);
    }
    alert.changed = recorded.changed;
    alert.reloaded = capture.reloaded;
    // The capture's own picture: the snapshot file may be replaced by a later capture of the same minute
    // before the alert goes.
    alert.picture = recorded.picture;
    alert.reason = reason;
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
