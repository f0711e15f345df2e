#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

namespace korvane {

// How a capture's columns are written: the store writes them, the history window reads them back.

// taken_at: local time with its offset from UTC, to the second: "2026-12-13T09:30:00+08:00", "+00:00"
// included.
QString storedTime(const QDateTime& time);
// The moment a stored taken_at names, in milliseconds since the epoch; nullopt when it names none. Read
// without building a QDateTime: a long range has a hundred thousand of them.
std::optional<qint64> storedTimeMsecs(QStringView text);

// figures: a JSON array of numbers, "[1234.5,7]".
QString storedFigures(const QList<double>& figures);
// The numbers of a stored figures column; nullopt for NULL, the capture whose text could not be read.
// Anything but an array of numbers reads as no figures.
std::optional<QList<double>> figuresFromStored(const QVariant& column);

} // namespace korvane
