#pragma once

#include <QString>

namespace korvane {

// A background watch's id: given once when the watch is added and never changed, so that its history,
// tracked figures and report stay its own whatever it is called later. The main tab's watch is the
// empty id.

// A new id, unlike any other: "w" and 16 hex digits.
QString newWatchId();
// The id of a watch kept before watches had ids, from the name it was kept under then: the same name
// always gives the same id, so its earlier captures stay its own.
QString watchIdOfName(const QString& name);
// Whether text can be a kept watch's id: 1 to 64 ASCII letters, digits, '-' and '_'.
bool isWatchId(const QString& text);

} // namespace korvane
