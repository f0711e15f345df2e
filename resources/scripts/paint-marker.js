// Paints the freshness marker into the band of request.edge view pixels along the right and bottom
// edges that the snapshot cuts away: four cells of request.cellLength device pixels in a strip, bit i of
// request.pattern painting cell i light. request.viewWidth and viewHeight are the view's size in its own
// pixels and request.viewScale the device pixels to one of them. Answers where the strip lies, in device
// pixels of the view's framebuffer: {left, top, thickness, vertical}, vertical when it runs down the right
// edge; no fields when it found no place, or could not make sure nothing hides it.
//
// The marker is fixed to the viewport's bottom-right corner, just inside any scroll bars, as a strip
// along the edge whose cut band has the more room beside them. Its own inline declarations outrank the
// page's style sheets; it sits above everything in the page, and once in place it is never the target of
// the mouse.
//
// What can hide it is dealt with on the spot:
// - a modal dialog and its backdrop lie above the whole page: the marker then goes into the topmost
//   dialog, which draws above its own backdrop;
// - a root element with a transform, will-change, contain or perspective holds fixed boxes instead of the
//   viewport, and zoom on an ancestor scales them: the marker undoes the zoom, and its place is measured
//   and corrected by the offset and scale that such a holder gives it;
// - the page's own hit test then confirms that the marker lies where it was meant to be and that nothing
//   covers it;
// - forced dark mode darkens light backgrounds: the light cells are of a mid grey that it leaves alone.
// A marker that still does not land where it should, or that something else covers, is removed and the
// answer has no fields: the capture then goes on unproven. The element is kept in a variable of our own
// script world, which the page's scripts cannot see.
(function (request) {
    var pattern = request.pattern, edge = request.edge, viewWidth = request.viewWidth,
        viewHeight = request.viewHeight, viewScale = request.viewScale, cellLength = request.cellLength,
        thicknessMax = request.thicknessMax;
    var xhtml = 'http://www.w3.org/1999/xhtml';
    var root = document.documentElement;
    if (!root || root.namespaceURI !== xhtml || !window.devicePixelRatio)
        return {};
    var marker = window.korvaneFrameMarker;
    if (!marker) {
        marker = window.korvaneFrameMarker = document.createElementNS(xhtml, 'div');
        for (var i = 0; i < 4; ++i)
            marker.appendChild(document.createElementNS(xhtml, 'div'));
    }
    var ratio = window.devicePixelRatio;
    var viewport = window.visualViewport;
    // The viewport inside its scroll bars and the start of the cut band, in device pixels.
    var right = Math.round((viewport ? viewport.width : root.clientWidth) * ratio);
    var bottom = Math.round((viewport ? viewport.height : root.clientHeight) * ratio);
    var bandLeft = Math.ceil((viewWidth - edge) * viewScale);
    var bandTop = Math.ceil((viewHeight - edge) * viewScale);
    var roomX = right - bandLeft, roomY = bottom - bandTop;
    var vertical = roomX > roomY;
    var thickness = Math.min(thicknessMax, vertical ? roomX : roomY);
    var length = 4 * cellLength;
    if (thickness < 1 || (vertical ? bottom : right) < length)
        return {};
    var width = vertical ? thickness : length, height = vertical ? length : thickness;
    var target = {left: right - width, top: bottom - height};

    // Zoom multiplies down the tree. The marker's own zoom brings its lengths back to the document's CSS
    // pixels, which the device pixel ratio turns into device pixels. The root reports the ratio as its
    // zoom unless the page sets one there, and then only the page's: both readings are tried.
    function zoomsToTry(host) {
        var zoom = 1;
        for (var e = host; e; e = e.parentElement)
            zoom *= parseFloat(getComputedStyle(e).zoom) || 1;
        return ratio === 1 ? [1 / zoom] : [ratio / zoom, 1 / zoom];
    }
    function place(host, zoom, left, top, scaleX, scaleY) {
        var px = function (devicePixels) { return devicePixels / ratio + 'px!important;'; };
        var base = 'all:initial!important;display:block!important;margin:0!important;' +
            'forced-color-adjust:none!important;color-scheme:only light!important;';
        marker.style.cssText = base + 'zoom:' + zoom + '!important;' +
            'position:fixed!important;z-index:2147483647!important;' +
            'pointer-events:auto!important;overflow:hidden!important;transform:none!important;' +
            'left:' + px(left) + 'top:' + px(top) + 'width:' + px(width / scaleX) +
            'height:' + px(height / scaleY);
        for (var i = 0; i < 4; ++i) {
            var along = i * cellLength;
            marker.children[i].style.cssText = base + 'position:absolute!important;' +
                'pointer-events:inherit!important;' +
                'left:' + px((vertical ? 0 : along) / scaleX) + 'top:' + px((vertical ? along : 0) / scaleY) +
                'width:' + px((vertical ? thickness : cellLength) / scaleX) +
                'height:' + px((vertical ? cellLength : thickness) / scaleY) +
                'background:' + (pattern >> i & 1 ? '#8c8c8c' : '#000') + '!important;';
        }
        if (marker.parentNode !== host)
            host.appendChild(marker);
        var box = marker.getBoundingClientRect();
        return {left: box.left * ratio, top: box.top * ratio, width: box.width * ratio,
                height: box.height * ratio};
    }
    function near(a, b) { return Math.abs(a - b) < 0.5; }
    function landed(box) {
        return near(box.left, target.left) && near(box.top, target.top) && near(box.width, width) &&
            near(box.height, height);
    }
    // Puts the marker in host at its target as the page reports it; false when the holder of its fixed
    // boxes cannot be measured.
    function placeIn(host, zoom) {
        if (landed(place(host, zoom, target.left, target.top, 1, 1)))
            return true;
        // Placed at 0, 0 it shows where its holder begins and how the holder scales it; lengths come back
        // rounded, so a scale this close to 1 is none.
        var probe = place(host, zoom, 0, 0, 1, 1);
        var unscaled = function (scale) { return Math.abs(scale - 1) < 0.05 ? 1 : scale; };
        var scaleX = unscaled(probe.width / width), scaleY = unscaled(probe.height / height);
        if (!(scaleX > 0) || !(scaleY > 0))
            return false;
        return landed(place(host, zoom, (target.left - probe.left) / scaleX,
                            (target.top - probe.top) / scaleY, scaleX, scaleY));
    }
    // Whether the page's own hit test finds the marker where it was meant to be; otherwise what it
    // found there instead. The hit test works in whole CSS pixels, coarser than a thin strip at some
    // zooms: a few points along the strip are tried.
    function check() {
        var ours = function (e) { return e === marker || (e && e.parentNode === marker); };
        var found = null;
        for (var i = 0; i < 4 * 2 * thickness; ++i) {
            var along = (i >> 1) % 4 * cellLength + cellLength / 2;
            var across = Math.floor(i / 8) + (i & 1) / 2;
            var e = document.elementFromPoint((target.left + (vertical ? across : along)) / ratio,
                                              (target.top + (vertical ? along : across)) / ratio);
            if (ours(e)) {
                found = null;
                break;
            }
            found = found || e || document.documentElement;
        }
        marker.style.setProperty('pointer-events', 'none', 'important');
        return {visible: !found, found: found};
    }
    function placeExactlyIn(host) {
        var zooms = zoomsToTry(host);
        var found = null;
        for (var z = 0; z < zooms.length; ++z) {
            if (!placeIn(host, zooms[z]))
                continue;
            var result = check();
            if (result.visible)
                return {placed: true};
            found = found || result.found;
        }
        return {placed: false, found: found};
    }
    // A modal dialog shows above the page, and the last one opened above the others.
    var host = root;
    var dialogs = document.querySelectorAll('dialog[open]');
    for (var d = dialogs.length - 1; d >= 0; --d) {
        if (getComputedStyle(dialogs[d]).position === 'fixed') {
            host = dialogs[d];
            break;
        }
    }
    var result = placeExactlyIn(host);
    var dialog = result.found && result.found.closest ? result.found.closest('dialog') : null;
    if (!result.placed && dialog && dialog !== host)
        result = placeExactlyIn(dialog);
    if (!result.placed) {
        marker.remove();
        return {};
    }
    return {left: target.left, top: target.top, thickness: thickness, vertical: vertical};
})
