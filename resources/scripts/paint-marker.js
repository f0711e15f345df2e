// Paints the freshness marker: a block of 2 x 2 cells in the bottom-right corner of the page's viewport,
// inside the band of request.edge view pixels that the snapshot cuts away; bit i of request.pattern paints
// cell i white (top-left, top-right, bottom-left, bottom-right). Answers where it lies, in page pixels,
// with the size of the viewport, scroll bars included, which the view shows whole:
// {left, top, cell, viewportWidth, viewportHeight}; no fields when there is no room for it.
//
// Fixed to the viewport, so it takes no room in the page's layout and adds nothing to what scrolls; its
// own inline declarations outrank the page's style sheets; above everything, and never the target of the
// mouse. Fixed positions end where the viewport's scroll bars begin, so the block sits just inside them,
// as large as fits in the cut band beside them (both scroll bars leave two pixels), at most
// request.cellMax page pixels a cell. A page whose root element holds fixed boxes elsewhere (a
// transformed root) gets no marker. The element is kept in a variable of our own script world, which the
// page's scripts cannot see.
(function (request) {
  var pattern = request.pattern, edge = request.edge;
  var root = document.documentElement;
  if (!root || !root.appendChild || !innerWidth || !innerHeight)
    return {};
  var marker = window.korvaneFrameMarker;
  if (!marker) {
    marker = window.korvaneFrameMarker = document.createElementNS('http://www.w3.org/1999/xhtml', 'div');
    for (var i = 0; i < 4; ++i)
      marker.appendChild(marker.ownerDocument.createElementNS('http://www.w3.org/1999/xhtml', 'div'));
  }
  var style = 'all:initial!important;display:block!important;position:fixed!important;' +
      'right:0!important;bottom:0!important;z-index:2147483647!important;' +
      'pointer-events:none!important;overflow:hidden!important;';
  marker.style.cssText = style + 'width:0!important;height:0!important';
  root.appendChild(marker);
  var box = marker.getBoundingClientRect();
  var roomX = box.right - innerWidth * (1 - edge / request.viewWidth);
  var roomY = box.bottom - innerHeight * (1 - edge / request.viewHeight);
  var cell = Math.min(request.cellMax, Math.floor(Math.max(roomX, roomY) / 2));
  if (cell < 1 || box.right > innerWidth || box.bottom > innerHeight ||
      box.right < 2 * cell || box.bottom < 2 * cell) {
    marker.remove();
    return {};
  }
  marker.style.cssText = style + 'width:' + 2 * cell + 'px!important;height:' + 2 * cell + 'px!important';
  for (var i = 0; i < 4; ++i)
    marker.children[i].style.cssText = 'all:initial!important;display:block!important;' +
        'position:absolute!important;width:' + cell + 'px!important;height:' + cell + 'px!important;' +
        'left:' + (i % 2) * cell + 'px!important;top:' + (i >> 1) * cell + 'px!important;' +
        'background:' + (pattern >> i & 1 ? '#fff' : '#000') + '!important';
  return {left: box.right - 2 * cell, top: box.bottom - 2 * cell, cell: cell, viewportWidth: innerWidth,
          viewportHeight: innerHeight};
})
