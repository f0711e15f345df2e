#include "app/CaptureAlert.h"

namespace korvane {

Alert alertFor(const CapturedPage& capture, const RecordedCapture& recorded)
{
    Alert alert;
    alert.time = capture.takenAt;
    alert.stamp = capture.stamp;
    alert.page = capture.page;
    // The history reads plain numbers: they go without label and unit.
    for (double value : recorded.figures.value_or(QList<double>()))
        alert.figures.append({QString(), value, QString()});
    alert.changed = recorded.changed;
    alert.picture = capture.file;
    return alert;
}

} // namespace korvane
