// The arithmetic of a list that draws only the rows in view: which rows a scroll position
// shows, where to scroll so that a row is seen, where a key moves the active row, and a pool
// of row elements kept by the row they show (a row under the pointer keeps its element, and no
// element is made again while the list scrolls). No document here: the list box draws.
var ListWindow = (function () {
    // Rows [first, end) to draw: those in view and `overscan` rows either side.
    function range(count, rowHeight, scrollTop, viewHeight, overscan) {
        if (count <= 0) {
            return { first: 0, end: 0 };
        }
        var h = rowHeight > 0 ? rowHeight : 1;
        var top = Math.floor(Math.max(0, scrollTop) / h);
        var seen = Math.ceil(Math.max(0, viewHeight) / h) + 1;
        var first = Math.max(0, Math.min(count - 1, top) - overscan);
        var end = Math.min(count, top + seen + overscan);
        return { first: first, end: Math.max(end, first + 1) };
    }

    // The scroll position that shows row `index` whole, moving as little as it can.
    function scrollFor(index, rowHeight, scrollTop, viewHeight) {
        var top = index * rowHeight;
        if (top < scrollTop) {
            return top;
        }
        if (top + rowHeight > scrollTop + viewHeight) {
            return Math.max(0, top + rowHeight - viewHeight);
        }
        return scrollTop;
    }

    // Where a key of the listbox pattern moves the active row, or null for a key it leaves.
    // index -1: no row is active yet, so every key but End lands on the first row.
    function move(key, index, count, pageRows) {
        if (count <= 0) {
            return null;
        }
        var page = Math.max(1, pageRows - 1);
        var at = index < 0 || index >= count ? -1 : index;
        var to;
        switch (key) {
        case 'ArrowDown': to = at < 0 ? 0 : at + 1; break;
        case 'ArrowUp': to = at < 0 ? 0 : at - 1; break;
        case 'PageDown': to = at < 0 ? 0 : at + page; break;
        case 'PageUp': to = at < 0 ? 0 : at - page; break;
        case 'Home': to = 0; break;
        case 'End': to = count - 1; break;
        default: return null;
        }
        return Math.max(0, Math.min(count - 1, to));
    }

    // Row elements by the row they show. place(first, end) answers the rows of the window in
    // order, each { index, row, moved } (moved: the element showed another row, or is new);
    // elements whose rows left the window show the rows that came in.
    function RowPool(create) {
        var shown = new Map();
        var spare = [];
        var made = 0;

        function place(first, end) {
            shown.forEach(function (row, index) {
                if (index < first || index >= end) {
                    spare.push(row);
                    shown.delete(index);
                }
            });
            var out = [];
            for (var i = first; i < end; i++) {
                var row = shown.get(i);
                var moved = false;
                if (row === undefined) {
                    moved = true;
                    if (spare.length) {
                        row = spare.pop();
                    } else {
                        row = create();
                        made++;
                    }
                    shown.set(i, row);
                }
                out.push({ index: i, row: row, moved: moved });
            }
            return out;
        }

        return {
            place: place,
            // The elements no row needs now: out of the document until a row takes them.
            spares: function () { return spare.slice(); },
            rowAt: function (index) { return shown.get(index) || null; },
            made: function () { return made; }
        };
    }

    return { range: range, scrollFor: scrollFor, move: move, RowPool: RowPool };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ListWindow: ListWindow };
}
