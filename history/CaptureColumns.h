#pragma once

#include "core/Figures.h"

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

// figures: a JSON array of objects, [{"label":"今日收入","value":1495.25,"unit":"¥"}]; values are always
// finite numbers. "decimals" is added where the page showed other decimals than the value implies
// ("¥4,938.00"), so rows read the same with or without it; "magnitude", "place" ("before", "after") and
// "currency" where the figure has them, and "source" where the page wrote the figure otherwise than it is
// written back ("12,50 €"), so rows kept before them read as they did.
QString storedFigures(const QList<Figure>& figures);
// The figures of a stored figures column, at most limit; nullopt for NULL, the capture whose text could
// not be read. Arrays of plain numbers, as earlier versions wrote them, read as figures without labels;
// an element that is no finite number is left out. Figures without "decimals", or with one that is no
// count of digits, do not know them. Anything else reads as no figures.
std::optional<QList<Figure>> figuresFromStored(const QVariant& column, int limit = MaxFiguresKept);

} // namespace korvane
