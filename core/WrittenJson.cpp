/*
 * Splits the text of a JSON array into its top-level elements by tracking only string and escape
 * state and bracket depth, never parsing an element; each element is kept as written, only
 * trimmed, and writtenArray joins such elements back with commas.
 */
#include "core/WrittenJson.h"

namespace korvane {

std::optional<QStringList> writtenArrayElements(QStringView text)
{
    const QStringView array = text.trimmed();
    if (!array.startsWith(u'['))
        return std::nullopt;
    QStringList elements;
    qsizetype start = 1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    const auto take = [&](qsizetype end) {
        // Empty slices are dropped, so "[]" gives no elements and "[1,,2]" gives two.
        if (const QStringView element = array.mid(start, end - start).trimmed(); !element.isEmpty())
            elements.append(element.toString());
        start = end + 1;
    };
    for (qsizetype i = 1; i < array.size(); ++i) {
        const QChar c = array[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'[' || c == u'{') {
            ++depth;
        } else if ((c == u']' || c == u'}') && depth > 0) {
            --depth;
        } else if (c == u']') {
            // The closing bracket ends the last element, and any text after it becomes one more:
            // "[1,{"a":[2]}] x" gives 1, {"a":[2]} and x.
            take(i);
            take(array.size());
            return elements;
        } else if (c == u',' && depth == 0) {
            take(i);
        }
    }
    take(array.size());
    return elements;
}

QString writtenArray(const QStringList& elements)
{
    return u'[' + elements.join(u',') + u']';
}

} // namespace korvane
