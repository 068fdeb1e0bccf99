// The librarian page: the livesets, the patches of the chosen liveset and the amplifier's own
// list side by side. Patches are dragged with the mouse (a small drag of our own: the web
// view is no drop target, and one mechanism serves all three kinds of target) or moved with
// the keyboard: Alt+Up/Down reorders, Ctrl+X/C/V moves or copies between livesets, Enter
// tries a patch, F2 renames, Delete deletes, S stars, T edits the tags. A search (Ctrl+F) or
// the favourites view shows patches of every liveset in the middle list instead; those are
// dragged out of their own livesets.
var LibrarianPage = (function () {
    var state = {
        patch: -1, // index of the chosen patch in the chosen liveset
        row: -1, // chosen row of the amplifier's list
        clipboard: null, // { liveset, index, cut }
        query: '', // the search box's text
        favorites: false, // the favourites view
        results: [] // what the middle list shows while searching: [{liveset, index, cell}]
    };
    var renderTimer = null;
    var shown = null; // what the middle list shows: a search or a liveset

    function services() {
        return librarianServices;
    }

    function label(n) {
        return (n < 9 ? '0' : '') + (n + 1);
    }

    function displayName(name, fallback) {
        var text = String(name || '').replace(/\s+$/, '');
        return text === '' ? fallback : text;
    }

    function build() {
        var $root = $('#librarian').empty().addClass('lib');
        var column = function (cls, title, listId, actions) {
            var $col = $('<section>').attr('id', cls).addClass('lib-col ' + cls).appendTo($root);
            $('<div class="panel-title lib-title">').append($('<span class="lib-title-text">').text(title))
                .append($('<span class="lib-count">').attr('id', listId.replace(/-list$/, '-count'))).appendTo($col);
            $('<ol class="lib-list">').attr('id', listId).appendTo($col);
            var $bar = $('<div class="lib-actions">').appendTo($col);
            actions.forEach(function (a) {
                $('<button class="action lib-button">').attr('id', a[0]).text(a[1]).attr('title', a[2] || a[1]).appendTo($bar);
            });
            return $col;
        };
        var syx = '.' + SyxFile.EXTENSION;
        column('lib-livesets', 'LIVESETS', 'lib-liveset-list', [
            ['lib-new', 'NEW', 'New liveset (Insert)'],
            ['lib-rename', 'RENAME', 'Rename the liveset (F2)'],
            ['lib-delete', 'DELETE', 'Delete the liveset (Delete)'],
            ['lib-file-import', 'OPEN FILE', 'Import a liveset file (.' + ProductSetting.liveset.extension + ')'],
            ['lib-file-export', 'SAVE FILE', 'Export the liveset to a file'],
            ['lib-syx-import', 'OPEN ' + syx.toUpperCase(), 'Import a system-exclusive file (' + syx + ') as a new liveset; a file dropped on the window is imported too (Ctrl+O)'],
            ['lib-syx-export', 'SAVE ' + syx.toUpperCase(), 'Save the liveset as a system-exclusive file (' + syx + ') that writes user patches from 02 on']
        ]);
        column('lib-patches', 'LIVESET', 'lib-patch-list', [
            ['lib-try', 'TRY', 'Try the patch on the ' + ProductSetting.name + ' (Enter)'],
            ['lib-patch-rename', 'RENAME', 'Rename the patch (F2)'],
            ['lib-patch-delete', 'DELETE', 'Delete the patch (Delete)'],
            ['lib-patch-tags', 'TAGS', 'Edit the patch\'s tags, separated by commas (T)'],
            ['lib-patch-syx', 'SAVE ' + syx.toUpperCase(), 'Save the patch as a system-exclusive file (' + syx + ') that writes the temporary patch'],
            ['lib-to-inst', 'TO ' + ProductSetting.name + ' \u25B6', 'Write the patch into the chosen user patch'],
            ['lib-export', 'EXPORT ALL', 'Write the liveset into user patches from 02 on']
        ]);
        column('lib-inst', ProductSetting.name, 'lib-inst-list', [
            ['lib-from-inst', '\u25C0 TO LIVESET', 'Read the chosen user patch into the liveset'],
            ['lib-import', 'IMPORT ALL', 'Read every user patch into a new liveset'],
            ['lib-backup', 'BACKUP', 'Save the system settings and every user patch to a file (.' + ProductSetting.backup.extension + ')'],
            ['lib-restore', 'RESTORE', 'Write a backup file into the ' + ProductSetting.name],
            ['lib-temp-syx', 'TEMP PATCH ' + syx.toUpperCase(), 'Save the temporary patch (what the editor shows) as a system-exclusive file (' + syx + ') (Ctrl+E)']
        ]);
        $('#lib-patches .lib-title-text').attr('id', 'lib-liveset-title');
        // Search and favourites across every liveset, above the middle list.
        $('<div class="lib-search">')
            .append($('<input id="lib-search" type="search" spellcheck="false" autocomplete="off">')
                .attr({ placeholder: 'Search names and #tags (Ctrl+F)', 'aria-label': 'Search patches of every liveset by name or tag', maxlength: 64 }))
            .append($('<button id="lib-favorites" class="action lib-button lib-fav-toggle" aria-pressed="false">')
                .text('\u2605').attr('title', 'Show the favourite patches of every liveset (Ctrl+Shift+F)'))
            .insertAfter('#lib-patches .lib-title');
        ['lib-liveset-list', 'lib-patch-list', 'lib-inst-list'].forEach(rows.makeBox);
        $('#lib-liveset-list').attr('aria-label', 'Livesets');
        $('#lib-inst-list').attr('aria-label', 'User patches of the ' + ProductSetting.name);
        buildDialogs();
        attachHandlers();
    }

    function buildDialogs() {
        var $box = $('<div id="lib-dialogs" class="dialogs">').appendTo('body');
        $('<div id="lib-dialog-progress" class="dialog">')
            .append('<div class="lib-progress" role="progressbar" aria-label="Transfer progress" aria-valuemin="0" aria-valuemax="100"><div class="lib-progress-bar"></div></div>')
            .append('<div class="lib-progress-step" aria-live="polite"></div>')
            .append('<div class="lib-progress-text">0 %</div>').appendTo($box);
        $('<div id="lib-dialog-name" class="dialog">')
            .append('<label><span class="lib-name-label">NAME</span> <input class="lib-name-input" spellcheck="false"></label>').appendTo($box);
        $('<div id="lib-dialog-confirm" class="dialog">')
            .append('<p class="dialog-text"></p>')
            .append('<label class="lib-dont-ask"><input type="checkbox" class="lib-dont-ask-box"> ' +
                'Do not ask again before deleting or overwriting patches</label>')
            .appendTo($box);
    }

    // ---- rendering -------------------------------------------------------------------------

    // The three lists draw only the rows in view; each row's data is made when it is drawn.
    var rows = LibrarianRows();
    var boxes = rows.boxes;
    var fill = rows.fill;
    var setText = rows.setText;
    var setAttr = rows.setAttr;

    function byId(id) {
        return document.getElementById(id);
    }

    function unreadableText(l) {
        return 'This liveset could not be read: ' + l.unreadable + '. Its file, ' + services().entryPath(l.id) +
            ', is kept exactly as it is; its patches cannot be edited here.';
    }

    function renderLivesets() {
        var list = services().livesets();
        var chosen = services().selected();
        fill('lib-liveset-list', list.length, function (i) {
            var l = list[i];
            return {
                text: displayName(l.name, '(no name)'), extra: l.unreadable ? '!' : String(l.patches.length), id: l.id, drag: 'liveset',
                selected: l === chosen, note: l.unreadable ? 'could not be read' : null, noteTitle: l.unreadable ? unreadableText(l) : null
            };
        }, 'No liveset', list.indexOf(chosen));
        setText(byId('lib-liveset-count'), list.length + '/' + librarianCommonInfo.maxLiveset);
    }

    function searching() {
        return state.query.trim() !== '' || state.favorites;
    }

    function renderResults() {
        state.results = LibrarianSearch.search(services().livesets(), state.query, { favorites: state.favorites });
        var l = services().selected();
        var results = state.results;
        var count = results.length;
        showing('search ' + state.favorites + ' ' + state.query);
        var title = state.favorites ? (state.query.trim() ? 'FAVOURITES FOUND' : 'FAVOURITES') : 'FOUND';
        setText(byId('lib-liveset-title'), title);
        setAttr(byId('lib-patch-list'), 'aria-label', title === 'FOUND' ? 'Patches found' : title === 'FAVOURITES' ? 'Favourite patches' : 'Favourite patches found');
        var chosen = -1;
        for (var i = 0; i < count && chosen < 0; i++) {
            if (results[i].liveset === l && results[i].index === state.patch) {
                chosen = i;
            }
        }
        fill('lib-patch-list', count, function (n) {
            var r = results[n];
            return {
                text: displayName(r.cell.name(), '(no name)'), extra: label(r.index), selected: n === chosen,
                star: r.cell.favorite, tags: r.cell.tags, where: displayName(r.liveset.name, '(no name)'), drag: 'patch', id: n
            };
        }, state.favorites && !state.query.trim() ? 'No favourite yet: click a patch\'s star' : 'No patch matches', chosen);
        setText(byId('lib-patch-count'), count + (count === 1 ? ' patch' : ' patches'));
    }

    // Other rows in the middle list (another search, another liveset) start from their top,
    // or from the chosen one, which the draw scrolls to.
    function showing(what) {
        if (what !== shown) {
            shown = what;
            boxes['lib-patch-list'].box.toTop();
        }
    }

    function renderPatches() {
        // On the title alone: a class on the column would have every row's style made again.
        byId('lib-liveset-title').classList.toggle('lib-searching', searching());
        byId('lib-favorites').classList.toggle('on', state.favorites);
        setAttr(byId('lib-favorites'), 'aria-pressed', state.favorites ? 'true' : 'false');
        if (searching()) {
            renderResults();
            return;
        }
        var l = services().selected();
        showing('liveset ' + (l ? l.id : ''));
        setText(byId('lib-liveset-title'), l ? displayName(l.name, '(no name)') : 'NO LIVESET');
        setAttr(byId('lib-patch-list'), 'aria-label', l ? 'Patches of the liveset ' + displayName(l.name, '(no name)') : 'Patches');
        if (!l || l.unreadable) {
            fill('lib-patch-list', 0, null, l ? unreadableText(l) : null, -1);
            setText(byId('lib-patch-count'), '');
            state.patch = -1;
            return;
        }
        if (state.patch >= l.patches.length) {
            state.patch = l.patches.length - 1;
        }
        var patches = l.patches;
        fill('lib-patch-list', patches.length, function (i) {
            var cell = patches[i];
            // The amplifier's first user patch is not the librarian's: say where each one goes.
            var row = librarianCommonInfo.firstRow + i;
            return {
                text: displayName(cell.name(), '(no name)'), extra: label(i), drag: 'patch', selected: i === state.patch,
                slot: row <= librarianCommonInfo.lastRow ? label(row) : null, star: cell.favorite, tags: cell.tags
            };
        }, 'This liveset is empty: drag patches here', state.patch);
        setText(byId('lib-patch-count'), l.patches.length + '/' + librarianCommonInfo.maxPatch);
    }

    function renderInst() {
        fill('lib-inst-list', instLiveset.count(), function (r) {
            var fixed = r < librarianCommonInfo.firstRow || r > librarianCommonInfo.lastRow;
            return {
                text: displayName(instLiveset.patchName(r), ''),
                extra: label(r),
                drag: fixed ? null : 'row',
                fixed: fixed,
                title: fixed ? 'This patch is not transferred by the librarian' : null,
                selected: r === state.row
            };
        }, null, state.row);
        var connected = amplifier.isConnected();
        setText(byId('lib-inst-count'), connected ? '' : 'OFFLINE');
        byId('lib-inst').classList.toggle('offline', !connected);
    }

    // Only what changes is written: a write of the same state still has the page laid out anew.
    function disable(selector, flag) {
        document.querySelectorAll(selector).forEach(function (button) {
            if (button.disabled !== flag) {
                button.disabled = flag;
            }
        });
    }

    function updateButtons() {
        var l = services().selected();
        var transfer = services().canTransfer();
        var hasPatch = !!(l && state.patch >= 0 && state.patch < l.patches.length);
        var hasRow = state.row >= librarianCommonInfo.firstRow && state.row <= librarianCommonInfo.lastRow;
        // A liveset that could not be read is only shown: its file is left as it is.
        var usable = !!(l && !l.unreadable);
        disable('#lib-rename, #lib-delete, #lib-file-export', !usable);
        disable('#lib-syx-export', !(usable && l.patches.length > 0));
        disable('#lib-try, #lib-patch-rename, #lib-patch-delete, #lib-patch-tags, #lib-patch-syx', !hasPatch);
        disable('#lib-to-inst', !(transfer && hasPatch && hasRow));
        disable('#lib-export', !(transfer && l && l.patches.length > 0));
        disable('#lib-from-inst', !(transfer && hasRow && usable && !l.isFull()));
        disable('#lib-import, #lib-backup, #lib-restore', !transfer);
    }

    function render() {
        renderTimer = null;
        renderLivesets();
        renderPatches();
        renderInst();
        updateButtons();
    }

    // Many image changes arrive in a burst (a read of 28 names): draw once after them.
    function renderSoon() {
        if (renderTimer === null) {
            renderTimer = setTimeout(render, 30);
        }
    }

    // The list holds the focus; its chosen row is the active one, scrolled into view.
    function focusSelected(listId) {
        var entry = boxes[listId];
        var at = entry.box.active();
        entry.box.element.focus();
        if (at >= 0) {
            entry.box.setActive(at);
        }
    }

    // Where a key of the list box moves from row `at` of `count`, or null for another key.
    function listMove(listId, key, at, count) {
        return ListWindow.move(key, at, count, boxes[listId].box.pageRows());
    }

    // ---- handlers --------------------------------------------------------------------------

    function attachHandlers() {
        $('#lib-liveset-list').on('click', 'li[data-id]', function () {
            actions.selectLiveset(Number($(this).attr('data-id')));
        }).on('dblclick', 'li[data-id]', actions.renameLiveset).on('keydown', function (e) { keys.onLivesetKey(e); });
        $('#lib-patch-list').on('click', 'li[data-index]', function () {
            actions.choose(actions.rowTarget(Number($(this).attr('data-index'))));
        }).on('click', 'li[data-index] .lib-star', function (e) {
            var target = actions.rowTarget(Number($(this).closest('li').attr('data-index')));
            if (target) {
                actions.toggleFavorite(target.liveset, target.index);
            }
            e.stopPropagation();
        }).on('mousedown', '.lib-star', function (e) {
            // A click on the star is not the start of a drag.
            e.stopPropagation();
        }).on('dblclick', 'li[data-index]', actions.tryPatch).on('keydown', function (e) { keys.onPatchKey(e); });
        $('#lib-search').on('input', function () {
            actions.setQuery($(this).val());
        }).on('focus', function () {
            LibrarianSearch.prepare(services().livesets());
        }).on('keydown', function (e) {
            if (e.key === 'Escape') {
                $(this).val('');
                actions.setQuery('');
                e.preventDefault();
            } else if (e.key === 'Enter' || e.key === 'ArrowDown') {
                if (state.results.length && searching()) {
                    actions.choose(actions.rowTarget(0));
                }
                focusSelected('lib-patch-list');
                e.preventDefault();
            }
        });
        $('#lib-favorites').on('click', actions.toggleFavoritesView);
        $('#lib-inst-list').on('click', 'li[data-index]', function () {
            state.row = Number($(this).attr('data-index'));
            render();
        }).on('keydown', function (e) { keys.onInstKey(e); });
        $('.lib-list').on('focus', function () {
            // The list itself holds the focus; its chosen item shows it.
            $(this).addClass('focused');
        }).on('blur', function () {
            $(this).removeClass('focused');
        });
        $('#librarian').on('mousedown', 'li[data-drag]', function (e) { dragging.start.call(this, e); });
        $(document).on('mousemove', function (e) { dragging.move(e); }).on('mouseup', function () { dragging.end(false); })
            .on('keydown', function (e) {
                if (dragging.active() && e.key === 'Escape') {
                    dragging.end(true);
                }
            });
        $(window).on('blur', function () { dragging.end(true); });

        $('#lib-new').on('click', actions.newLiveset);
        $('#lib-rename').on('click', actions.renameLiveset);
        $('#lib-delete').on('click', actions.deleteLiveset);
        $('#lib-file-import').on('click', function () { services().importFile(); });
        $('#lib-file-export').on('click', function () {
            var l = services().selected();
            if (l) {
                services().exportFile(l, function (path) { Notice.show('Liveset saved to ' + path); });
            }
        });
        $('#lib-syx-import').on('click', function () { services().importSyx(actions.syxImported); });
        $('#lib-syx-export').on('click', function () {
            var l = services().selected();
            if (l && l.patches.length) {
                actions.saveSyx({ kind: 'liveset', liveset: l });
            }
        });
        $('#lib-patch-syx').on('click', function () {
            var cell = actions.chosenCell();
            if (cell) {
                actions.saveSyx({ kind: 'patch', cell: cell });
            }
        });
        $('#lib-temp-syx').on('click', function () { actions.saveSyx({ kind: 'temporary' }); });
        $('#lib-patch-tags').on('click', actions.editTags);
        $('#lib-try').on('click', actions.tryPatch);
        $('#lib-patch-rename').on('click', actions.renamePatch);
        $('#lib-patch-delete').on('click', actions.deletePatch);
        $('#lib-to-inst').on('click', function () { actions.writeToInst(actions.chosenCell(), state.row); });
        $('#lib-export').on('click', actions.exportAll);
        $('#lib-from-inst').on('click', function () {
            var l = services().selected();
            actions.readFromInst(state.row, l, state.patch >= 0 ? state.patch + 1 : (l ? l.patches.length : 0));
        });
        $('#lib-import').on('click', actions.importAll);
        $('#lib-backup').on('click', function () {
            allBackupController.backupToFile(function (path) { Notice.show('Backup saved to ' + path); },
                function (why) {
                    if (why) {
                        Notice.show(why);
                    }
                });
        });
        $('#lib-restore').on('click', function () {
            allBackupController.restoreFromFile(function (path) {
                Notice.show('Backup ' + path + ' restored into the ' + ProductSetting.name);
            });
        });

        EditorEvents.on('librarianChanged', renderSoon);
        // The buttons that need an idle line follow the engines: every run that starts or ends,
        // and every read of the editor queued or given up, is told here.
        ReadWriteLogic.activity.add({ notify: updateButtons });
        Parameter.addObserver({
            notify: function (bid) {
                if (/^PATCH\(\d+\)%PATCH_COM$/.test(bid)) {
                    renderSoon();
                }
            }
        });
    }

    function showLibrarian() {
        if (!$('#page-librarian').hasClass('selected')) {
            // Through the tab, as a click would.
            $('.menu-item[data-page="librarian"]').trigger('click');
        }
    }

    function setup() {
        build();
        keys.register();
        LibrarianDialogs.setView(LibrarianDialogView);
        fileDialogs.attach();
        services().attach();
        services().loadLivesetList();
        render();
        var unreadable = services().unreadable();
        if (unreadable.length) {
            Notice.show((unreadable.length === 1 ? 'A liveset' : unreadable.length + ' livesets') + ' could not be read (' +
                unreadable.map(function (l) { return displayName(l.name, services().entryPath(l.id)); }).join(', ') +
                '): marked in LIBRARIAN; ' + (unreadable.length === 1 ? 'its file is' : 'their files are') + ' kept as they are');
        }
    }

    // What the actions, the keys and the drag use of the page; the actions join it.
    var page = {
        displayName: displayName,
        focusSelected: focusSelected,
        label: label,
        listMove: listMove,
        render: render,
        searching: searching,
        services: services,
        showLibrarian: showLibrarian,
        state: state
    };
    var actions = LibrarianActions(page);
    Object.assign(page, actions);
    var keys = LibrarianKeys(page);
    var dragging = LibrarianDrag(page);

    return { setup: setup, render: render, focusSearch: actions.focusSearch, syxImported: actions.syxImported, chosenCell: actions.chosenCell };
})();
