#pragma once

#include "monitor/Watch.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// A watch that runs on a hidden pane of its own beside the main tab's, under a name that is also the
// folder of its snapshots in tupian/.
struct BackgroundWatch
{
    QString name;
    Watch watch;
    bool paused = false;

    bool operator==(const BackgroundWatch& other) const
    {
        return name == other.name && watch == other.watch && paused == other.paused;
    }
};

// The list as compact JSON text, as it is kept between runs.
QString backgroundWatchesToText(const QList<BackgroundWatch>& watches);
// The watches text holds, in order; an entry that is no watch, or whose name is not one
// backgroundWatchName() would give, is left out.
QList<BackgroundWatch> backgroundWatchesFromText(const QString& text);

// The name a watch gets from what the user or the page calls it: safe as one folder name (no path
// separators, no control characters, no "..", no leading dot, at most MaxWatchNameLength characters),
// else fallback made safe the same way, and told apart from the taken names by "-2", "-3"…
QString backgroundWatchName(const QString& wanted, const QString& fallback, const QStringList& taken);
constexpr int MaxWatchNameLength = 64;

// "./tupian/<name>/<stamp>.jpg", relative to the current directory.
QString backgroundSnapshotPath(const QString& name, const QString& captureStamp);

} // namespace korvane
