// How far the page is scrolled, CSS pixels: left to the right, top down. The element that really scrolls
// is the root element in standards mode, the body in quirks mode.
(function (request) {
  var e = document.scrollingElement || document.documentElement || document.body;
  return e ? {left: Math.round(e.scrollLeft), top: Math.round(e.scrollTop)} : {left: 0, top: 0};
})
