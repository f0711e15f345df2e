#include "app/DailyReporter.h"

#include "core/Clock.h"
#include "core/DayReport.h"
#include "core/FileWriter.h"
#include "core/Handlers.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/TrackedFigures.h"
#include "history/DayChart.h"
#include "history/FigureSeries.h"
#include "history/HistoryStore.h"
#include "notify/Alert.h"
#include "notify/Notifier.h"

#include <QDir>
#include <QBuffer>

#include <algorithm>

namespace korvane {

namespace {

// Even a report hours away is looked at again this often: a clock set anew or a machine woken from sleep
// is followed.
constexpr qint64 LongestWaitMs = 10 * 60 * 1000;

const QString DayForm = QStringLiteral("yyyy-MM-dd");

// The rows of captures taken from from until before to; none when the history could not be read.
QVector<CaptureRow> rowsBetween(const LoadedCaptures& loaded, const QDateTime& from, const QDateTime& to)
{
    QVector<CaptureRow> rows;
    if (!loaded)
        return rows;
    for (const CaptureRow& row : *loaded) {
        if (row.msecs >= from.toMSecsSinceEpoch() && row.msecs < to.toMSecsSinceEpoch())
            rows.append(row);
    }
    return rows;
}

QList<DayCapture> dayCaptures(const QVector<CaptureRow>& rows)
{
    QList<DayCapture> captures;
    for (const CaptureRow& row : rows)
        captures.append({QDateTime::fromMSecsSinceEpoch(row.msecs), row.figures});
    return captures;
}

// The picture goes with the history's own pictures, the only folder whose pictures the notifier sends.
QString savedPicture(const QImage& picture, const QString& folder, const QDate& day)
{
    QDir().mkpath(folder);
    makePrivateFolder(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("report-%1.jpg").arg(day.toString(DayForm)));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPEG", 90) ||
        !writeFileAtomically(path, jpeg, FileAccess::OwnerOnly))
        return QString();
    return path;
}

} // namespace

DailyReporter::DailyReporter(HistoryStore& history, Notifier& notifier, WatchList watches, QObject* parent)
    : QObject(parent), m_history(history), m_notifier(notifier), m_watches(std::move(watches))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, guarded([this] { check(); }));
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Option::DailyReport.key) || key == QLatin1String(Option::DailyReportTime.key))
            runHandler([this] { check(); });
    });
    // The first look comes once the event loop runs: a report missed while the program was closed is
    // gathered and drawn after start-up, not during it.
    m_timer.start(0);
}

void DailyReporter::check()
{
    m_timer.stop();
    Settings& settings = Settings::instance();
    if (!settings.value(Option::DailyReport))
        return;
    const QTime time = reportTimeOfDay();
    QDate sent = QDate::fromString(settings.value(Option::DailyReportSent), DayForm);
    const QDateTime now = Clock::now();
    // A day reported that has not come yet: the clock was set ahead, then back. Left so, it would hold
    // every report back until then.
    if (sent.isValid() && sent > now.date()) {
        qWarning("Korvane: the daily report was kept as sent on %s, after today; the clock went back",
                 qPrintable(sent.toString(DayForm)));
        sent = now.date();
        settings.setValue(Option::DailyReportSent, sent.toString(DayForm));
    }
    if (const std::optional<QDate> due =
            reportDueDay(now, time, sent.isValid() ? std::optional<QDate>(sent) : std::nullopt)) {
        // Kept first: a report that cannot be kept as sent is not sent again and again.
        settings.setValue(Option::DailyReportSent, due->toString(DayForm));
        send(*due, time);
    }
    m_timer.start(int(std::clamp<qint64>(now.msecsTo(nextReportTime(now, time)), 1000, LongestWaitMs)));
}

void DailyReporter::send(const QDate& day, const QTime& time)
{
    const QDateTime dayStart(day, QTime(0, 0));
    const QDateTime reportTime(day, time);
    Alert report;
    report.kind = Alert::Kind::Report;
    // The report tells of the day at its time, whenever it goes.
    report.time = reportTime;
    report.stamp = QStringLiteral("report-") + day.toString(QStringLiteral("yyyyMMdd"));
    QList<ChartedDay> charted;
    // Each watch by its id: a watch renamed during the day reports the whole day under its new name.
    for (const auto& [watch, page] : m_watches()) {
        const LoadedCaptures loaded = m_history.captures(page, watch.id(), dayStart.addDays(-1));
        // A history that cannot be read is no day without captures: the report says it is not whole.
        if (!loaded && report.problem.isEmpty())
            report.problem = QStringLiteral("收入历史读不出，这份汇报不全：") + loaded.error();
        const QVector<CaptureRow> today = rowsBetween(loaded, dayStart, reportTime.addSecs(1));
        const QVector<CaptureRow> yesterday = rowsBetween(loaded, dayStart.addDays(-1), dayStart);
        report.report.append({watch.name(), page,
                              reportedFigures(dayCaptures(today), dayCaptures(yesterday),
                                              trackedKeysOfRows(today, chosenTracked(page, watch.id())))});
        charted.append({watch.caption(), today, chosenTracked(page, watch.id())});
    }
    report.picture = savedPicture(dayChartPicture(charted), m_history.picturesFolder(), day);
    m_notifier.notify(report);
}

} // namespace korvane
