// The elements scrolled on their own under the centre of the view, outermost first, as
// {chain: [{steps: [[selector, ...], ...], left: scrollLeft, top: scrollTop}, ...]}.
(function (request) {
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
  return {chain: chain};
})
