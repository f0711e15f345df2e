#include "monitor/ScrolledChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane {

// Both scripts pass an element as {steps: [[selector, ...], ...], left: scrollLeft, top: scrollTop}.

QString scrolledChainScript()
{
    return QStringLiteral(R"JS((function() {
  // Selectors finding the element again in its own document after a reload, tried in turn: from the
  // nearest ancestor-or-self whose id is unique, then by tag and child position from the root element.
  function selectorsOf(element) {
    var doc = element.ownerDocument;
    var anchored = null, byPosition = [];
    for (var e = element; e; e = e.parentElement) {
      var step = ':root';
      if (e.parentElement) {
        var position = 1;
        for (var s = e.previousElementSibling; s; s = s.previousElementSibling)
          position++;
        step = CSS.escape(e.localName) + ':nth-child(' + position + ')';
      }
      if (!anchored && e.id && doc.querySelectorAll('#' + CSS.escape(e.id)).length === 1)
        anchored = ['#' + CSS.escape(e.id)].concat(byPosition);
      byPosition.unshift(step);
    }
    var selectors = [byPosition.join(' > ')];
    if (anchored)
      selectors.unshift(anchored.join(' > '));
    return selectors;
  }

  // The element under the centre of the view, followed into frames of the same origin. The document of
  // a frame of another origin is out of reach (contentDocument is null there): the walk stops at its
  // frame element, and what scrolls inside that frame is not seen.
  var frames = [];
  var x = innerWidth / 2, y = innerHeight / 2;
  var hit = document.elementFromPoint(x, y);
  while (hit && hit.contentDocument) {
    var box = hit.getBoundingClientRect();
    var style = hit.ownerDocument.defaultView.getComputedStyle(hit);
    x -= box.left + hit.clientLeft + parseFloat(style.paddingLeft);
    y -= box.top + hit.clientTop + parseFloat(style.paddingTop);
    var inner = hit.contentDocument.elementFromPoint(x, y);
    if (!inner)
      break;
    frames.push(hit);
    hit = inner;
  }

  // Up from there to the top document's root, frame elements included. The element that scrolls the top
  // document itself is left out: its offsets are the document's own.
  var chain = [];
  for (var e = hit; e;) {
    var left = Math.round(e.scrollLeft), top = Math.round(e.scrollTop);
    var scrollsTopDocument = e.ownerDocument === document && e === document.scrollingElement;
    if (!scrollsTopDocument && (left !== 0 || top !== 0))
      chain.unshift({steps: frames.map(selectorsOf).concat([selectorsOf(e)]), left: left, top: top});
    e = e.parentElement || frames.pop() || null;
  }
  return chain;
})())JS");
}

std::optional<ScrolledChain> scrolledChainFromAnswer(const QVariant& answer)
{
    if (answer.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    ScrolledChain chain;
    for (const QVariant& entry : answer.toList()) {
        const QVariantMap fields = entry.toMap();
        ScrolledElement element;
        for (const QVariant& step : fields.value(QStringLiteral("steps")).toList()) {
            const QStringList selectors = step.toStringList();
            if (selectors.isEmpty())
                return std::nullopt;
            element.steps << selectors;
        }
        if (element.steps.isEmpty())
            return std::nullopt;
        element.offset =
            QPoint(fields.value(QStringLiteral("left")).toInt(), fields.value(QStringLiteral("top")).toInt());
        chain << element;
    }
    return chain;
}

QJsonArray scrolledChainJson(const ScrolledChain& chain)
{
    QJsonArray elements;
    for (const ScrolledElement& element : chain) {
        QJsonArray steps;
        for (const QStringList& selectors : element.steps)
            steps.append(QJsonArray::fromStringList(selectors));
        elements.append(QJsonObject{{QStringLiteral("steps"), steps},
                                    {QStringLiteral("left"), element.offset.x()},
                                    {QStringLiteral("top"), element.offset.y()}});
    }
    return elements;
}

QString restoreScrolledChainScript(const ScrolledChain& chain)
{
    // JSON is a script expression as it stands: the chain goes in as data, never as code.
    return QStringLiteral(R"JS((function(chain) {
  function find(doc, selectors) {
    for (var i = 0; i < selectors.length; i++) {
      var found = doc.querySelector(selectors[i]);
      if (found)
        return found;
    }
    return null;
  }
  function locate(steps) {
    var doc = document;
    for (var i = 0;; i++) {
      var element = find(doc, steps[i]);
      if (!element || i === steps.length - 1)
        return element;
      doc = element.contentDocument;
      if (!doc)
        return null;
    }
  }
  chain.forEach(function(entry) {
    var element = locate(entry.steps);
    if (element) {
      element.scrollLeft = entry.left;
      element.scrollTop = entry.top;
    }
  });
  return true;
})(%1))JS")
        .arg(QString::fromUtf8(QJsonDocument(scrolledChainJson(chain)).toJson(QJsonDocument::Compact)));
}

} // namespace korvane
