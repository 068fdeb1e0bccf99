// The librarian page's keys: on the livesets, on the patches of the chosen liveset (or of a
// search) and on the amplifier's list, and the page's shortcuts. page: what the page lends them
// (its state, its lists and its actions).
function LibrarianKeys(page) {
    function moveSelection($list, delta, count) {
        var current = Number($list.children('li.selected').attr('data-index'));
        var next = isNaN(current) ? 0 : Math.max(0, Math.min(count - 1, current + delta));
        return count > 0 ? next : -1;
    }

    function onLivesetKey(e) {
        var list = page.services().livesets();
        var l = page.services().selected();
        var at = list.indexOf(l);
        if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            var delta = e.key === 'ArrowUp' ? -1 : 1;
            if (e.altKey && at >= 0) {
                page.services().moveLiveset(at, Math.max(0, Math.min(list.length - 1, at + delta)));
            } else {
                var next = moveSelection($('#lib-liveset-list'), delta, list.length);
                if (next >= 0) {
                    page.selectLiveset(list[next].id);
                }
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
        if (page.searching() && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
            page.choose(page.rowTarget(moveSelection($('#lib-patch-list'), e.key === 'ArrowUp' ? -1 : 1, page.state.results.length)));
        } else if (plain && e.key.toLowerCase() === 's' && page.state.patch >= 0) {
            page.toggleFavorite(l, page.state.patch);
        } else if (plain && e.key.toLowerCase() === 't' && page.state.patch >= 0) {
            page.editTags();
        } else if (e.key === 'Escape' && page.searching()) {
            page.setQuery('');
            page.state.favorites = false;
            $('#lib-search').val('');
            page.render();
        } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            var delta = e.key === 'ArrowUp' ? -1 : 1;
            if (e.altKey && page.state.patch >= 0) {
                var to = Math.max(0, Math.min(l.patches.length - 1, page.state.patch + delta));
                if (to !== page.state.patch && page.services().movePatch(l, page.state.patch, l, to, false)) {
                    page.state.patch = to;
                    page.render();
                }
            } else {
                page.state.patch = moveSelection($('#lib-patch-list'), delta, l.patches.length);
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
        if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            page.state.row = moveSelection($('#lib-inst-list'), e.key === 'ArrowUp' ? -1 : 1, instLiveset.count());
            page.render();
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
