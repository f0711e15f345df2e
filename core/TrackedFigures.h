#pragma once

#include "core/Figures.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// A figure's name from one capture of a page to the next: its unit, its label, and which of the page's
// figures with that label and unit it is, 1 for the first. Written "1:¥:今日收入".
QString figureKey(const QString& label, const QString& unit, int occurrence);
// The key of each figure, in order.
QStringList figureKeys(const QList<Figure>& figures);
// What the user reads for a key: "今日收入（¥）", "今日收入（¥）2" for a second one, "数字3" for the third
// figure without a label.
QString keyCaption(const QString& key);

// The figures that matter when the user has not chosen: the money figures, or on a page with none, every
// figure.
QStringList defaultTracked(const QList<Figure>& figures);
// The user's choice for a page, in the order chosen; empty while the user has not chosen.
QStringList chosenTracked(const QString& page);
// Keeps the user's choice for a page; an empty choice goes back to the default.
void setChosenTracked(const QString& page, const QStringList& keys);

struct TrackedComparison
{
    // At least one tracked figure is on the capture.
    bool found = false;
    // A tracked figure differs from the previous capture's, or the previous capture was not read.
    bool changed = true;
};
TrackedComparison compareTracked(const QStringList& tracked, const QList<Figure>& figures,
                                 const std::optional<QList<Figure>>& previous);

} // namespace korvane
