// Scrolls the page by request.x to the right and request.y down; answers where it is scrolled to.
(function (request) {
  window.scrollBy(request.x, request.y);
  return {left: window.scrollX, top: window.scrollY};
})
