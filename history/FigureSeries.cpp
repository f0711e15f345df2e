#include "history/FigureSeries.h"

#include "core/Clock.h"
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

void FigureSeries::setRows(const QVector<CaptureRow>& rows, const QStringList& chosen)
{
    m_rows = rows;
    m_seenKeys.clear();
    m_keyGroups.clear();
    m_groupOfRow.clear();
    m_groupOfRow.reserve(m_rows.size());
    QSet<QString> seen;
    const CaptureRow* previous = nullptr;
    for (const CaptureRow& row : std::as_const(m_rows)) {
        if (!previous || !sameNames(previous->figures, row.figures)) {
            m_keyGroups.append(figureKeys(row.figures));
            for (const QString& key : std::as_const(m_keyGroups.last()))
                if (!seen.contains(key)) {
                    seen.insert(key);
                    m_seenKeys.append(key);
                }
        }
        m_groupOfRow.append(int(m_keyGroups.size()) - 1);
        previous = &row;
    }
    setChosen(chosen);
}

QStringList trackedKeysOfRows(const QVector<CaptureRow>& rows, const QStringList& chosen)
{
    QList<Figure> latest;
    QStringList money;
    for (auto row = rows.crbegin(); row != rows.crend() && money.isEmpty(); ++row) {
        if (latest.isEmpty())
            latest = row->figures;
        money = moneyKeys(row->figures);
    }
    return trackedKeys(chosen, latest, money);
}

void FigureSeries::setChosen(const QStringList& chosen)
{
    m_tracked = trackedKeysOfRows(m_rows, chosen);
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
    if (m_rows.isEmpty())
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
    // Where the figure stands in each group of rows; -1 where it is not shown.
    QVector<int> placeInGroup(m_keyGroups.size());
    for (int g = 0; g < m_keyGroups.size(); ++g)
        placeInGroup[g] = int(m_keyGroups[g].indexOf(key));

    QVector<QPointF> samples;
    QVector<bool> changed;
    QVector<int> rowOfSample;
    for (int i = 0; i < m_rows.size(); ++i) {
        const int place = placeInGroup[m_groupOfRow[i]];
        if (place < 0)
            continue;
        samples.append(QPointF(double(m_rows[i].msecs), m_rows[i].figures[place].value));
        changed.append(m_rows[i].changed);
        rowOfSample.append(i);
    }
    DrawnChart drawn;
    drawn.title = keyCaption(key);
    const QVector<int> kept = samplesToDraw(samples, changed, kDrawColumns);
    const bool thinMarks =
        std::count_if(kept.cbegin(), kept.cend(), [&](int i) { return changed[i]; }) > kMarkColumns;
    const double markSpacing = thinMarks ? (samples.last().x() - samples.first().x()) / kMarkColumns : 0;
    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    for (int sample : kept) {
        drawn.line.append(samples[sample]);
        drawn.lineRows.append(rowOfSample[sample]);
        if (changed[sample] &&
            (drawn.marks.isEmpty() || samples[sample].x() - drawn.marks.last().x() >= markSpacing))
            drawn.marks.append(samples[sample]);
        lowest = std::min(lowest, samples[sample].y());
        highest = std::max(highest, samples[sample].y());
    }

    // The time axis spans the figure's captures, its ticks on whole minutes or days.
    const qint64 first = samples.isEmpty() ? Clock::nowMsecs() : qint64(samples.first().x());
    const qint64 last = samples.isEmpty() ? first : qint64(samples.last().x());
    drawn.times = timeAxisScale(first, last);

    if (lowest > highest)
        lowest = highest = 0;
    drawn.values = valueAxisScale(lowest, highest);
    // The unit is part of the key: every sample's figure has the same.
    QString unit;
    if (!rowOfSample.isEmpty()) {
        const int row = rowOfSample.first();
        unit = m_rows[row].figures[placeInGroup[m_groupOfRow[row]]].unit;
    }
    drawn.valueFormat = figureAxisFormat(unit, drawn.values.decimals);
    return drawn;
}

QString FigureSeries::pointText(int chart, int row) const
{
    const CaptureRow& capture = m_rows[row];
    const QString& key = m_charted[chart];
    const int figure = int(m_keyGroups[m_groupOfRow[row]].indexOf(key));
    QString text = QStringLiteral("%1：%2\n%3")
                       .arg(keyCaption(key), formatFigure(capture.figures[figure]), shownTime(capture.msecs));
    if (capture.changed)
        text += QStringLiteral("\n（数字有变化）");
    return text;
}

} // namespace korvane
