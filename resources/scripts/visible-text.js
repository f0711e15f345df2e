// The text nodes that show inside the area request.left, top, right, bottom (CSS pixels of the viewport),
// in reading order, as {lines: [text, ...]}; lines is null when there is no document.
// One pass over the text nodes. A node counts when one of its line boxes overlaps the area after every
// clipping ancestor (overflow other than visible: scrolled lists, zero-size boxes) has cut the area down.
// Lines are formed by rows: a node whose top lies above the middle of the row's first node belongs to that
// row, so a small label beside a large figure reads on the same line.
(function (request) {
  var area = [request.left, request.top, request.right, request.bottom];
  var root = document.body || document.documentElement;
  if (!root)
    return {lines: null};
  function intersect(a, b) {
    var r = [Math.max(a[0], b[0]), Math.max(a[1], b[1]), Math.min(a[2], b[2]), Math.min(a[3], b[3])];
    return r[0] < r[2] && r[1] < r[3] ? r : null;
  }
  var clips = new Map();
  function clipOf(element) {
    if (!element || element === document.body || element === document.documentElement)
      return area;
    if (clips.has(element))
      return clips.get(element);
    var clip = clipOf(element.parentElement);
    var style = getComputedStyle(element);
    if (clip && style.display !== 'inline' &&
      (style.overflowX !== 'visible' || style.overflowY !== 'visible')) {
      var box = element.getBoundingClientRect();
      var left = box.left + element.clientLeft, top = box.top + element.clientTop;
      clip = intersect(clip, [left, top, left + element.clientWidth, top + element.clientHeight]);
    }
    clips.set(element, clip);
    return clip;
  }
  var found = [];
  var range = document.createRange();
  var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    var text = node.nodeValue.replace(/\s+/g, ' ').trim();
    var parent = node.parentElement;
    if (!text || !parent || getComputedStyle(parent).visibility !== 'visible')
      continue;
    var clip = clipOf(parent);
    if (!clip)
      continue;
    range.selectNodeContents(node);
    var rects = range.getClientRects();
    for (var i = 0; i < rects.length; ++i) {
      var r = rects[i];
      if (r.width > 0 && r.height > 0 && intersect(clip, [r.left, r.top, r.right, r.bottom])) {
        found.push({text: text, left: r.left, top: r.top, bottom: r.bottom});
        break;
      }
    }
  }
  found.sort(function (a, b) { return a.top - b.top || a.left - b.left; });
  var rows = [];
  found.forEach(function (item) {
    var row = rows[rows.length - 1];
    if (row && item.top < row.middle)
      row.items.push(item);
    else
      rows.push({middle: (item.top + item.bottom) / 2, items: [item]});
  });
  var lines = [];
  rows.forEach(function (row) {
    row.items.sort(function (a, b) { return a.left - b.left; });
    row.items.forEach(function (item) { lines.push(item.text); });
  });
  return {lines: lines};
})
