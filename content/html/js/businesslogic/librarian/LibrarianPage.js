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
                .append($('<span class="lib-count">')).appendTo($col);
            $('<ol class="lib-list" role="listbox" tabindex="0">').attr('id', listId).appendTo($col);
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
        buildDialogs();
        attachHandlers();
    }

    function buildDialogs() {
        var $box = $('<div id="lib-dialogs" class="dialogs">').appendTo('body');
        $('<div id="lib-dialog-progress" class="dialog">')
            .append('<div class="lib-progress" role="progressbar" aria-valuemin="0" aria-valuemax="100"><div class="lib-progress-bar"></div></div>')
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

    function item() {
        return $('<li role="option" tabindex="-1">')
            .append('<span class="patch-index"></span>')
            .append('<span class="lib-star" hidden></span>')
            .append('<span class="lib-name"></span>')
            .append('<span class="lib-tags"></span>')
            .append('<span class="lib-slot"></span>');
    }

    // Updates a list in place: items keep their identity (and the focus) from one draw to the
    // next, which a list rebuilt on every name that arrives would not.
    function fill($list, rows, empty) {
        $list.children('.lib-empty').remove();
        var items = $list.children('li').get();
        rows.forEach(function (row, i) {
            var $li = items[i] ? $(items[i]) : item().appendTo($list);
            $li.attr('data-index', i).attr('data-id', row.id === undefined ? null : row.id)
                .attr('data-drag', row.drag || null).attr('title', row.title || null)
                .toggleClass('selected', !!row.selected).attr('aria-selected', row.selected ? 'true' : 'false')
                .toggleClass('lib-fixed', !!row.fixed).attr('aria-disabled', row.fixed ? 'true' : null);
            $li.children('.patch-index').text(row.extra);
            $li.children('.lib-name').text(row.text);
            // Patches show their star (clicked to change) and tags; other rows have neither.
            $li.children('.lib-star').prop('hidden', row.star === undefined).toggleClass('on', !!row.star)
                .text(row.star ? '\u2605' : '\u2606').attr('title', row.star === undefined ? null : row.star ? 'Favourite (S)' : 'Mark as a favourite (S)');
            $li.children('.lib-tags').text(row.tags && row.tags.length ? row.tags.map(function (t) { return '#' + t; }).join(' ') : '');
            $li.toggleClass('lib-unreadable', !!row.note);
            if (row.note) {
                $li.children('.lib-slot').text(row.note).attr('title', row.noteTitle || row.note);
            } else if (row.where !== undefined) {
                $li.children('.lib-slot').text(row.where).attr('title', 'In the liveset "' + row.where + '"');
            } else {
                $li.children('.lib-slot').text(row.slot ? '\u2192 ' + row.slot : '')
                    .attr('title', row.slot ? 'EXPORT ALL writes this patch into user patch ' + row.slot : null);
            }
        });
        items.slice(rows.length).forEach(function (li) { $(li).remove(); });
        if (rows.length === 0 && empty) {
            $('<li class="lib-empty">').text(empty).appendTo($list);
        }
    }

    function unreadableText(l) {
        return 'This liveset could not be read: ' + l.unreadable + '. Its file, ' + services().entryPath(l.id) +
            ', is kept exactly as it is; its patches cannot be edited here.';
    }

    function renderLivesets() {
        var list = services().livesets();
        var chosen = services().selected();
        fill($('#lib-liveset-list'), list.map(function (l) {
            return {
                text: displayName(l.name, '(no name)'), extra: l.unreadable ? '!' : String(l.patches.length), id: l.id, drag: 'liveset',
                selected: l === chosen, note: l.unreadable ? 'could not be read' : null, noteTitle: l.unreadable ? unreadableText(l) : null
            };
        }), 'No liveset');
        $('#lib-livesets .lib-count').text(list.length + '/' + librarianCommonInfo.maxLiveset);
    }

    function searching() {
        return state.query.trim() !== '' || state.favorites;
    }

    function renderResults() {
        state.results = LibrarianSearch.search(services().livesets(), state.query, { favorites: state.favorites });
        var l = services().selected();
        var count = state.results.length;
        $('#lib-liveset-title').text(state.favorites ? (state.query.trim() ? 'FAVOURITES FOUND' : 'FAVOURITES') : 'FOUND');
        fill($('#lib-patch-list'), state.results.map(function (r, i) {
            return {
                text: displayName(r.cell.name(), '(no name)'), extra: label(r.index), selected: r.liveset === l && r.index === state.patch,
                star: r.cell.favorite, tags: r.cell.tags, where: displayName(r.liveset.name, '(no name)'), drag: 'patch', id: i
            };
        }), state.favorites && !state.query.trim() ? 'No favourite yet: click a patch\'s star' : 'No patch matches');
        $('#lib-patches .lib-count').text(count + (count === 1 ? ' patch' : ' patches'));
    }

    function renderPatches() {
        $('#lib-patches').toggleClass('lib-searching', searching());
        $('#lib-favorites').toggleClass('on', state.favorites).attr('aria-pressed', state.favorites ? 'true' : 'false');
        if (searching()) {
            renderResults();
            return;
        }
        var l = services().selected();
        $('#lib-liveset-title').text(l ? displayName(l.name, '(no name)') : 'NO LIVESET');
        if (!l || l.unreadable) {
            fill($('#lib-patch-list'), [], l ? unreadableText(l) : null);
            $('#lib-patches .lib-count').text('');
            state.patch = -1;
            return;
        }
        if (state.patch >= l.patches.length) {
            state.patch = l.patches.length - 1;
        }
        fill($('#lib-patch-list'), l.patches.map(function (cell, i) {
            // The amplifier's first user patch is not the librarian's: say where each one goes.
            var row = librarianCommonInfo.firstRow + i;
            return {
                text: displayName(cell.name(), '(no name)'), extra: label(i), drag: 'patch', selected: i === state.patch,
                slot: row <= librarianCommonInfo.lastRow ? label(row) : null, star: cell.favorite, tags: cell.tags
            };
        }), 'Drag patches here');
        $('#lib-patches .lib-count').text(l.patches.length + '/' + librarianCommonInfo.maxPatch);
    }

    function renderInst() {
        var rows = [];
        for (var r = 0; r < instLiveset.count(); r++) {
            var fixed = r < librarianCommonInfo.firstRow || r > librarianCommonInfo.lastRow;
            rows.push({
                text: displayName(instLiveset.patchName(r), ''),
                extra: label(r),
                drag: fixed ? null : 'row',
                fixed: fixed,
                title: fixed ? 'This patch is not transferred by the librarian' : null,
                selected: r === state.row
            });
        }
        fill($('#lib-inst-list'), rows, null);
        var connected = amplifier.isConnected();
        $('#lib-inst .lib-count').text(connected ? '' : 'OFFLINE');
        $('#lib-inst').toggleClass('offline', !connected);
    }

    function updateButtons() {
        var l = services().selected();
        var transfer = services().canTransfer();
        var hasPatch = !!(l && state.patch >= 0 && state.patch < l.patches.length);
        var hasRow = state.row >= librarianCommonInfo.firstRow && state.row <= librarianCommonInfo.lastRow;
        // A liveset that could not be read is only shown: its file is left as it is.
        var usable = !!(l && !l.unreadable);
        $('#lib-rename, #lib-delete, #lib-file-export').prop('disabled', !usable);
        $('#lib-syx-export').prop('disabled', !(usable && l.patches.length > 0));
        $('#lib-try, #lib-patch-rename, #lib-patch-delete, #lib-patch-tags, #lib-patch-syx').prop('disabled', !hasPatch);
        $('#lib-to-inst').prop('disabled', !(transfer && hasPatch && hasRow));
        $('#lib-export').prop('disabled', !(transfer && l && l.patches.length > 0));
        $('#lib-from-inst').prop('disabled', !(transfer && hasRow && usable && !l.isFull()));
        $('#lib-import, #lib-backup, #lib-restore').prop('disabled', !transfer);
    }

    function render() {
        renderTimer = null;
        var focused = document.activeElement ? document.activeElement.closest && document.activeElement.closest('.lib-list') : null;
        var focusId = focused ? focused.id : null;
        renderLivesets();
        renderPatches();
        renderInst();
        updateButtons();
        if (focusId) {
            focusSelected(focusId);
        }
    }

    // Many image changes arrive in a burst (a read of 28 names): draw once after them.
    function renderSoon() {
        if (renderTimer === null) {
            renderTimer = setTimeout(render, 30);
        }
    }

    function focusSelected(listId) {
        var $list = $('#' + listId);
        var $sel = $list.children('li.selected').first();
        ($sel.length ? $sel : $list).trigger('focus');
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
            allBackupController.backupToFile(function (path) { Notice.show('Backup saved to ' + path); });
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
