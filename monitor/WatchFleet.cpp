#include "monitor/WatchFleet.h"

#include "core/Handlers.h"
#include "core/Settings.h"
#include "core/WrittenJson.h"
#include "monitor/WatchRunner.h"

namespace korvane {

WatchFleet::WatchFleet(SinkMaker makeSink, QObject* parent) : QObject(parent), m_makeSink(std::move(makeSink))
{
}

WatchFleet::~WatchFleet() = default;

void WatchFleet::startKept()
{
    const QStringList running = names();
    m_unread.clear();
    for (const BackgroundWatch& watch :
         backgroundWatchesFromText(Settings::instance().value(Option::BackgroundWatches), &m_unread)) {
        if (!running.contains(watch.name))
            start(watch);
    }
    if (!m_unread.isEmpty())
        emit changed();
}

WatchFleet::Running WatchFleet::run(const BackgroundWatch& watch)
{
    Running running;
    running.sink = m_makeSink(watch.name);
    running.runner = std::make_unique<WatchRunner>(watch, *running.sink);
    if (m_waits) {
        running.runner->setWaits(m_waits->first);
        running.runner->setIntervalSecondMs(m_waits->second);
    }
    connect(running.runner.get(), &WatchRunner::statusChanged, this, &WatchFleet::changed);
    return running;
}

void WatchFleet::start(const BackgroundWatch& watch)
{
    m_running.push_back(run(watch));
    emit changed();
}

QString WatchFleet::add(const Watch& watch, const QString& wanted)
{
    const BackgroundWatch added{backgroundWatchName(wanted, watch.address.host(), names()), watch, false};
    keep(watches() << added);
    start(added);
    return added.name;
}

void WatchFleet::rename(int index, const QString& wanted)
{
    const QString name = backgroundWatchName(wanted, at(index).watch().name, names(index));
    QList<BackgroundWatch> list = watches();
    list[index].name = name;
    keep(list);
    // The sink captions and files by name: the watch starts again under the new one.
    m_running[size_t(index)].runner.reset();
    m_running[size_t(index)] = run(list[index]);
    emit changed();
}

void WatchFleet::setPaused(int index, bool paused)
{
    QList<BackgroundWatch> list = watches();
    list[index].paused = paused;
    keep(list);
    at(index).setPaused(paused);
    emit changed();
}

void WatchFleet::remove(int index)
{
    QList<BackgroundWatch> list = watches();
    list.removeAt(index);
    keep(list);
    m_running[size_t(index)].runner.reset();
    m_running[size_t(index)].sink->watchRemoved();
    m_running.erase(m_running.begin() + index);
    emit changed();
}

void WatchFleet::setWaits(const MonitoringCycle::Waits& waits, int intervalSecondMs)
{
    m_waits = {waits, intervalSecondMs};
    for (Running& running : m_running) {
        running.runner->setWaits(waits);
        running.runner->setIntervalSecondMs(intervalSecondMs);
    }
}

QString WatchFleet::problems() const
{
    QStringList lines;
    for (const UnreadWatch& entry : m_unread)
        lines.append(QStringLiteral("设置文件里的一个监视没有运行（已原样保留）：") + entry.problem);
    for (const Running& running : m_running)
        if (const QString& problem = running.runner->status().problem; !problem.isEmpty())
            lines.append(running.runner->watch().name + QStringLiteral("：") + problem);
    return lines.join(QLatin1Char('\n'));
}

QList<BackgroundWatch> WatchFleet::watches() const
{
    QList<BackgroundWatch> list;
    for (const Running& running : m_running)
        list.append(running.runner->watch());
    return list;
}

QStringList WatchFleet::names(int except) const
{
    QStringList list;
    for (int i = 0; i < int(m_running.size()); ++i) {
        if (i != except)
            list.append(m_running[size_t(i)].runner->watch().name);
    }
    return list;
}

void WatchFleet::keep(const QList<BackgroundWatch>& list)
{
    Settings& settings = Settings::instance();
    const QString kept = settings.value(Option::BackgroundWatches);
    // What the user wrote by hand is never overwritten: a list that is no JSON array waits to be mended,
    // and the entries that are no watch are written back as they were.
    if (!kept.trimmed().isEmpty() && !writtenArrayElements(kept))
        throw Error(QStringLiteral("设置文件里的监视列表（watches/list）不是 JSON 数组，请先改正或删去它。"));
    QList<UnreadWatch> unread;
    backgroundWatchesFromText(kept, &unread);
    if (list.isEmpty() && unread.isEmpty())
        settings.reset(Option::BackgroundWatches);
    else
        settings.setValue(Option::BackgroundWatches, backgroundWatchesToText(list, unread));
    m_unread = unread;
}

} // namespace korvane
