#include "monitor/WatchFleet.h"

#include "core/Handlers.h"
#include "core/Settings.h"
#include "core/WatchId.h"
#include "core/WrittenJson.h"
#include "monitor/WatchRunner.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    // A watch kept without an id has the one its name gives, for good.
    BackgroundWatch identified = watch;
    if (identified.id.isEmpty())
        identified.id = watchIdOfName(watch.name);
    Running running;
    running.sink = m_makeSink(identified.identity());
    running.runner = std::make_unique<WatchRunner>(identified, *running.sink);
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
    const BackgroundWatch added{backgroundWatchName(wanted, watch.address.host(), names()), watch, false,
                                newWatchId()};
    keep(watches() << added);
    start(added);
    return added.name;
}

Expected<> WatchFleet::rename(int index, const QString& wanted)
{
    const QString before = at(index).watch().name;
    const QString name = backgroundWatchName(wanted, before, names(index));
    if (name == before)
        return Done{};
    QList<BackgroundWatch> list = watches();
    list[index].name = name;
    keep(list);
    // The sink captions and files by name: the watch starts again under the new one, once its snapshots
    // have gone with it.
    m_running[size_t(index)].runner.reset();
    const Expected<> moved = moveSnapshots(list[index].id, before, name);
    m_running[size_t(index)] = run(list[index]);
    emit changed();
    return moved;
}

Expected<> WatchFleet::moveSnapshots(const QString& id, const QString& from, const QString& to)
{
    const QString fromFolder = QDir(WatchId::background(id, from).snapshotFolder()).absolutePath();
    const QString toFolder = QDir(WatchId::background(id, to).snapshotFolder()).absolutePath();
    if (!QFileInfo::exists(fromFolder))
        return Done{};
    // Names differing in case only are one folder where the file system ignores case.
    const bool sameFolder =
        QFileInfo(fromFolder).canonicalFilePath() == QFileInfo(toFolder).canonicalFilePath();
    if (QFileInfo::exists(toFolder) && !sameFolder) {
        return Failure{
            QStringLiteral("“%1”的截图留在原来的文件夹 %2 里：%3 已经存在。以后的截图写到 %3。")
                .arg(to, QDir::toNativeSeparators(fromFolder), QDir::toNativeSeparators(toFolder))};
    }
    if (!QDir().rename(fromFolder, toFolder)) {
        return Failure{
            QStringLiteral("“%1”的截图留在原来的文件夹 %2 里：没有能移到 %3。以后的截图写到 %3。")
                .arg(to, QDir::toNativeSeparators(fromFolder), QDir::toNativeSeparators(toFolder))};
    }
    emit snapshotsMoved(id, fromFolder, toFolder);
    return Done{};
}

void WatchFleet::setPaused(int index, bool paused)
{
    QList<BackgroundWatch> list = watches();
    list[index].paused = paused;
    keep(list);
    at(index).setPaused(paused);
    if (paused)
        m_running[size_t(index)].sink->dropWaiting();
    emit changed();
}

BackgroundWatch WatchFleet::remove(int index)
{
    QList<BackgroundWatch> list = watches();
    const BackgroundWatch removed = list.takeAt(index);
    keep(list);
    m_running[size_t(index)].runner.reset();
    m_running[size_t(index)].sink->dropWaiting();
    m_running.erase(m_running.begin() + index);
    emit changed();
    return removed;
}

void WatchFleet::restore(int index, const BackgroundWatch& watch)
{
    if (names().contains(watch.name, Qt::CaseInsensitive))
        throw Error(QStringLiteral("已经有一个叫“%1”的监视，无法把移除的监视放回。").arg(watch.name));
    const int at = std::clamp(index, 0, count());
    QList<BackgroundWatch> list = watches();
    list.insert(at, watch);
    keep(list);
    m_running.insert(m_running.begin() + at, run(watch));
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
