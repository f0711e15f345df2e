// Scrolls every element of request.chain, in the form scrolled-chain.js answers, that the page still has
// back to its offsets; an element that no selector finds any more is left as it is. Answers how many were
// found.
(function (request) {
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
  var restored = 0;
  request.chain.forEach(function(entry) {
    var element = locate(entry.steps);
    if (element) {
      element.scrollLeft = entry.left;
      element.scrollTop = entry.top;
      restored++;
    }
  });
  return {restored: restored};
})
