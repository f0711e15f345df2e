#pragma once

#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QJsonArray;

namespace korvane {

// An element of the page that scrolls on its own (a container with overflow), not the document: many
// single-page dashboards keep html and body still and scroll a container instead.
struct ScrolledElement
{
    // How to find the element again after a reload, one step per document from the top one down: every
    // step but the last finds a frame element of the same origin, in whose document the next step looks;
    // the last step finds the element itself. A step holds CSS selectors tried in turn: the first anchored
    // on the nearest id that is unique in its document, the last by tag and child position from the root
    // element, which still finds an element whose id changes with every load.
    QList<QStringList> steps;
    // How far it was scrolled: x its scrollLeft, y its scrollTop, CSS pixels.
    QPoint offset;

    bool operator==(const ScrolledElement& other) const
    {
        return steps == other.steps && offset == other.offset;
    }
};

// The scrolled elements under one point of the view, outermost first: each one holds the next, or the
// frame the next lies in.
using ScrolledChain = QList<ScrolledElement>;

// The chain in the field "chain" of the answer of the page script scrolled-chain.js; empty when the field
// holds no chain (the script failed).
std::optional<ScrolledChain> scrolledChainFromAnswer(const QVariant& chain);

// The chain as JSON data, in the form scrolledChainFromAnswer reads back (as a variant list).
QJsonArray scrolledChainJson(const ScrolledChain& chain);

// The argument of the page script restore-scrolled-chain.js, which scrolls every element of the chain
// that the page still has back to its offsets. An element that no selector finds any more (the page
// changed its layout) is left as it is.
QJsonObject restoreScrolledChainArgument(const ScrolledChain& chain);

} // namespace korvane
