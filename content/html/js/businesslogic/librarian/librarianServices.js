// The librarian: livesets kept in the host's keyed storage, their transfers with the amplifier
// and with liveset files.
//
// Nothing is lost: an entry is only ever replaced by a whole new text (the host writes each one
// atomically), and the order of writes is chosen so that a run cut short at any point leaves a
// patch in one place or in two, never in none (new entry before the list that names it, the
// list before the entry it no longer names, a patch's new liveset before its old one). A
// transfer or a file that fails changes no stored liveset.
var librarianServices = (function () {
    var KEY_ID_LIST = 'ID_LIST';
    var KEY_CONFIRM = 'CONFIRM_FLAG';

    var livesets = [];
    var confirmFlag = true;
    var selectedId = -1;
    var engine = null;

    function librarian() {
        if (engine === null) {
            engine = new Librarian();
        }
        return engine;
    }

    // Names read after a transfer, on an engine of their own so that the editor's reads of
    // the same set are neither waited for nor cancelled.
    var names = null;
    function namesReader() {
        if (names === null) {
            names = new Editor(EditorSetting.PatchName);
        }
        return names;
    }

    var temporary = null;
    function temporaryReader() {
        if (temporary === null) {
            temporary = new Editor(EditorSetting.TempPatch);
        }
        return temporary;
    }

    function changed(what) {
        EditorEvents.emit('librarianChanged', what || 'livesets');
        if (what === 'inst') {
            // The editor's own patch list shows the same names.
            EditorEvents.emit('patchListChanged');
        }
    }

    function readStorage2(key) {
        try {
            var text = $native.app.storage2(String(key));
            return typeof text === 'string' ? text : '';
        } catch (e) {
            return '';
        }
    }

    // The host drops a failed write silently; reading it back tells.
    function writeStorage2(key, text) {
        try {
            $native.app.storage2(String(key), text);
        } catch (e) {
            return false;
        }
        return readStorage2(key) === text;
    }

    function fileError() {
        Dialogs.open('file', {});
    }

    // Where the host keeps a liveset's entry, for messages.
    function entryPath(id) {
        var folder = '';
        try {
            folder = String($native.fs.path('bundle') || '');
        } catch (e) {
            folder = '';
        }
        return folder ? folder.replace(/\/?$/, '/') + 'pref/' + id : '"pref/' + id + '" in the editor\'s data folder';
    }

    // A liveset whose entry could not be read is left as it is, and the user is told why.
    function refuseUnreadable(liveset, what) {
        Dialogs.open('file', {}, 'The liveset ' + quoted(liveset.name, 'without a name') + ' could not be read: ' +
            liveset.unreadable + '. Its file, ' + entryPath(liveset.id) + ', is kept exactly as it is, so it cannot be ' +
            what + ' here. Mend or remove the file outside the editor and start the editor again.');
        return false;
    }

    function saveToStorage2(liveset) {
        if (liveset.unreadable) {
            return refuseUnreadable(liveset, 'changed');
        }
        if (!writeStorage2(String(liveset.id), liveset.toText())) {
            fileError();
            return false;
        }
        return true;
    }

    function saveIdList() {
        var text = JSON.stringify({ list: livesets.map(function (l) { return l.id; }) });
        if (!writeStorage2(KEY_ID_LIST, text)) {
            fileError();
            return false;
        }
        return true;
    }

    function saveConfirmationFrag() {
        if (!writeStorage2(KEY_CONFIRM, JSON.stringify(confirmFlag))) {
            fileError();
            return false;
        }
        return true;
    }

    function validId(id) {
        return typeof id === 'number' && id >= 0 && id < librarianCommonInfo.maxLiveset && Math.floor(id) === id;
    }

    // The ids of a stored "ID_LIST", or null when the text is not such a list.
    function parseIdList(text) {
        var json;
        try {
            json = JSON.parse(text);
        } catch (e) {
            return null;
        }
        if (json === null || typeof json !== 'object' || !Array.isArray(json.list)) {
            return null;
        }
        var ids = [];
        json.list.forEach(function (id) {
            if (validId(id) && ids.indexOf(id) < 0) {
                ids.push(id);
            }
        });
        return ids;
    }

    function loadLivesetList() {
        livesets = [];
        var flagText = readStorage2(KEY_CONFIRM);
        if (flagText) {
            try {
                var flag = JSON.parse(flagText);
                if (typeof flag === 'boolean') {
                    confirmFlag = flag;
                }
            } catch (e) {
                // a broken flag keeps asking
            }
        }
        var listText = readStorage2(KEY_ID_LIST);
        var ids = listText === '' ? [] : parseIdList(listText);
        // A list that is broken, or names ids twice or out of range, is written again.
        var rewrite = ids === null || (listText !== '' && JSON.stringify({ list: ids }) !== listText);
        ids = ids || [];
        ids.forEach(function (id) {
            var text = readStorage2(id);
            if (text !== '') {
                livesets.push(LibrarianFormat.livesetFromStorage(id, text));
            } else {
                rewrite = true;
            }
        });
        // Entries no list names (a list lost, or a run cut short between two writes) are
        // taken back rather than left to be overwritten by the next new liveset.
        for (var id = 0; id < librarianCommonInfo.maxLiveset; id++) {
            if (ids.indexOf(id) < 0) {
                var orphan = readStorage2(id);
                if (orphan !== '') {
                    livesets.push(LibrarianFormat.livesetFromStorage(id, orphan));
                    rewrite = true;
                }
            }
        }
        if (listText === '' && livesets.length === 0) {
            createLiveset('LIVESET 1', []);
        } else if (rewrite) {
            saveIdList();
        }
        selectedId = livesets.length ? livesets[0].id : -1;
        librarianHistory.reset();
        changed();
        return livesets;
    }

    // The smallest id no liveset of the list uses, or -1 when all 50 are taken.
    function createLivesetId() {
        var used = livesets.map(function (l) { return l.id; });
        for (var id = 0; id < librarianCommonInfo.maxLiveset; id++) {
            if (used.indexOf(id) < 0) {
                return id;
            }
        }
        return -1;
    }

    // Which limit was hit and what to do: 'livesets' (50 in all) or 'patches' (30 in a liveset).
    function libraryFull(what, liveset) {
        var text = what === 'patches' ?
            'The liveset ' + quoted(liveset ? liveset.name : '', '(no name)') + ' already has ' + librarianCommonInfo.maxPatch +
                ' patches, the most a liveset holds. Delete or move a patch out of it first, or choose another liveset.' :
            'The librarian already has ' + librarianCommonInfo.maxLiveset + ' livesets, the most it keeps. ' +
                'Delete a liveset (after moving the patches you want to keep into another one) to make room.';
        Dialogs.open('libraryFull', {}, text);
    }

    // A new liveset at the front of the list; null (after "LIBRARY FULL") when none is free.
    // label names the librarian step ('import "Live"'); a new empty liveset when not given.
    function createLiveset(name, patches, label) {
        var id = createLivesetId();
        if (id < 0) {
            libraryFull('livesets');
            return null;
        }
        var liveset = new LibrarianModel(name, id, patches || []);
        if (!saveToStorage2(liveset)) {
            return null;
        }
        var selectedBefore = selectedId;
        livesets.unshift(liveset);
        saveIdList();
        selectedId = liveset.id;
        changed();
        remember(label || 'new liveset ' + quoted(liveset.name, '(no name)'),
            function () {
                if (!deleteLiveset(liveset)) {
                    return false;
                }
                if (find(selectedBefore) !== null) {
                    selectedId = selectedBefore;
                    changed('selection');
                }
                return true;
            },
            function () { return restoreLiveset(liveset, 0); });
        return liveset;
    }

    function find(id) {
        for (var i = 0; i < livesets.length; i++) {
            if (livesets[i].id === id) {
                return livesets[i];
            }
        }
        return null;
    }

    // ---- the librarian's undo: steps keep the objects themselves, so a deleted liveset or
    // patch comes back whole, and positions are looked up when a step is taken back.
    var gathering = null;
    function remember(label, undo, redo) {
        if (gathering) {
            gathering.push({ undo: undo, redo: redo });
        } else {
            librarianHistory.record(label, undo, redo);
        }
    }

    // The steps run() records become one step: undone last first, redone in order.
    function rememberAsOne(label, run) {
        var outer = gathering;
        var steps = [];
        gathering = steps;
        try {
            run();
        } finally {
            gathering = outer;
        }
        if (steps.length === 1) {
            remember(label, steps[0].undo, steps[0].redo);
        } else if (steps.length > 1) {
            remember(label, function () {
                return steps.slice().reverse().every(function (step) { return step.undo() !== false; });
            }, function () {
                return steps.every(function (step) { return step.redo() !== false; });
            });
        }
    }

    function alive(liveset) {
        return livesets.indexOf(liveset) >= 0;
    }

    function quoted(name, fallback) {
        var text = String(name || '').replace(/\s+$/, '');
        return '"' + (text === '' ? fallback : text) + '"';
    }

    // A deleted liveset back at its place, under its id unless another liveset took it.
    function restoreLiveset(liveset, at) {
        if (alive(liveset)) {
            return false;
        }
        if (livesets.length >= librarianCommonInfo.maxLiveset) {
            libraryFull('livesets');
            return false;
        }
        if (!validId(liveset.id) || find(liveset.id) !== null) {
            liveset.id = createLivesetId();
        }
        if (!saveToStorage2(liveset)) {
            return false;
        }
        livesets.splice(Math.max(0, Math.min(at, livesets.length)), 0, liveset);
        saveIdList();
        selectedId = liveset.id;
        changed();
        return true;
    }

    function moveLivesetTo(liveset, to) {
        var from = livesets.indexOf(liveset);
        if (from < 0) {
            return false;
        }
        return from === to || moveLiveset(from, Math.max(0, Math.min(to, livesets.length - 1)));
    }

    function insertCell(liveset, at, cell) {
        if (!alive(liveset) || liveset.patches.indexOf(cell) >= 0) {
            return false;
        }
        if (liveset.isFull()) {
            libraryFull('patches', liveset);
            return false;
        }
        var where = Math.max(0, Math.min(at, liveset.patches.length));
        liveset.patches.splice(where, 0, cell);
        if (!saveToStorage2(liveset)) {
            liveset.patches.splice(where, 1);
            return false;
        }
        changed('patches');
        return true;
    }

    function removeCell(liveset, cell) {
        var at = alive(liveset) ? liveset.patches.indexOf(cell) : -1;
        return at >= 0 && deletePatch(liveset, at);
    }

    function moveCell(source, cell, target, to) {
        var from = alive(source) && alive(target) ? source.patches.indexOf(cell) : -1;
        return from >= 0 && movePatch(source, from, target, to, false);
    }

    function setCellName(liveset, cell, bytes) {
        if (!alive(liveset) || liveset.patches.indexOf(cell) < 0) {
            return false;
        }
        var before = cell.paramSet['PATCH%PATCH_COM'];
        cell.paramSet['PATCH%PATCH_COM'] = bytes.slice();
        if (!saveToStorage2(liveset)) {
            cell.paramSet['PATCH%PATCH_COM'] = before;
            return false;
        }
        changed('patches');
        return true;
    }

    function deleteLiveset(liveset) {
        var at = livesets.indexOf(liveset);
        if (at < 0) {
            return false;
        }
        if (liveset.unreadable) {
            return refuseUnreadable(liveset, 'deleted');
        }
        livesets.splice(at, 1);
        if (!saveIdList()) {
            livesets.splice(at, 0, liveset);
            return false;
        }
        writeStorage2(String(liveset.id), '');
        if (selectedId === liveset.id) {
            selectedId = livesets.length ? livesets[Math.min(at, livesets.length - 1)].id : -1;
        }
        changed();
        remember('delete liveset ' + quoted(liveset.name, '(no name)'),
            function () { return restoreLiveset(liveset, at); },
            function () { return deleteLiveset(liveset); });
        return true;
    }

    function renameLiveset(liveset, name) {
        var previous = liveset.name;
        if (liveset.unreadable) {
            return refuseUnreadable(liveset, 'renamed');
        }
        liveset.name = LibrarianText.livesetName(name, librarianCommonInfo.livesetNameLength);
        if (!saveToStorage2(liveset)) {
            liveset.name = previous;
            return false;
        }
        changed();
        var now = liveset.name;
        remember('rename liveset ' + quoted(previous, '(no name)'),
            function () { return alive(liveset) && renameLiveset(liveset, previous); },
            function () { return alive(liveset) && renameLiveset(liveset, now); });
        return true;
    }

    function moveLiveset(from, to) {
        if (from < 0 || from >= livesets.length || to < 0 || to >= livesets.length || from === to) {
            return false;
        }
        var moved = livesets.splice(from, 1)[0];
        livesets.splice(to, 0, moved);
        saveIdList();
        changed();
        remember('move liveset ' + quoted(moved.name, '(no name)'),
            function () { return moveLivesetTo(moved, from); },
            function () { return moveLivesetTo(moved, to); });
        return true;
    }

    // Reorders inside a liveset, or moves (or copies) a patch into another one.
    function movePatch(source, from, target, to, copy) {
        if (from < 0 || from >= source.patches.length) {
            return false;
        }
        if (source === target && !copy) {
            var cell = source.patches.splice(from, 1)[0];
            var at = Math.max(0, Math.min(to, source.patches.length));
            source.patches.splice(at, 0, cell);
            if (!saveToStorage2(source)) {
                source.patches.splice(at, 1);
                source.patches.splice(from, 0, cell);
                return false;
            }
            changed('patches');
            remember('move patch ' + quoted(cell.name(), '(no name)'),
                function () { return moveCell(source, cell, source, from); },
                function () { return moveCell(source, cell, source, at); });
            return true;
        }
        if (target.isFull()) {
            libraryFull('patches', target);
            return false;
        }
        var moved = source.patches[from];
        var where = Math.max(0, Math.min(to, target.patches.length));
        var placed = copy ? moved.clone() : moved;
        target.patches.splice(where, 0, placed);
        if (!saveToStorage2(target)) {
            target.patches.splice(where, 1);
            return false;
        }
        if (!copy && source !== target) {
            source.patches.splice(source.patches.indexOf(moved), 1);
            if (!saveToStorage2(source)) {
                source.patches.splice(from, 0, moved);
            }
        }
        changed('patches');
        if (copy) {
            remember('copy patch ' + quoted(moved.name(), '(no name)'),
                function () { return removeCell(target, placed); },
                function () { return insertCell(target, where, placed); });
        } else {
            remember('move patch ' + quoted(moved.name(), '(no name)'),
                function () { return moveCell(target, moved, source, from); },
                function () { return moveCell(source, moved, target, where); });
        }
        return true;
    }

    function deletePatch(liveset, index) {
        if (index < 0 || index >= liveset.patches.length) {
            return false;
        }
        var cell = liveset.patches.splice(index, 1)[0];
        if (!saveToStorage2(liveset)) {
            liveset.patches.splice(index, 0, cell);
            return false;
        }
        changed('patches');
        remember('delete patch ' + quoted(cell.name(), '(no name)'),
            function () { return insertCell(liveset, index, cell); },
            function () { return removeCell(liveset, cell); });
        return true;
    }

    function renamePatch(liveset, index, name) {
        var cell = liveset.patches[index];
        if (!cell) {
            return false;
        }
        var before = cell.paramSet['PATCH%PATCH_COM'].slice();
        cell.setName(name);
        if (!saveToStorage2(liveset)) {
            cell.paramSet['PATCH%PATCH_COM'] = before;
            return false;
        }
        changed('patches');
        var after = cell.paramSet['PATCH%PATCH_COM'].slice();
        remember('rename patch ' + quoted(LibrarianText.printable(hexToAscii(before.slice(0, librarianCommonInfo.patchNameLength).join(''))), '(no name)'),
            function () { return setCellName(liveset, cell, before); },
            function () { return setCellName(liveset, cell, after); });
        return true;
    }

    // The star and the tags change the liveset's stored entry like any other edit; a failed
    // write leaves them as they were.
    function setMarks(liveset, cell, marks) {
        if (!alive(liveset) || liveset.patches.indexOf(cell) < 0) {
            return false;
        }
        var before = { favorite: cell.favorite, tags: cell.tags };
        cell.favorite = marks.favorite;
        cell.tags = marks.tags.slice();
        if (!saveToStorage2(liveset)) {
            cell.favorite = before.favorite;
            cell.tags = before.tags;
            return false;
        }
        changed('patches');
        return true;
    }

    // A change that leaves both marks as they were is no step.
    function markPatch(liveset, index, marks, label) {
        var cell = liveset && liveset.patches[index];
        if (!cell) {
            return false;
        }
        var before = { favorite: cell.favorite, tags: cell.tags.slice() };
        var after = { favorite: marks.favorite === undefined ? cell.favorite : marks.favorite, tags: marks.tags || cell.tags };
        if (!setMarks(liveset, cell, after)) {
            return false;
        }
        if (before.favorite !== after.favorite || before.tags.join(',') !== after.tags.join(',')) {
            remember(label + ' ' + quoted(cell.name(), '(no name)'),
                function () { return setMarks(liveset, cell, before); },
                function () { return setMarks(liveset, cell, after); });
        }
        return true;
    }

    function setFavorite(liveset, index, on) {
        return markPatch(liveset, index, { favorite: !!on }, on ? 'star patch' : 'unstar patch');
    }

    // tags: a list, or the text typed in the tag field ("live, clean").
    function setTags(liveset, index, tags) {
        return markPatch(liveset, index,
            { tags: Array.isArray(tags) ? LibrarianText.tags(tags) : LibrarianText.tagsFromText(tags) }, 'tag patch');
    }

    // Puts a liveset's patches back (or forward) to a list of cells and the liveset at a place
    // in the list, as an import into it found and left them.
    function setPatchesAt(liveset, patches, at) {
        if (!alive(liveset)) {
            return false;
        }
        var previous = liveset.patches;
        liveset.patches = patches.slice();
        if (!saveToStorage2(liveset)) {
            liveset.patches = previous;
            return false;
        }
        var from = livesets.indexOf(liveset);
        var to = Math.max(0, Math.min(at, livesets.length - 1));
        if (from !== to) {
            livesets.splice(from, 1);
            livesets.splice(to, 0, liveset);
            saveIdList();
        }
        changed();
        return true;
    }

    function transferRows(rows) {
        var out = [];
        [].concat(rows).forEach(function (r) {
            if (r >= librarianCommonInfo.firstRow && r <= librarianCommonInfo.lastRow && out.indexOf(r) < 0) {
                out.push(r);
            }
        });
        return out;
    }

    function allRows() {
        var rows = [];
        for (var r = librarianCommonInfo.firstRow; r <= librarianCommonInfo.lastRow; r++) {
            rows.push(r);
        }
        return rows;
    }

    // Amplifier transfers need the amplifier, no temporary-patch read running or waiting to run
    // (the re-read after a patch change waits half a second first) and no WRITE running.
    function canTransfer() {
        return midiConnectionController.isConnected() && !Editor.forSet('TempPatch').isRunning() &&
            !readEditor.busy(0) && !(temporary !== null && temporary.isRunning()) && !LibrarianTransfer.busy() &&
            !deviceCommand.writing();
    }

    // Reads user patches (rows 1 ... 27) into a liveset: inserted at start, or overwriting from
    // start ("overwrite"). A liveset with id -1 is new and is stored at the front on success.
    // The liveset is touched only once the whole read has ended.
    function importInst(liveset, rows, start, mode, success, error) {
        var fail = function () {
            if (error) {
                error();
            }
        };
        rows = transferRows(rows);
        var overwrite = mode === 'overwrite';
        var isNew = liveset.id < 0 || livesets.indexOf(liveset) < 0;
        var at = Math.max(0, Math.min(start || 0, liveset.patches.length));
        var room = overwrite ? librarianCommonInfo.maxPatch - at : librarianCommonInfo.maxPatch - liveset.patches.length;
        if (isNew && createLivesetId() < 0) {
            libraryFull('livesets');
            fail();
            return false;
        }
        if (room <= 0) {
            libraryFull('patches', liveset);
            fail();
            return false;
        }
        rows = rows.slice(0, room);
        if (rows.length === 0 || !midiConnectionController.isConnected()) {
            fail();
            return false;
        }
        var cells = [];
        return LibrarianTransfer.start('IMPORT', [{
            engine: librarian(),
            start: function (e) { return e.read(rows); },
            after: function () {
                cells = rows.map(function (r) { return instLiveset.cell(r); });
            }
        }], function () {
            var updated = liveset.clone();
            if (overwrite) {
                cells.forEach(function (cell, i) { updated.patches[at + i] = cell; });
            } else {
                Array.prototype.splice.apply(updated.patches, [at, 0].concat(cells));
            }
            updated.patches = updated.patches.slice(0, librarianCommonInfo.maxPatch);
            changed('inst');
            if (isNew) {
                var created = createLiveset(updated.name, updated.patches, 'import ' + quoted(updated.name, '(no name)'));
                if (!created) {
                    fail();
                    return;
                }
                if (success) {
                    success(created);
                }
                return;
            }
            updated.id = liveset.id;
            if (!saveToStorage2(updated)) {
                fail();
                return;
            }
            var patchesBefore = liveset.patches.slice();
            liveset.patches = updated.patches;
            // An import into a liveset brings it to the front.
            var i = livesets.indexOf(liveset);
            if (i > 0) {
                livesets.splice(i, 1);
                livesets.unshift(liveset);
                saveIdList();
            }
            changed();
            var patchesAfter = liveset.patches.slice();
            remember('import into ' + quoted(liveset.name, '(no name)'),
                function () { return setPatchesAt(liveset, patchesBefore, i); },
                function () { return setPatchesAt(liveset, patchesAfter, 0); });
            if (success) {
                success(liveset);
            }
        }, function () {
            changed('inst');
            fail();
        });
    }

    // Writes cells into user patches from row first upwards: the target rows are read first
    // (0-50 %), then their image is replaced and written (50-100 %), then every name is read.
    function exportCells(cells, first, success, error) {
        var fail = function () {
            if (error) {
                error();
            }
        };
        var rows = [];
        for (var i = 0; i < cells.length; i++) {
            if (first + i > librarianCommonInfo.lastRow) {
                break;
            }
            rows.push(first + i);
        }
        rows = transferRows(rows);
        if (rows.length === 0 || !midiConnectionController.isConnected()) {
            fail();
            return false;
        }
        var data = cells.slice(0, rows.length).map(function (c) { return c.clone(); });
        var written = false;
        var before = null; // the rows as read, for those an interrupted write did not reach
        return LibrarianTransfer.start('EXPORT', [{
            engine: librarian(),
            start: function (e) { return e.read(rows); },
            after: function () {
                before = rows.map(function (r) { return instLiveset.cell(r); });
            },
            from: 0,
            to: 50
        }, {
            engine: librarian(),
            // Row after row, each read back before the next: at most one may end up mixed.
            journal: rows,
            start: function (e, left, hooks) {
                rows.forEach(function (r, k) { instLiveset.setCell(r, data[k]); });
                written = true;
                return e.write(left, hooks);
            },
            from: 50,
            to: 100
        }, {
            engine: namesReader(),
            start: function (e) { return e.read(); },
            label: 'Reading the patch names',
            from: 100,
            to: 100
        }], function () {
            changed('inst');
            if (success) {
                success();
            }
        }, function () {
            // The rows it did not write hold what they held: so does their image.
            var report = TransferJournal.report();
            if (written && before && report) {
                rows.forEach(function (r, k) {
                    if (report.notWritten.indexOf(r) >= 0) {
                        instLiveset.setCell(r, before[k]);
                    }
                });
            }
            // Some rows may hold the new patches already: the names show what the amplifier has.
            if (written && midiConnectionController.isConnected()) {
                runTransfer(namesReader(), function (e) { return e.read(); }, {
                    end: function () { changed('inst'); },
                    timeout: function () { changed('inst'); },
                    cancelled: function () { changed('inst'); }
                });
            }
            changed('inst');
            fail();
        });
    }

    function selected() {
        return find(selectedId);
    }

    // Exports the chosen liveset into user patches 1, 2, ... (at most 27).
    function exportInst(success, error) {
        var liveset = selected();
        if (!liveset || liveset.patches.length === 0) {
            if (error) {
                error();
            }
            return false;
        }
        return exportCells(liveset.patches, librarianCommonInfo.firstRow, success, error);
    }

    function copyIntoTemporary(cell) {
        LibrarianCell.blocks().forEach(function (bid) {
            Parameter.setdata(bid, Parameter.fit(bid, cell.paramSet[bid] || []));
        });
        // Another patch in the temporary patch: the edit history starts again.
        EditorEvents.emit('temporaryReplaced');
    }

    // Sends a patch to the temporary patch, then reads the temporary patch back.
    // done(ok): ok is false when the amplifier did not take the patch.
    function tryPatch(cell, done) {
        LibrarianTransfer.cancel();
        var finish = function (ok) {
            if (done) {
                done(ok);
            }
        };
        if (!midiConnectionController.isConnected()) {
            copyIntoTemporary(cell);
            finish(true);
            return true;
        }
        var then = function () {
            util.waitForRQ1Reply(ADDRESS_CONST.CURRENT_PATCH_NUMBER, 1, {
                success: function () {
                    copyIntoTemporary(cell);
                    runTransfer(temporaryReader(), function (e) { return e.read(); }, {
                        end: function () { finish(true); },
                        timeout: function () { finish(false); },
                        cancelled: function () { finish(false); }
                    });
                },
                error: function () { finish(false); }
            });
        };
        return LibrarianTransfer.start(null, [{
            engine: librarian(),
            start: function (e) { return e.temporaryWrite(cell); }
        }], then, function () {});
    }

    function roomForLiveset(fail) {
        if (livesets.length >= librarianCommonInfo.maxLiveset) {
            libraryFull('livesets');
            fail();
            return false;
        }
        return true;
    }

    // The file's own name (a liveset name may be in any script), else the given one.
    function nameFromPath(path, fallback) {
        var base = LibrarianText.livesetName(LibrarianText.baseName(path));
        return base.trim() !== '' ? base : fallback;
    }

    function failing(error) {
        return function () {
            if (error) {
                error();
            }
        };
    }

    // Patch names of a file that the amplifier cannot show are folded like typed ones; answers
    // the lines that say which.
    function foldNames(cells, first) {
        var lines = [];
        cells.forEach(function (cell, i) {
            var change = cell.foldName();
            if (change) {
                lines.push((first + i) + ' "' + LibrarianText.shown(change.from) + '" became "' + change.to + '"');
            }
        });
        return lines;
    }

    function span(from, to) {
        return from === to ? String(from) : from + '\u2013' + to;
    }

    // "Big (2)": the name of a further part, cut so that the number fits.
    function partName(name, n) {
        var suffix = ' (' + n + ')';
        var room = librarianCommonInfo.livesetNameLength - suffix.length;
        return Array.from(name).slice(0, room).join('').replace(/\s+$/, '') + suffix;
    }

    // A liveset file, stored at the front of the list. One of more than 30 patches is opened as
    // several livesets of 30 ("Big", "Big (2)", ...), as a user opening a file expects to find
    // all of it; only when the librarian has no room for those are the rest left out, by name.
    // success(first liveset, {parts: [livesets], left: [cells]}).
    function importLivesetFile(path, success, error) {
        var fail = failing(error);
        if (!roomForLiveset(fail)) {
            return;
        }
        var text = fileDialogs.readText(path);
        if (text === null) {
            fail();
            return;
        }
        var file = LibrarianText.baseName(path) + '.' + ProductSetting.liveset.extension;
        var liveset;
        try {
            liveset = LibrarianFormat.livesetFromFile(text);
        } catch (e) {
            if (e instanceof LibrarianFormat.UnsupportedData) {
                Dialogs.open('unsupportedData', {}, '"' + file + '" cannot be opened: ' + e.message + ' Nothing was changed.');
                fail();
                return;
            }
            throw e;
        }
        var all = liveset.patches.concat(liveset.rest || []);
        var renamed = foldNames(all, 1);
        var name = nameFromPath(path, liveset.name);
        var max = librarianCommonInfo.maxPatch;
        var free = librarianCommonInfo.maxLiveset - livesets.length;
        var parts = [];
        rememberAsOne('import ' + quoted(name, '(no name)'), function () {
            for (var at = 0; at < all.length || at === 0; at += max) {
                if (parts.length >= free) {
                    break;
                }
                var part = createLiveset(parts.length ? partName(name, parts.length + 1) : name, all.slice(at, at + max));
                if (!part) {
                    break;
                }
                parts.push(part);
            }
            if (parts.length > 1) {
                placeFirst(parts);
                remember('', function () { return true; }, function () { return placeFirst(parts); });
            }
        });
        if (parts.length === 0) {
            fail();
            return;
        }
        var placed = Math.min(all.length, parts.length * max);
        var left = all.slice(placed);
        var said = '';
        if (all.length > max) {
            said = '"' + file + '" has ' + all.length + ' patches, and a liveset holds ' + max + '. ';
            if (parts.length > 1) {
                said += 'Patches ' + parts.map(function (part, n) {
                    return span(n * max + 1, n * max + part.patches.length) + ' are in ' + quoted(part.name, '(no name)');
                }).join(', ') + '. ';
            }
            if (left.length) {
                // Out of room, or a part the host could not store (its FILE ERROR said so).
                said += (parts.length >= free ? 'The librarian has room for no more livesets (' + librarianCommonInfo.maxLiveset +
                    ' at most), so patches ' : 'The rest could not be stored, so patches ') +
                    span(placed + 1, all.length) + ' were left out: ' + left.map(function (cell, n) {
                        return (placed + n + 1) + ' ' + quoted(LibrarianText.shown(cell.name()), '(no name)');
                    }).join(', ') + '. Delete a liveset and open the file again to get them.';
            } else {
                said += 'Nothing was left out.';
            }
        }
        tellImport(said, renamed);
        if (success) {
            success(parts[0], { parts: parts, left: left });
        }
    }

    // Livesets in their order at the front of the list, the first one chosen.
    function placeFirst(list) {
        if (!list.every(alive)) {
            return false;
        }
        list.forEach(function (l) { livesets.splice(livesets.indexOf(l), 1); });
        Array.prototype.unshift.apply(livesets, list);
        saveIdList();
        selectedId = list[0].id;
        changed();
        return true;
    }

    // What an import divided, left out or renamed, in one message (none when nothing was).
    function tellImport(said, renamed) {
        var text = said;
        if (renamed.length) {
            text += (text ? ' ' : '') + 'Patch names were changed to what the ' + ProductSetting.name + ' can show: ' +
                renamed.join(', ') + '.';
        }
        if (text) {
            Dialogs.open('importChanged', {}, text);
        }
    }

    // A liveset file from the open dialog.
    function importFile(success, error) {
        if (!roomForLiveset(failing(error))) {
            return;
        }
        fileDialogs.open([ProductSetting.liveset.extension], function (path) {
            importLivesetFile(path, success, error);
        }, 'Open a liveset file');
    }

    // A file of data sets becomes a new liveset at the front of the list, its patches in the
    // order the file writes them. success(liveset); a refused file says why and changes nothing.
    function importSyxFile(path, success, error) {
        var fail = failing(error);
        if (!roomForLiveset(fail)) {
            return;
        }
        var hex = fileDialogs.readBytes(path, SyxFile.MAX_BYTES + 1);
        if (hex === null) {
            fail();
            return;
        }
        var patches;
        try {
            patches = SyxFile.read(hex);
        } catch (e) {
            if (e instanceof SyxFile.Refused) {
                Dialogs.open('unsupportedData', {}, '"' + LibrarianText.baseName(path) + '.' + SyxFile.EXTENSION +
                    '" cannot be imported: ' + e.message + ' Nothing was changed.');
                fail();
                return;
            }
            throw e;
        }
        var name = nameFromPath(path, 'SYX IMPORT');
        var cells = patches.map(function (p) { return p.cell; });
        var renamed = foldNames(cells, 1);
        var created = createLiveset(name, cells, 'import ' + quoted(name, '(no name)'));
        if (!created) {
            fail();
            return;
        }
        tellImport('', renamed);
        if (success) {
            success(created);
        }
    }

    function importSyx(success, error) {
        if (!roomForLiveset(failing(error))) {
            return;
        }
        fileDialogs.open([SyxFile.EXTENSION], function (path) {
            importSyxFile(path, success, error);
        }, 'Import a system-exclusive file');
    }

    // what: {kind: 'temporary'} | {kind: 'patch', cell} | {kind: 'liveset', liveset}.
    // success(path, info): info.left counts liveset patches with no user patch to go to.
    function exportSyx(what, success, error) {
        var text;
        var name;
        var info = { count: 1, left: 0 };
        if (what.kind === 'temporary') {
            text = SyxFile.temporaryPatch();
            name = hexToAscii(Parameter.getblock('PATCH%PATCH_COM').data.join('')).trim() || 'temporary patch';
        } else if (what.kind === 'patch') {
            text = SyxFile.patch(what.cell);
            name = what.cell.name().trim() || 'patch';
        } else {
            var out = SyxFile.liveset(what.liveset);
            text = out.text;
            info = { count: out.count, left: out.left };
            name = what.liveset.name.trim() || 'liveset';
        }
        fileDialogs.save(LibrarianText.suggestedFileName(name), SyxFile.EXTENSION, function (path) {
            if (fileDialogs.writeBytes(path, text)) {
                if (success) {
                    success(path, info);
                }
            } else if (error) {
                error();
            }
        }, 'Export "' + name + '" as a system-exclusive file');
    }

    function exportFile(liveset, success, error) {
        fileDialogs.save(LibrarianText.suggestedFileName(liveset.name), ProductSetting.liveset.extension, function (path) {
            if (fileDialogs.writeText(path, liveset.toText())) {
                if (success) {
                    success(path);
                }
            } else if (error) {
                error();
            }
        }, 'Save the liveset "' + liveset.name.trim() + '" as a file');
    }

    // Runs ok at once, or after the user agreed (and maybe asked not to be asked again).
    function confirmOverwrite(text, ok, cancel) {
        if (!confirmFlag) {
            ok();
            return;
        }
        LibrarianDialogs.confirm('CONFIRM', text, function (dontAsk) {
            if (dontAsk) {
                confirmFlag = false;
                saveConfirmationFrag();
            }
            ok();
        }, cancel, true);
    }

    // A disconnect ends every transfer and closes the librarian's dialogs.
    function onDisconnected() {
        LibrarianTransfer.cancel();
        LibrarianDialogs.closeAll();
        changed('connection');
    }

    function attach() {
        EditorEvents.on('connection', function (state) {
            if (state === 'disconnected') {
                onDisconnected();
            } else {
                changed('connection');
            }
        });
        EditorEvents.on('leaveLibrarianEdit', function () { LibrarianDialogs.closeAll(); });
        EditorEvents.on('writeEnabled', function () { changed('connection'); });
        EditorEvents.on('patchWriting', function () { changed('connection'); });
    }

    return {
        loadLivesetList: loadLivesetList,
        createLiveset: createLiveset,
        saveToStorage2: saveToStorage2,
        saveIdList: saveIdList,
        saveConfirmationFrag: saveConfirmationFrag,
        readStorage2: readStorage2,
        createLivesetId: createLivesetId,
        deleteLiveset: deleteLiveset,
        renameLiveset: renameLiveset,
        moveLiveset: moveLiveset,
        movePatch: movePatch,
        deletePatch: deletePatch,
        renamePatch: renamePatch,
        setFavorite: setFavorite,
        setTags: setTags,
        importInst: importInst,
        exportInst: exportInst,
        exportCells: exportCells,
        tryPatch: tryPatch,
        importFile: importFile,
        importLivesetFile: importLivesetFile,
        importSyx: importSyx,
        importSyxFile: importSyxFile,
        exportSyx: exportSyx,
        exportFile: exportFile,
        confirmOverwrite: confirmOverwrite,
        libraryFull: libraryFull,
        entryPath: entryPath,
        // The livesets whose entries could not be read (kept as they are).
        unreadable: function () { return livesets.filter(function (l) { return !!l.unreadable; }); },
        canTransfer: canTransfer,
        allRows: allRows,
        attach: attach,
        cancel: function () { LibrarianTransfer.cancel(); },
        livesets: function () { return livesets; },
        find: find,
        selected: selected,
        select: function (id) {
            selectedId = id;
            changed('selection');
        },
        confirmFlag: function (value) {
            if (value !== undefined) {
                confirmFlag = !!value;
                saveConfirmationFrag();
            }
            return confirmFlag;
        },
        engine: librarian,
        namesReader: namesReader
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { librarianServices: librarianServices };
}
