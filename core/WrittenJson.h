#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace korvane {

// The elements of a JSON array as written, each on its own, so that one element with an error leaves the
// others readable and can be written back as it was; nullopt when the text is no array at all. An
// element left open at the end is one element, with its error, and so is text after the array's end.
std::optional<QStringList> writtenArrayElements(QStringView text);

// The array of elements, each as written.
QString writtenArray(const QStringList& elements);

} // namespace korvane
