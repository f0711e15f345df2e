#include "history/DrawnSamples.h"

#include <algorithm>
#include <numeric>

namespace korvane {

namespace {

// Per column: first, lowest, highest, last, first marked.
constexpr int kKeptPerColumn = 5;

} // namespace

QVector<int> samplesToDraw(const QVector<QPointF>& samples, const QVector<bool>& marked, int columns)
{
    const int count = int(samples.size());
    QVector<int> kept;
    if (count <= qint64(columns) * kKeptPerColumn || columns < 1) {
        kept.resize(count);
        std::iota(kept.begin(), kept.end(), 0);
        return kept;
    }
    kept.reserve(columns * kKeptPerColumn);
    const double left = samples.first().x();
    const double span = std::max(samples.last().x() - left, 1.0);
    auto columnOf = [&](int i) {
        return std::min(columns - 1, int((samples[i].x() - left) / span * columns));
    };

    int begin = 0;
    while (begin < count) {
        const int column = columnOf(begin);
        int end = begin;
        int lowest = begin, highest = begin, firstMarked = -1;
        while (end < count && columnOf(end) == column) {
            if (samples[end].y() < samples[lowest].y())
                lowest = end;
            if (samples[end].y() > samples[highest].y())
                highest = end;
            if (firstMarked < 0 && marked[end])
                firstMarked = end;
            ++end;
        }
        int picks[kKeptPerColumn] = {begin, lowest, highest, end - 1, firstMarked};
        std::sort(std::begin(picks), std::end(picks));
        for (int pick : picks)
            if (pick >= 0 && (kept.isEmpty() || kept.last() != pick))
                kept.append(pick);
        begin = end;
    }
    return kept;
}

} // namespace korvane
