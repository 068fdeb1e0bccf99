// The rows of the librarian's three lists: each row's element, what it shows and what a
// screen reader hears of it, and the list boxes that draw only the rows in view. Only what
// changed is written: a write of the same text or state still has the page laid out anew.
function LibrarianRows() {
    var boxes = {};

    function span(cls) {
        var el = document.createElement('span');
        el.className = cls;
        return el;
    }

    function item() {
        var li = document.createElement('li');
        var star = span('lib-star');
        star.hidden = true;
        [span('patch-index'), star, span('lib-name'), span('lib-tags'), span('lib-slot')].forEach(function (el) { li.appendChild(el); });
        return li;
    }

    function setText(el, text) {
        if (el.textContent !== text) {
            el.textContent = text;
        }
    }

    function setAttr(el, name, value) {
        if (value === null || value === undefined) {
            if (el.hasAttribute(name)) {
                el.removeAttribute(name);
            }
        } else if (el.getAttribute(name) !== String(value)) {
            el.setAttribute(name, String(value));
        }
    }

    function tagText(tags) {
        return tags && tags.length ? tags.map(function (t) { return '#' + t; }).join(' ') : '';
    }

    // What a screen reader says for a row: its number, name and marks in words.
    function rowName(row) {
        var parts = [row.extra ? row.extra + ' ' + row.text : row.text];
        if (row.star) {
            parts.push('favourite');
        }
        if (row.tags && row.tags.length) {
            parts.push('tags ' + row.tags.join(', '));
        }
        if (row.note) {
            parts.push(row.note);
        } else if (row.where !== undefined) {
            parts.push('in ' + row.where);
        } else if (row.slot) {
            parts.push('to user patch ' + row.slot);
        }
        if (row.fixed) {
            parts.push('not transferred');
        }
        return parts.join(', ');
    }

    function bindRow(li, row) {
        var c = li.children;
        setAttr(li, 'data-id', row.id);
        setAttr(li, 'data-drag', row.drag || null);
        setAttr(li, 'title', row.title || null);
        setAttr(li, 'aria-selected', row.selected ? 'true' : 'false');
        setAttr(li, 'aria-disabled', row.fixed ? 'true' : null);
        setAttr(li, 'aria-label', rowName(row));
        li.classList.toggle('selected', !!row.selected);
        li.classList.toggle('lib-fixed', !!row.fixed);
        li.classList.toggle('lib-unreadable', !!row.note);
        setText(c[0], row.extra);
        // Patches show their star (clicked to change) and tags; other rows have neither.
        var star = c[1];
        if (star.hidden !== (row.star === undefined)) {
            star.hidden = row.star === undefined;
        }
        star.classList.toggle('on', !!row.star);
        setText(star, row.star ? '\u2605' : '\u2606');
        setAttr(star, 'title', row.star === undefined ? null : row.star ? 'Favourite (S)' : 'Mark as a favourite (S)');
        setText(c[2], row.text);
        setText(c[3], tagText(row.tags));
        var slot = c[4];
        if (row.note) {
            setText(slot, row.note);
            setAttr(slot, 'title', row.noteTitle || row.note);
        } else if (row.where !== undefined) {
            setText(slot, row.where);
            setAttr(slot, 'title', 'In the liveset "' + row.where + '"');
        } else {
            setText(slot, row.slot ? '\u2192 ' + row.slot : '');
            setAttr(slot, 'title', row.slot ? 'EXPORT ALL writes this patch into user patch ' + row.slot : null);
        }
    }

    function makeBox(listId) {
        var list = document.getElementById(listId);
        var empty = document.createElement('p');
        empty.className = 'lib-empty';
        list.parentNode.insertBefore(empty, list.nextSibling);
        var entry = { rowOf: function () { return null; } };
        entry.box = ListBox(list, {
            create: item,
            bind: function (li, i) { bindRow(li, entry.rowOf(i)); },
            empty: empty
        });
        boxes[listId] = entry;
    }

    // Shows `count` rows of a list, rowOf(i) making row i's data; `selected` is the chosen row.
    function fill(listId, count, rowOf, empty, selected) {
        var entry = boxes[listId];
        entry.rowOf = rowOf;
        entry.box.draw(count, empty, selected);
    }

    return { boxes: boxes, makeBox: makeBox, fill: fill, setText: setText, setAttr: setAttr };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianRows: LibrarianRows };
}
