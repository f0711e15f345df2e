#include "app/CaptureAlert.h"

#include "core/TrackedFigures.h"

namespace korvane {

Alert alertFor(const CapturedPage& capture, const RecordedCapture& recorded)
{
    Alert alert;
    alert.time = capture.takenAt;
    alert.stamp = capture.stamp;
    alert.page = capture.page;
    // The figures the user follows on this page, with their labels and units.
    const QList<Figure> figures = recorded.figures.value_or(QList<Figure>());
    QStringList tracked = chosenTracked(capture.page);
    if (tracked.isEmpty())
        tracked = defaultTracked(figures);
    const QStringList keys = figureKeys(figures);
    for (qsizetype i = 0; i < figures.size(); ++i) {
        if (tracked.contains(keys[i]))
            alert.figures.append(figures[i]);
    }
    alert.changed = recorded.changed;
    alert.reloaded = capture.reloaded;
    // The capture's own picture: the snapshot file may be replaced by a later capture of the same minute
    // before the alert goes.
    alert.picture = recorded.picture;
    return alert;
}

} // namespace korvane
