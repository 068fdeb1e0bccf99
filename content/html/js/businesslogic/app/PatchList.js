// The EDITOR's list of user patches as a list box: one Tab stop, the arrow, page, Home and End
// keys move the active row, Enter or Space chooses it (the amplifier then says which patch is
// current); the current patch, EDITED, WRITING and a patch held for the end of a write are
// marked and said in each row's name.
var PatchList = (function () {
    var names = [];
    var current = -1;
    var held = null;
    var edited = false;
    var writing = false;
    var box = null;
    var choose = function () {};

    function patchLabel(n) {
        return (n < 9 ? '0' : '') + (n + 1);
    }

    function row() {
        var li = document.createElement('li');
        var index = document.createElement('span');
        index.className = 'patch-index';
        var title = document.createElement('span');
        title.className = 'patch-title';
        title.appendChild(document.createTextNode(''));
        li.appendChild(index);
        // Not drawn between flex items; keeps the row's text "01 NAME", as its name begins.
        li.appendChild(document.createTextNode(' '));
        li.appendChild(title);
        return li;
    }

    function rowName(n) {
        var parts = [patchLabel(n) + ' ' + (names[n] || '(no name)')];
        if (n === current) {
            parts.push('current');
            if (edited) {
                parts.push('edited');
            }
            if (writing) {
                parts.push('writing');
            }
        }
        if (n === held) {
            parts.push('chosen: selected when the write has ended');
        }
        return parts.join(', ');
    }

    // Names change in place, down to the text node: a node under the pointer replaced between
    // the press and the release of a click loses that click.
    function bind(li, n) {
        li.setAttribute('data-patch', String(n));
        var index = li.firstChild;
        if (index.textContent !== patchLabel(n)) {
            index.textContent = patchLabel(n);
        }
        var text = li.lastChild.firstChild;
        var name = names[n] || '';
        if (text.nodeValue !== name) {
            text.nodeValue = name;
        }
        var isCurrent = n === current;
        li.classList.toggle('selected', isCurrent);
        li.classList.toggle('edited', isCurrent && edited);
        li.classList.toggle('held', n === held);
        li.setAttribute('aria-selected', isCurrent ? 'true' : 'false');
        if (isCurrent) {
            li.setAttribute('aria-current', 'true');
        } else {
            li.removeAttribute('aria-current');
        }
        var said = rowName(n);
        if (li.getAttribute('aria-label') !== said) {
            li.setAttribute('aria-label', said);
        }
    }

    function draw() {
        box.draw(PATCH_COUNT, null);
    }

    function onKey(e) {
        if (e.altKey || e.ctrlKey || e.metaKey) {
            return;
        }
        if (e.key === 'Enter' || e.key === ' ') {
            if (box.active() >= 0) {
                choose(box.active());
            }
            e.preventDefault();
            return;
        }
        var to = box.move(e.key);
        if (to !== null) {
            box.setActive(to);
            e.preventDefault();
        }
    }

    // onChoose(n): a patch was clicked or chosen by the keys.
    function build(onChoose) {
        choose = onChoose;
        var list = document.getElementById('patch-list');
        list.setAttribute('aria-label', 'User patches');
        box = ListBox(list, { create: row, bind: bind, virtual: false });
        draw();
        $(list).on('click', 'li', function () {
            var n = Number(this.getAttribute('data-patch'));
            box.setActive(n);
            choose(n);
        }).on('keydown', onKey).on('focus', function () {
            // The keys start from the current patch.
            if (box.active() < 0) {
                box.setActive(current >= 0 ? current : 0);
            }
        });
    }

    return {
        build: build,
        patchLabel: patchLabel,
        setNames: function (list) {
            names = list.slice();
            draw();
        },
        setCurrent: function (n) {
            var follow = box.active() === current || box.active() < 0;
            current = n;
            draw();
            if (follow && n >= 0 && n < PATCH_COUNT) {
                box.setActive(n);
            }
        },
        setHeld: function (n) {
            held = n;
            draw();
        },
        setEdited: function (flag) {
            edited = !!flag;
            draw();
        },
        setWriting: function (flag) {
            writing = !!flag;
            box.element.classList.toggle('writing', writing);
            draw();
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { PatchList: PatchList };
}
