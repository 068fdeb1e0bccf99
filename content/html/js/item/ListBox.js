// A list box after the listbox pattern: the list is one Tab stop and holds the focus, the
// active option is told by aria-activedescendant, and only the rows in view (and a few more
// either side) are in the document, each element kept by the row it shows. Rows are of one
// height; margins of the first and last rows drawn stand for the rows not drawn. The text of an
// empty list is outside the options, beside the list, and describes it.
//
// options: create() -> a new row element; bind(element, index) fills it (cheaply: it runs for
// every row drawn on every draw); empty: the element for the empty list's text; virtual: false
// draws every row (a short list of fixed length).
function ListBox(list, options) {
    // Rows drawn beyond each edge of the view: every drawn row costs layout on each key typed,
    // and a scroll draws the rows it brings in before the frame shows them.
    var OVERSCAN = 4;
    var FALLBACK_ROW = 24;
    var count = 0;
    var activeIndex = -1;
    var rowHeight = 0;
    var pool = ListWindow.RowPool(function () {
        var row = options.create();
        row.setAttribute('role', 'option');
        return row;
    });
    var style = window.getComputedStyle(list);
    var padTop = parseFloat(style.paddingTop) || 0;
    var padBottom = parseFloat(style.paddingBottom) || 0;
    var empty = options.empty || null;
    var drawing = false;
    // The list's height and scroll position as last seen: a read of them on every draw would
    // make the browser lay out the page in the middle of the changes (more than once a key).
    var view = -1;
    var scroll = 0;
    var observed = typeof ResizeObserver === 'function' && options.virtual !== false;
    var edges = { top: null, bottom: null };

    list.setAttribute('role', 'listbox');
    list.setAttribute('tabindex', '0');
    if (empty) {
        if (!empty.id) {
            empty.id = list.id + '-empty';
        }
        empty.hidden = true;
    }

    function optionId(index) {
        return list.id + '-option-' + index;
    }

    function height() {
        return rowHeight > 0 ? rowHeight : FALLBACK_ROW;
    }

    function viewHeight() {
        if (view < 0 || !observed) {
            view = list.clientHeight;
            scroll = list.scrollTop;
        }
        return view;
    }

    function setScroll(top) {
        list.scrollTop = top;
        scroll = list.scrollTop;
    }

    function measure() {
        if (rowHeight > 0 || viewHeight() <= 0) {
            return;
        }
        var row = list.querySelector('[role="option"]');
        if (row && row.offsetHeight > 0) {
            rowHeight = row.offsetHeight;
        }
    }

    function windowNow() {
        if (options.virtual === false) {
            return { first: 0, end: count };
        }
        return ListWindow.range(count, height(), scroll - padTop, viewHeight(), OVERSCAN);
    }

    function place() {
        var win = windowNow();
        var rows = pool.place(win.first, win.end);
        var before = list.firstChild;
        rows.forEach(function (r) {
            var el = r.row;
            if (r.moved) {
                el.id = optionId(r.index);
                el.setAttribute('data-index', String(r.index));
                el.setAttribute('aria-posinset', String(r.index + 1));
            }
            if (el.getAttribute('aria-setsize') !== String(count)) {
                el.setAttribute('aria-setsize', String(count));
            }
            options.bind(el, r.index);
            el.classList.toggle('active', r.index === activeIndex);
            // In the order of the rows, moving only what is out of place.
            if (el !== before) {
                list.insertBefore(el, before);
            } else {
                before = before.nextSibling;
            }
        });
        pool.spares().forEach(function (el) {
            if (el.parentNode === list) {
                list.removeChild(el);
            }
        });
        // Margins of the first and last rows drawn (the list's own padding would not let a
        // flex layout shrink the list).
        var h = height();
        var top = rows.length ? rows[0].row : null;
        var bottom = rows.length ? rows[rows.length - 1].row : null;
        [edges.top, edges.bottom].forEach(function (el) {
            if (el && el !== top && el !== bottom) {
                el.style.marginTop = '';
                el.style.marginBottom = '';
            }
        });
        var margin = function (el, side, px) {
            var value = px > 0 ? px + 'px' : '';
            if (el.style[side] !== value) {
                el.style[side] = value;
            }
        };
        if (top) {
            margin(top, 'marginTop', win.first * h);
            if (top !== bottom) {
                margin(top, 'marginBottom', 0);
            }
        }
        if (bottom) {
            margin(bottom, 'marginBottom', (count - win.end) * h);
            if (top !== bottom) {
                margin(bottom, 'marginTop', 0);
            }
        }
        edges.top = top;
        edges.bottom = bottom;
        var active = pool.rowAt(activeIndex);
        if (active) {
            if (list.getAttribute('aria-activedescendant') !== active.id) {
                list.setAttribute('aria-activedescendant', active.id);
            }
        } else if (list.hasAttribute('aria-activedescendant')) {
            list.removeAttribute('aria-activedescendant');
        }
    }

    // Brings row activeIndex into view, moving as little as it can.
    function reveal() {
        if (activeIndex < 0 || viewHeight() <= 0) {
            return;
        }
        if (options.virtual === false) {
            var row = pool.rowAt(activeIndex);
            var r = row.getBoundingClientRect();
            var v = list.getBoundingClientRect();
            if (r.top < v.top || r.bottom > v.bottom) {
                setScroll(list.scrollTop + (r.top < v.top ? r.top - v.top : r.bottom - v.bottom));
            }
            return;
        }
        var now = scroll - padTop;
        var top = ListWindow.scrollFor(activeIndex, height(), now, view);
        if (top !== now) {
            setScroll(activeIndex === 0 ? 0 : top + padTop);
            place();
        }
    }

    // Draws `n` rows (or the empty text when there are none); `active` (when given) becomes
    // the active row, scrolled into view when it changed.
    function draw(n, emptyText, active) {
        count = Math.max(0, n);
        var next = active === undefined ? activeIndex : active;
        next = next >= 0 && next < count ? next : -1;
        var changed = next !== activeIndex;
        activeIndex = next;
        drawing = true;
        place();
        if (rowHeight <= 0 && count > 0) {
            measure();
            if (rowHeight > 0) {
                place();
            }
        }
        if (changed) {
            reveal();
        }
        drawing = false;
        var isEmpty = count === 0 && !!emptyText;
        list.classList.toggle('list-empty', count === 0);
        if (empty) {
            if (empty.textContent !== (emptyText || '')) {
                empty.textContent = emptyText || '';
            }
            if (empty.hidden !== !isEmpty) {
                empty.hidden = !isEmpty;
            }
        }
        if (isEmpty) {
            list.setAttribute('aria-describedby', empty.id);
        } else if (list.hasAttribute('aria-describedby')) {
            list.removeAttribute('aria-describedby');
        }
    }

    // Makes row `index` the active one and scrolls it into view (index -1: none).
    function setActive(index) {
        activeIndex = index >= 0 && index < count ? index : -1;
        drawing = true;
        place();
        reveal();
        drawing = false;
    }

    // Rows that a page key moves.
    function pageRows() {
        return Math.max(1, Math.floor(viewHeight() / height()));
    }

    list.addEventListener('scroll', function () {
        scroll = list.scrollTop;
        if (!drawing && options.virtual !== false) {
            place();
        }
    });
    if (observed) {
        // A list drawn while its page was hidden has no height yet: it draws again when shown.
        // The text may have grown too: the rows are measured again.
        new ResizeObserver(function () {
            view = list.clientHeight;
            scroll = list.scrollTop;
            rowHeight = 0;
            place();
            measure();
            place();
        }).observe(list);
    }

    return {
        draw: draw,
        // Another list in the same box: from its first row at the next draw, or scrolled to
        // its active row.
        toTop: function () {
            activeIndex = -1;
            if (scroll !== 0 || list.scrollTop !== 0) {
                setScroll(0);
            }
        },
        setActive: setActive,
        active: function () { return activeIndex; },
        count: function () { return count; },
        rowAt: function (index) { return pool.rowAt(index); },
        pageRows: pageRows,
        // The index of the row an element belongs to, or -1.
        indexOf: function (el) {
            var row = el && el.closest ? el.closest('[role="option"]') : null;
            return row && row.parentNode === list ? Number(row.getAttribute('data-index')) : -1;
        },
        move: function (key) { return ListWindow.move(key, activeIndex, count, pageRows()); },
        element: list
    };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ListBox: ListBox };
}
