// The librarian page's keys: on the livesets, on the patches of the chosen liveset (or of a
// search) and on the amplifier's list, and the page's shortcuts. page: what the page lends them
// (its state, its lists and its actions).
function LibrarianKeys(page) {
    // The keys that move the chosen row of a list box (the choice follows them).
    var MOVES = ['ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];

    function isMove(e) {
        return MOVES.indexOf(e.key) >= 0 && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey;
    }

    function onLivesetKey(e) {
        var list = page.services().livesets();
        var l = page.services().selected();
        var at = list.indexOf(l);
        if (isMove(e)) {
            var next = page.listMove('lib-liveset-list', e.key, at, list.length);
            if (next !== null) {
                page.selectLiveset(list[next].id);
            }
        } else if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
            if (at >= 0) {
                page.services().moveLiveset(at, Math.max(0, Math.min(list.length - 1, at + (e.key === 'ArrowUp' ? -1 : 1))));
            }
        } else if (e.key === 'Delete') {
            page.deleteLiveset();
        } else if (e.key === 'F2') {
            page.renameLiveset();
        } else if (e.key === 'Insert') {
            page.newLiveset();
        } else if (e.key === 'Enter' || e.key === 'ArrowRight') {
            page.focusSelected('lib-patch-list');
        } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'v') {
            page.paste();
        } else {
            return;
        }
        e.preventDefault();
    }

    function onPatchKey(e) {
        var l = page.services().selected();
        if (!l) {
            return;
        }
        var ctrl = e.ctrlKey || e.metaKey;
        var plain = !ctrl && !e.altKey;
        if (page.searching() && isMove(e)) {
            var results = page.state.results;
            var found = -1;
            for (var i = 0; i < results.length && found < 0; i++) {
                if (results[i].liveset === l && results[i].index === page.state.patch) {
                    found = i;
                }
            }
            var to = page.listMove('lib-patch-list', e.key, found, results.length);
            if (to !== null) {
                page.choose(page.rowTarget(to));
            }
        } else if (isMove(e)) {
            var next = page.listMove('lib-patch-list', e.key, page.state.patch, l.patches.length);
            if (next !== null) {
                page.state.patch = next;
                page.render();
            }
        } else if (plain && e.key.toLowerCase() === 's' && page.state.patch >= 0) {
            page.toggleFavorite(l, page.state.patch);
        } else if (plain && e.key.toLowerCase() === 't' && page.state.patch >= 0) {
            page.editTags();
        } else if (e.key === 'Escape' && page.searching()) {
            page.setQuery('');
            page.state.favorites = false;
            $('#lib-search').val('');
            page.render();
        } else if (e.altKey && !page.searching() && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
            var moved = Math.max(0, Math.min(l.patches.length - 1, page.state.patch + (e.key === 'ArrowUp' ? -1 : 1)));
            if (page.state.patch >= 0 && moved !== page.state.patch && page.services().movePatch(l, page.state.patch, l, moved, false)) {
                page.state.patch = moved;
                page.render();
            }
        } else if (e.key === 'Enter') {
            page.tryPatch();
        } else if (e.key === 'F2') {
            page.renamePatch();
        } else if (e.key === 'Delete') {
            page.deletePatch();
        } else if (e.key === 'ArrowLeft') {
            page.focusSelected('lib-liveset-list');
        } else if (e.key === 'ArrowRight') {
            page.focusSelected('lib-inst-list');
        } else if (ctrl && (e.key.toLowerCase() === 'x' || e.key.toLowerCase() === 'c') && page.state.patch >= 0) {
            page.state.clipboard = { liveset: l, index: page.state.patch, cut: e.key.toLowerCase() === 'x' };
        } else if (ctrl && e.key.toLowerCase() === 'v') {
            page.paste();
        } else {
            return;
        }
        e.preventDefault();
    }

    function onInstKey(e) {
        if (isMove(e)) {
            var next = page.listMove('lib-inst-list', e.key, page.state.row, instLiveset.count());
            if (next !== null) {
                page.state.row = next;
                page.render();
            }
        } else if (e.key === 'ArrowLeft') {
            page.focusSelected('lib-patch-list');
        } else if (e.key === 'Enter') {
            var l = page.services().selected();
            page.readFromInst(page.state.row, l, page.state.patch >= 0 ? page.state.patch + 1 : (l ? l.patches.length : 0));
        } else {
            return;
        }
        e.preventDefault();
    }


    function registerKeys() {
        var group = { group: 'Librarian' };
        Shortcuts.register('Ctrl+F', 'Search the patches of every liveset by name or #tag', function () {
            page.showLibrarian();
            page.focusSearch();
        }, { group: 'Librarian', inFields: true });
        Shortcuts.register('Ctrl+Shift+F', 'Favourites of every liveset (again: all patches)', function () {
            page.showLibrarian();
            page.toggleFavoritesView();
        }, group);
        Shortcuts.register('Ctrl+O', 'Import a .' + SyxFile.EXTENSION + ' file as a new liveset', function () {
            page.services().importSyx(page.syxImported);
        }, group);
        Shortcuts.register('Ctrl+E', 'Save the temporary patch as a .' + SyxFile.EXTENSION + ' file', function () {
            page.saveSyx({ kind: 'temporary' });
        }, group);
        // The lists' own keys (onLivesetKey, onPatchKey, onInstKey above).
        [
            [['ArrowUp', 'ArrowDown'], 'In a list: the previous or next entry'],
            [['Alt+ArrowUp', 'Alt+ArrowDown'], 'Move the chosen liveset or patch up or down'],
            [['ArrowLeft', 'ArrowRight'], 'Go to the list on the left or right'],
            ['Enter', 'Livesets: open the patches; patches: TRY the patch; amplifier: read it into the liveset'],
            ['Insert', 'Livesets: a new liveset'],
            ['F2', 'Rename the chosen liveset or patch'],
            ['Delete', 'Delete the chosen liveset or patch'],
            ['S', 'Patches: mark or unmark as a favourite'],
            ['T', 'Patches: edit the #tags'],
            [['Ctrl+X', 'Ctrl+C'], 'Patches: cut or copy the chosen patch'],
            ['Ctrl+V', 'Paste the cut or copied patch'],
            ['Escape', 'Leave the search; during a drag: drop nothing']
        ].forEach(function (d) { Shortcuts.describe(d[0], d[1], group); });
    }


    return { onLivesetKey: onLivesetKey, onPatchKey: onPatchKey, onInstKey: onInstKey, register: registerKeys };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianKeys: LibrarianKeys };
}
