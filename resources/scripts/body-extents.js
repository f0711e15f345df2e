// The body's scroll extents, CSS pixels; no fields when the document has no body.
(function (request) {
  var body = document.body;
  return body ? {height: body.scrollHeight, width: body.scrollWidth} : {};
})
