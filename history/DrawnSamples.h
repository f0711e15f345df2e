#pragma once

#include <QPointF>
#include <QVector>

namespace korvane {

// Which of a line's samples to draw, so that the line through them looks, at `columns` columns across
// its time span, like the line through all of them. samples are in ascending x; marked has one flag per
// sample. Each column keeps its first, lowest, highest and last sample, and its first marked one, in
// order and without repeats; a line with no more samples than that keeps them all. Indices ascending.
QVector<int> samplesToDraw(const QVector<QPointF>& samples, const QVector<bool>& marked, int columns);

} // namespace korvane
