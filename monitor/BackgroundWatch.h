#pragma once

#include "core/WatchId.h"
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
    // Never changes, whatever the name becomes (see WatchId.h).
    QString id;

    // Who it is, for its captures: its snapshots lie in tupian/<name>/.
    WatchId identity() const { return WatchId::background(id, name); }

    bool operator==(const BackgroundWatch& other) const
    {
        return name == other.name && watch == other.watch && paused == other.paused && id == other.id;
    }
};

// An entry of the kept list that is no watch the program can run, kept as written so that saving the
// list never loses it.
struct UnreadWatch
{
    QString written;
    // In Chinese for the user.
    QString problem;
};

// The list as compact JSON text, as it is kept between runs, with the entries it could not read after
// the watches, each as written.
QString backgroundWatchesToText(const QList<BackgroundWatch>& watches, const QList<UnreadWatch>& unread = {});
// The watches text holds, in order; an entry that is no watch, or whose name is not one
// backgroundWatchName() would give, or whose id is no id or another entry's, is left out, and told in
// unread when that is given. An entry kept without an id has the one its name gives.
QList<BackgroundWatch> backgroundWatchesFromText(const QString& text, QList<UnreadWatch>* unread = nullptr);

// The name a watch gets from what the user or the page calls it: safe as one folder name (no path
// separators, no control characters, no "..", no leading dot, at most MaxWatchNameLength characters),
// else fallback made safe the same way, and told apart from the taken names by "-2", "-3"…
QString backgroundWatchName(const QString& wanted, const QString& fallback, const QStringList& taken);
constexpr int MaxWatchNameLength = 64;

} // namespace korvane
