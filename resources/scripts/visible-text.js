// The text nodes that show inside the area request.left, top, right, bottom (CSS pixels of the viewport),
// in reading order, with their places: {nodes: [{text, left, top, right, bottom, line}, ...]}, line
// counting the rows from 0; nodes is null when there is no document. At most request.budget characters
// are handed on, and what was found within request.deadlineMs milliseconds.
// One pass over the text nodes. A node counts when one of its line boxes overlaps the area after
// every clipping ancestor (overflow other than visible: scrolled lists, zero-size boxes) has cut the
// area down; its box is the union of those line boxes. Lines are formed by rows: a node whose top lies
// above the middle of the row's first node belongs to that row, so a small label beside a large
// figure reads on the same line. A page of megabytes of text hands on its first MaxShownCharacters; a
// page of hundreds of thousands of nodes, what was found within MaxReadingMs.
(function (request) {
    var area = [request.left, request.top, request.right, request.bottom];
    var budget = request.budget, deadline = request.deadlineMs;
    deadline += performance.now();
    var root = document.body || document.documentElement;
    if (!root)
        return {nodes: null};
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
    var visited = 0;
    for (var node = walker.nextNode(); node && budget > 0; node = walker.nextNode()) {
        if ((++visited & 255) === 0 && performance.now() > deadline)
            break;
        var parent = node.parentElement;
        if (!parent || !/\S/.test(node.nodeValue))
            continue;
        range.selectNodeContents(node);
        var rects = range.getClientRects();
        // Most nodes of a long page lie outside the area: they are left before their styles are read.
        var inArea = false;
        for (var i = 0; i < rects.length && !inArea; ++i)
            inArea = rects[i].width > 0 && rects[i].height > 0 &&
                     intersect(area, [rects[i].left, rects[i].top, rects[i].right, rects[i].bottom]);
        if (!inArea || getComputedStyle(parent).visibility !== 'visible')
            continue;
        var clip = clipOf(parent);
        if (!clip)
            continue;
        var item = null;
        for (var i = 0; i < rects.length; ++i) {
            var r = rects[i];
            if (r.width > 0 && r.height > 0 && intersect(clip, [r.left, r.top, r.right, r.bottom])) {
                if (!item) {
                    item = {left: r.left, top: r.top, right: r.right, bottom: r.bottom, first: r.bottom};
                } else {
                    item.left = Math.min(item.left, r.left);
                    item.right = Math.max(item.right, r.right);
                    item.bottom = Math.max(item.bottom, r.bottom);
                }
            }
        }
        if (!item)
            continue;
        // Runs of white space read as one space, but for the no-break and thin spaces that separate a
        // number's thousands ("1\u00a0234,56"): the figure reader tells them from a space between numbers.
        item.text = node.nodeValue.substring(0, budget).replace(/[^\S\u00a0\u2009\u202f]+/g, ' ').trim();
        budget -= item.text.length;
        found.push(item);
    }
    found.sort(function (a, b) { return a.top - b.top || a.left - b.left; });
    var rows = [];
    found.forEach(function (item) {
        var row = rows[rows.length - 1];
        if (row && item.top < row.middle)
            row.items.push(item);
        else
            rows.push({middle: (item.top + item.first) / 2, items: [item]});
    });
    var shown = [];
    rows.forEach(function (row, line) {
        row.items.sort(function (a, b) { return a.left - b.left; });
        row.items.forEach(function (item) {
            shown.push({text: item.text, left: item.left, top: item.top, right: item.right, bottom: item.bottom,
                        line: line});
        });
    });
    return {nodes: shown};
})
