// The librarian page's actions: choosing, naming, deleting, starring and tagging, the search,
// TRY, the transfers with the amplifier's list and paste. page: what the page lends them (its
// state, its lists and its rendering).
function LibrarianActions(page) {
    function chosenCell() {
        var l = page.services().selected();
        return l && page.state.patch >= 0 ? l.patches[page.state.patch] || null : null;
    }

    function selectLiveset(id) {
        if (!page.services().selected() || page.services().selected().id !== id) {
            page.state.patch = -1;
        }
        page.services().select(id);
    }

    function newLiveset() {
        if (page.services().createLivesetId() < 0) {
            page.services().libraryFull('livesets');
            return;
        }
        LibrarianDialogs.askName('NEW LIVESET', 'LIVESET ' + (page.services().livesets().length + 1), function (name) {
            page.services().createLiveset(name, []);
        });
    }

    function renameLiveset() {
        var l = page.services().selected();
        if (l) {
            LibrarianDialogs.askName('RENAME LIVESET', l.name, function (name) { page.services().renameLiveset(l, name); });
        }
    }

    function deleteLiveset() {
        var l = page.services().selected();
        if (!l) {
            return;
        }
        // A whole liveset always asks, whatever the overwrite flag says.
        LibrarianDialogs.confirm('DELETE LIVESET', 'Delete the liveset "' + page.displayName(l.name, '(no name)') +
            '" and its ' + l.patches.length + ' patches?', function () {
            page.services().deleteLiveset(l);
        }, null, false);
    }

    function renamePatch() {
        var l = page.services().selected();
        var cell = chosenCell();
        if (cell) {
            var index = page.state.patch;
            LibrarianDialogs.askName('RENAME PATCH', cell.name().replace(/\s+$/, ''), function (name) {
                if (page.services().renamePatch(l, index, name)) {
                    // Folded as the EDITOR's name field folds it; the user hears what it became.
                    var stored = cell.name().replace(/\s+$/, '');
                    Notice.show(LibrarianText.patchNameNote(name, stored) || 'Patch renamed "' + stored + '"');
                }
            }, null, { label: 'NAME', maxlength: librarianCommonInfo.patchNameLength });
        }
    }

    function deletePatch() {
        var l = page.services().selected();
        var cell = chosenCell();
        if (!cell) {
            return;
        }
        var index = page.state.patch;
        page.services().confirmOverwrite('Delete the patch "' + page.displayName(cell.name(), '(no name)') + '"?', function () {
            page.services().deletePatch(l, index);
        });
    }

    function toggleFavorite(liveset, index) {
        var cell = liveset && liveset.patches[index];
        if (cell) {
            page.services().setFavorite(liveset, index, !cell.favorite);
        }
    }

    function editTags() {
        var l = page.services().selected();
        var cell = chosenCell();
        if (!cell) {
            return;
        }
        var index = page.state.patch;
        LibrarianDialogs.askName('TAGS OF "' + page.displayName(cell.name(), '(no name)') + '"', cell.tags.join(', '), function (text) {
            page.services().setTags(l, index, text);
        }, null, { label: 'TAGS', maxlength: (LibrarianText.TAG_LENGTH + 2) * LibrarianText.MAX_TAGS });
    }

    function saveSyx(what) {
        page.services().exportSyx(what, function (path, info) {
            Notice.show('Saved to ' + path + (info.left > 0 ? ' (' + info.count + ' patches: the last ' + info.left +
                ' have no user patch to go to)' : ''));
        });
    }

    function syxImported(liveset) {
        page.state.query = '';
        page.state.favorites = false;
        $('#lib-search').val('');
        page.state.patch = -1;
        page.render();
        Notice.show('Imported ' + liveset.patches.length + (liveset.patches.length === 1 ? ' patch' : ' patches') +
            ' into the new liveset "' + page.displayName(liveset.name, '(no name)') + '"');
    }

    function setQuery(text) {
        page.state.query = String(text);
        page.render();
    }

    function toggleFavoritesView() {
        page.state.favorites = !page.state.favorites;
        page.render();
    }

    function focusSearch() {
        $('#lib-search').trigger('focus').trigger('select');
    }

    // A row of the middle list: the result it shows while searching, else the patch itself.
    function rowTarget(i) {
        if (page.searching()) {
            var r = page.state.results[i];
            return r ? { liveset: r.liveset, index: r.index } : null;
        }
        var l = page.services().selected();
        return l && l.patches[i] ? { liveset: l, index: i } : null;
    }

    function choose(target) {
        if (!target) {
            return;
        }
        selectLiveset(target.liveset.id);
        page.state.patch = target.index;
        page.render();
    }

    function tryPatch() {
        var cell = chosenCell();
        if (cell) {
            page.services().tryPatch(cell, function (ok) {
                if (ok !== false) {
                    Notice.show('Trying "' + page.displayName(cell.name(), '(no name)') + '" in the temporary patch');
                }
            });
        }
    }

    // A patch of a liveset into user patch `row` of the amplifier.
    function writeToInst(cell, row) {
        if (!cell || row < librarianCommonInfo.firstRow || row > librarianCommonInfo.lastRow || !page.services().canTransfer()) {
            return;
        }
        page.services().confirmOverwrite('Overwrite user patch ' + page.label(row) + ' "' + page.displayName(instLiveset.patchName(row), '') +
            '" of the ' + ProductSetting.name + '?', function () {
            page.services().exportCells([cell], row);
        });
    }

    function readFromInst(row, liveset, position) {
        if (!liveset || row < librarianCommonInfo.firstRow || row > librarianCommonInfo.lastRow || !page.services().canTransfer()) {
            return;
        }
        page.services().importInst(liveset, [row], position, 'insert', function () {
            page.state.patch = position;
            page.render();
        });
    }

    function exportAll() {
        var l = page.services().selected();
        if (!l || l.patches.length === 0 || !page.services().canTransfer()) {
            return;
        }
        var count = Math.min(l.patches.length, librarianCommonInfo.lastRow);
        var last = librarianCommonInfo.firstRow + count - 1;
        page.services().confirmOverwrite('Overwrite user patches ' + page.label(librarianCommonInfo.firstRow) +
            (count > 1 ? ' to ' + page.label(last) : '') + ' of the ' + ProductSetting.name + ' with "' +
            page.displayName(l.name, '(no name)') + '"?', function () {
            page.services().exportInst();
        });
    }

    function importAll() {
        if (!page.services().canTransfer()) {
            return;
        }
        if (page.services().createLivesetId() < 0) {
            page.services().libraryFull('livesets');
            return;
        }
        LibrarianDialogs.askName('IMPORT', ProductSetting.name + ' ' + (page.services().livesets().length + 1), function (name) {
            page.services().importInst(new LibrarianModel(name), page.services().allRows(), 0, 'insert', function () {
                page.state.patch = -1;
                page.render();
            });
        });
    }

    function paste() {
        var clip = page.state.clipboard;
        var target = page.services().selected();
        if (!clip || !target || page.services().livesets().indexOf(clip.liveset) < 0 || !clip.liveset.patches[clip.index]) {
            return;
        }
        var at = page.state.patch >= 0 ? page.state.patch + 1 : target.patches.length;
        if (page.services().movePatch(clip.liveset, clip.index, target, at, !clip.cut)) {
            page.state.clipboard = null;
            page.state.patch = clip.liveset === target && !clip.cut ? at : Math.min(at, target.patches.length - 1);
            if (clip.liveset === target && clip.cut && clip.index < at) {
                page.state.patch = at - 1;
            }
            page.render();
        }
    }

    return {
        chosenCell: chosenCell,
        selectLiveset: selectLiveset,
        newLiveset: newLiveset,
        renameLiveset: renameLiveset,
        deleteLiveset: deleteLiveset,
        renamePatch: renamePatch,
        deletePatch: deletePatch,
        toggleFavorite: toggleFavorite,
        editTags: editTags,
        saveSyx: saveSyx,
        syxImported: syxImported,
        setQuery: setQuery,
        toggleFavoritesView: toggleFavoritesView,
        focusSearch: focusSearch,
        rowTarget: rowTarget,
        choose: choose,
        tryPatch: tryPatch,
        writeToInst: writeToInst,
        readFromInst: readFromInst,
        exportAll: exportAll,
        importAll: importAll,
        paste: paste
    };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianActions: LibrarianActions };
}
