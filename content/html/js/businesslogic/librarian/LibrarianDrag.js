// The librarian page's own drag of patches and livesets with the mouse (the web view is no drop
// target, and one mechanism serves all three kinds of target). page: what the page lends it.
function LibrarianDrag(page) {
    var drag = null;

    function clearMarks() {
        $('.lib-list li').removeClass('drop-before drop-after drop-into');
        $('.lib-list').removeClass('drop-end');
    }

    // Where the pointer would drop what is dragged: {kind, ...} or null.
    function dropTarget(x, y) {
        var el = document.elementFromPoint(x, y);
        if (!el) {
            return null;
        }
        var li = el.closest ? el.closest('.lib-list li') : null;
        var list = el.closest ? el.closest('.lib-list') : null;
        if (!list) {
            return null;
        }
        var what = drag.kind;
        if (list.id === 'lib-liveset-list') {
            if (!li || !li.hasAttribute('data-id')) {
                return what === 'liveset' ? { kind: 'livesetEnd', list: list } : null;
            }
            var index = Number(li.getAttribute('data-index'));
            if (what === 'liveset') {
                var r = li.getBoundingClientRect();
                var after = y > r.top + r.height / 2;
                return { kind: 'livesetOrder', li: li, index: after ? index + 1 : index, after: after };
            }
            return { kind: 'intoLiveset', li: li, id: Number(li.getAttribute('data-id')) };
        }
        // Found patches come from many livesets: nothing is dropped between them.
        if (list.id === 'lib-patch-list' && page.searching()) {
            return null;
        }
        if (list.id === 'lib-patch-list' && (what === 'patch' || what === 'row')) {
            if (!li || !li.hasAttribute('data-index') || li.classList.contains('lib-empty')) {
                return { kind: 'patchEnd', list: list };
            }
            var rect = li.getBoundingClientRect();
            var below = y > rect.top + rect.height / 2;
            var i = Number(li.getAttribute('data-index'));
            return { kind: 'patchAt', li: li, index: below ? i + 1 : i, after: below };
        }
        if (list.id === 'lib-inst-list' && what === 'patch' && li && li.hasAttribute('data-drag')) {
            return { kind: 'intoRow', li: li, row: Number(li.getAttribute('data-index')) };
        }
        return null;
    }

    function mark(target) {
        clearMarks();
        if (!target) {
            return;
        }
        if (target.kind === 'patchEnd' || target.kind === 'livesetEnd') {
            $(target.list).addClass('drop-end');
        } else if (target.kind === 'patchAt' || target.kind === 'livesetOrder') {
            $(target.li).addClass(target.after ? 'drop-after' : 'drop-before');
        } else {
            $(target.li).addClass('drop-into');
        }
    }

    function startDrag(e) {
        if (e.button !== 0) {
            return;
        }
        var li = e.currentTarget;
        var kind = li.getAttribute('data-drag');
        if (!kind) {
            return;
        }
        var index = Number(li.getAttribute('data-index'));
        var liveset = page.services().selected();
        // A found patch is dragged from the liveset it lives in.
        if (kind === 'patch' && page.searching()) {
            var found = page.rowTarget(index);
            if (!found) {
                return;
            }
            liveset = found.liveset;
            index = found.index;
        }
        drag = {
            kind: kind,
            index: index,
            liveset: liveset,
            x: e.clientX,
            y: e.clientY,
            text: $(li).find('.lib-name').text(),
            started: false,
            ghost: null,
            target: null
        };
    }

    function moveDrag(e) {
        if (!drag) {
            return;
        }
        if (!drag.started) {
            if (Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) < 5) {
                return;
            }
            drag.started = true;
            drag.ghost = $('<div class="lib-ghost">').text(drag.text).appendTo('body');
            $('body').addClass('lib-dragging');
        }
        drag.ghost.css({ left: e.clientX + 12, top: e.clientY + 8 });
        drag.target = dropTarget(e.clientX, e.clientY);
        mark(drag.target);
        e.preventDefault();
    }

    function endDrag(cancelled) {
        var d = drag;
        drag = null;
        clearMarks();
        $('body').removeClass('lib-dragging');
        if (!d || !d.started) {
            return;
        }
        d.ghost.remove();
        if (cancelled || !d.target) {
            return;
        }
        drop(d, d.target);
    }

    function drop(d, target) {
        var list = page.services().livesets();
        var current = page.services().selected();
        if (d.kind === 'liveset') {
            var to = target.kind === 'livesetEnd' ? list.length : target.index;
            if (to > d.index) {
                to--;
            }
            page.services().moveLiveset(d.index, to);
            return;
        }
        if (d.kind === 'patch') {
            var source = d.liveset;
            if (!source || !source.patches[d.index]) {
                return;
            }
            if (target.kind === 'patchAt' || target.kind === 'patchEnd') {
                var at = target.kind === 'patchEnd' ? current.patches.length : target.index;
                if (source === current && at > d.index) {
                    at--;
                }
                if (page.services().movePatch(source, d.index, current, at, false)) {
                    page.state.patch = at;
                    page.render();
                }
            } else if (target.kind === 'intoLiveset') {
                var into = page.services().find(target.id);
                if (into && into !== source && page.services().movePatch(source, d.index, into, into.patches.length, false)) {
                    page.state.patch = -1;
                    page.render();
                }
            } else if (target.kind === 'intoRow') {
                page.writeToInst(source.patches[d.index], target.row);
            }
            return;
        }
        if (d.kind === 'row' && current && (target.kind === 'patchAt' || target.kind === 'patchEnd')) {
            page.readFromInst(d.index, current, target.kind === 'patchEnd' ? current.patches.length : target.index);
        }
    }


    return { start: startDrag, move: moveDrag, end: endDrag, active: function () { return drag !== null; } };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianDrag: LibrarianDrag };
}
