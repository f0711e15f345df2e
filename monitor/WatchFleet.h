#pragma once

#include "core/Expected.h"
#include "monitor/BackgroundWatch.h"
#include "monitor/CaptureSink.h"
#include "monitor/MonitoringCycle.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class WatchRunner;

// The background watches: each runs with a sink of its own, and the list is kept in the settings
// (watches/list) at every change, so that the next start runs them again.
class WatchFleet : public QObject
{
    Q_OBJECT
public:
    // What becomes of the captures of that watch.
    using SinkMaker = std::function<std::unique_ptr<CaptureSink>(const WatchId& watch)>;
    explicit WatchFleet(SinkMaker makeSink, QObject* parent = nullptr);
    ~WatchFleet() override;

    // Starts the kept watches; those already running stay as they are.
    void startKept();

    // Adds a running watch named after wanted (the page's title), else the page's host, with an id of its
    // own; answers the name it got. Raises an Error when the list cannot be kept.
    QString add(const Watch& watch, const QString& wanted);
    // Each raises an Error when the list cannot be kept; the watch then stays as it was.
    // A rename takes the watch's snapshot folder along; when it cannot, the watch is renamed all the same,
    // its old snapshots stay where they are, and the failure says so.
    Expected<> rename(int index, const QString& wanted);
    void setPaused(int index, bool paused);
    // Answers the removed watch whole, so that restore() can bring it back as it was.
    BackgroundWatch remove(int index);
    // Runs watch again at index (or last, past the end), kept as every other change is. Raises an Error
    // also when another watch took its name meanwhile.
    void restore(int index, const BackgroundWatch& watch);

    int count() const { return int(m_running.size()); }
    WatchRunner& at(int index) { return *m_running.at(size_t(index)).runner; }
    // The problems of the watches in trouble, a line each, "name：problem"; empty when none is.
    QString problems() const;

    // The waits of every cycle and the length of a second of the intervals, for the running watches and
    // those started later. Tests shorten them.
    void setWaits(const MonitoringCycle::Waits& waits, int intervalSecondMs);

signals:
    // A watch was added, renamed, paused, resumed or removed, or its status changed.
    void changed();
    // A rename moved the snapshot folder of the watch of that id from the absolute path from to to.
    void snapshotsMoved(const QString& id, const QString& from, const QString& to);

private:
    struct Running
    {
        // The sink outlives the runner that hands it captures.
        std::unique_ptr<CaptureSink> sink;
        std::unique_ptr<WatchRunner> runner;
    };

    Running run(const BackgroundWatch& watch);
    Expected<> moveSnapshots(const QString& id, const QString& from, const QString& to);
    void start(const BackgroundWatch& watch);
    QList<BackgroundWatch> watches() const;
    QStringList names(int except = -1) const;
    // Keeps list; when it cannot be kept, the running watches stay as they were.
    void keep(const QList<BackgroundWatch>& list);

    SinkMaker m_makeSink;
    std::vector<Running> m_running;
    std::optional<std::pair<MonitoringCycle::Waits, int>> m_waits;
    // The kept entries that are no watch, kept as written.
    QList<UnreadWatch> m_unread;
};

} // namespace korvane
