// Takes the freshness marker out of the page; answers whether there was one.
(function (request) {
  var marker = window.korvaneFrameMarker;
  if (marker)
    marker.remove();
  return {removed: !!marker};
})
