#include "history/FigureSeries.h"

#include "core/Clock.h"
#include "core/DayPace.h"
#include "core/FigureFormat.h"
#include "core/TrackedFigures.h"
#include "history/CaptureListModel.h"
#include "history/DrawnSamples.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

// Columns a line is drawn in: about the widest the chart's plot gets on a desktop screen.
constexpr int kDrawColumns = 1200;
// Past this many marks, a column of this many holds at most one changed capture's mark: each mark is an
// item of its own in the chart's scene, and closer marks would only cover each other.
constexpr int kMarkColumns = 300;

// The average of the days before is drawn at every quarter of an hour of the day.
constexpr int AverageStepSeconds = 15 * 60;

FigureSample sampleAt(const QPointF& point)
{
    return {QDateTime::fromMSecsSinceEpoch(qint64(point.x())), point.y()};
}

// Of each day's samples, those the average reads at the steps of the day: the last at or before each
// step and the first at or after it. The average at every step then reads a few hundred samples rather
// than a week of captures, and comes out the same.
QList<FigureSample> aroundSteps(const QList<FigureSample>& samples)
{
    const auto stepOf = [](const FigureSample& sample) {
        return sample.at.time().msecsSinceStartOfDay() / (AverageStepSeconds * 1000);
    };
    QList<FigureSample> kept;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const FigureSample& sample = samples[i];
        const bool dayGoesOn = i > 0 && i + 1 < samples.size() &&
                               samples[i - 1].at.date() == sample.at.date() &&
                               samples[i + 1].at.date() == sample.at.date();
        const bool onAStep = sample.at.time().msecsSinceStartOfDay() % (AverageStepSeconds * 1000) == 0;
        if (!dayGoesOn || onAStep || stepOf(samples[i - 1]) != stepOf(sample) ||
            stepOf(samples[i + 1]) != stepOf(sample))
            kept.append(sample);
    }
    return kept;
}

bool sameNames(const QList<Figure>& a, const QList<Figure>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].unit != b[i].unit)
            return false;
    return true;
}

} // namespace

void FigureSeries::KeyedRows::setRows(const QVector<CaptureRow>& newRows)
{
    rows = newRows;
    keyGroups.clear();
    groupOfRow.clear();
    groupOfRow.reserve(rows.size());
    const CaptureRow* previous = nullptr;
    for (const CaptureRow& row : std::as_const(rows)) {
        if (!previous || !sameNames(previous->figures, row.figures))
            keyGroups.append(figureKeys(row.figures));
        groupOfRow.append(int(keyGroups.size()) - 1);
        previous = &row;
    }
}

int FigureSeries::KeyedRows::placeOf(const QString& key, int row) const
{
    return int(keyGroups[groupOfRow[row]].indexOf(key));
}

QVector<QPointF> FigureSeries::KeyedRows::samples(const QString& key, QVector<int>* rowOfSample) const
{
    // Where the figure stands in each group of rows; -1 where it is not shown.
    QVector<int> placeInGroup(keyGroups.size());
    for (int g = 0; g < keyGroups.size(); ++g)
        placeInGroup[g] = int(keyGroups[g].indexOf(key));
    QVector<QPointF> samples;
    for (int i = 0; i < rows.size(); ++i) {
        const int place = placeInGroup[groupOfRow[i]];
        if (place < 0)
            continue;
        samples.append(QPointF(double(rows[i].msecs), rows[i].figures[place].value));
        if (rowOfSample)
            rowOfSample->append(i);
    }
    return samples;
}

void FigureSeries::setRows(const QVector<CaptureRow>& rows, const QStringList& chosen)
{
    m_keyed.setRows(rows);
    m_seenKeys.clear();
    QSet<QString> seen;
    for (const QStringList& keys : std::as_const(m_keyed.keyGroups))
        for (const QString& key : keys)
            if (!seen.contains(key)) {
                seen.insert(key);
                m_seenKeys.append(key);
            }
    setChosen(chosen);
}

void FigureSeries::setEarlierDays(const QVector<CaptureRow>& rows, QDate day, bool yesterday,
                                  bool weekAverage)
{
    m_earlier.setRows(rows);
    m_day = day;
    m_yesterday = yesterday;
    m_weekAverage = weekAverage;
}

QStringList trackedKeysOfRows(const QVector<CaptureRow>& rows, const QStringList& chosen)
{
    RecentFigures recent;
    for (auto row = rows.crbegin(); row != rows.crend() && recent.latestWithMoney.isEmpty(); ++row)
        recent.addOlder(row->figures);
    return trackedKeys(chosen, recent);
}

void FigureSeries::setChosen(const QStringList& chosen)
{
    m_tracked = trackedKeysOfRows(m_keyed.rows, chosen);
    m_charted = m_tracked.mid(0, MaxChartedFigures);
}

QStringList FigureSeries::offeredKeys() const
{
    QStringList keys = m_seenKeys;
    for (const QString& key : m_tracked)
        if (!keys.contains(key))
            keys.append(key);
    return keys;
}

QString FigureSeries::note() const
{
    if (m_keyed.rows.isEmpty())
        return QStringLiteral("这段时间没有截图。");
    if (m_charted.isEmpty())
        return QStringLiteral("这段时间的截图上没有读到数字。");
    if (m_tracked.size() > m_charted.size())
        return QStringLiteral("跟踪了 %1 个数字，图上画出前 %2 个。").arg(m_tracked.size()).arg(m_charted.size());
    return QString();
}

DrawnChart FigureSeries::chart(int chart) const
{
    const QString& key = m_charted[chart];
    QVector<int> rowOfSample;
    const QVector<QPointF> samples = m_keyed.samples(key, &rowOfSample);
    QVector<bool> changed;
    for (int row : std::as_const(rowOfSample))
        changed.append(m_keyed.rows[row].changed);
    DrawnChart drawn;
    drawn.title = keyCaption(key);
    const QVector<int> kept = samplesToDraw(samples, changed, kDrawColumns);
    const bool thinMarks =
        std::count_if(kept.cbegin(), kept.cend(), [&](int i) { return changed[i]; }) > kMarkColumns;
    const double markSpacing = thinMarks ? (samples.last().x() - samples.first().x()) / kMarkColumns : 0;
    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    // The samples that begin a new day of a daily figure (only a fall can), and so a new piece of the line,
    // whichever samples before them were left out of it.
    QVector<int> resets;
    for (int i = 1; i < samples.size(); ++i)
        if (samples[i].y() < samples[i - 1].y() &&
            isMidnightReset(sampleAt(samples[i - 1]), sampleAt(samples[i])))
            resets.append(i);
    auto nextReset = resets.cbegin();
    for (int sample : kept) {
        bool reset = false;
        for (; nextReset != resets.cend() && *nextReset <= sample; ++nextReset)
            reset = true;
        if (reset && !drawn.line.isEmpty())
            drawn.breaks.append(int(drawn.line.size()));
        drawn.line.append(samples[sample]);
        drawn.lineRows.append(rowOfSample[sample]);
        if (changed[sample] &&
            (drawn.marks.isEmpty() || samples[sample].x() - drawn.marks.last().x() >= markSpacing))
            drawn.marks.append(samples[sample]);
        lowest = std::min(lowest, samples[sample].y());
        highest = std::max(highest, samples[sample].y());
    }
    // The days before as far as the day has come: beside the line, at the same times of day.
    const qint64 until = Clock::nowMsecs();
    if (m_yesterday)
        drawn.yesterday = yesterdayLine(key, until);
    if (m_weekAverage)
        drawn.weekAverage = weekAverageLine(key, until);

    // The time axis spans the figure's captures and the earlier days' lines beside them, its ticks on
    // whole minutes or days.
    qint64 first = samples.isEmpty() ? Clock::nowMsecs() : qint64(samples.first().x());
    qint64 last = samples.isEmpty() ? first : qint64(samples.last().x());
    for (const QList<QPointF>* earlier : {&drawn.yesterday, &drawn.weekAverage}) {
        for (const QPointF& point : *earlier) {
            first = std::min(first, qint64(point.x()));
            last = std::max(last, qint64(point.x()));
            lowest = std::min(lowest, point.y());
            highest = std::max(highest, point.y());
        }
    }
    drawn.times = timeAxisScale(first, last);

    if (lowest > highest)
        lowest = highest = 0;
    drawn.values = valueAxisScale(lowest, highest);
    // The unit is part of the key: every sample's figure has the same.
    QString unit;
    if (!rowOfSample.isEmpty()) {
        const int row = rowOfSample.first();
        unit = m_keyed.rows[row].figures[m_keyed.placeOf(key, row)].unit;
    }
    drawn.valueFormat = figureAxisFormat(unit, drawn.values.decimals);
    return drawn;
}

QList<QPointF> FigureSeries::yesterdayLine(const QString& key, qint64 untilMsecs) const
{
    const QDate yesterday = m_day.addDays(-1);
    QVector<QPointF> samples;
    for (const QPointF& sample : m_earlier.samples(key)) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(sample.x()));
        const qint64 sameTime = QDateTime(m_day, at.time()).toMSecsSinceEpoch();
        if (at.date() == yesterday && sameTime <= untilMsecs)
            samples.append(QPointF(double(sameTime), sample.y()));
    }
    QList<QPointF> line;
    for (int sample : samplesToDraw(samples, QVector<bool>(samples.size()), kDrawColumns))
        line.append(samples[sample]);
    return line;
}

QList<QPointF> FigureSeries::weekAverageLine(const QString& key, qint64 untilMsecs) const
{
    QList<FigureSample> all;
    for (const QPointF& sample : m_earlier.samples(key))
        all.append(sampleAt(sample));
    const QList<FigureSample> samples = aroundSteps(all);
    QList<QPointF> line;
    for (int step = 0; step < 24 * 60 * 60 / AverageStepSeconds; ++step) {
        const QDateTime at(m_day, QTime(0, 0).addSecs(step * AverageStepSeconds));
        if (at.toMSecsSinceEpoch() > untilMsecs)
            break;
        if (const std::optional<double> average = weekAverageAt(samples, at))
            line.append(QPointF(double(at.toMSecsSinceEpoch()), *average));
    }
    return line;
}

QString FigureSeries::pointText(int chart, int row) const
{
    const CaptureRow& capture = m_keyed.rows[row];
    const QString& key = m_charted[chart];
    const int figure = m_keyed.placeOf(key, row);
    QString text = QStringLiteral("%1：%2\n%3")
                       .arg(keyCaption(key), formatFigure(capture.figures[figure]), shownTime(capture.msecs));
    if (capture.changed)
        text += QStringLiteral("\n（数字有变化）");
    return text;
}

} // namespace korvane
