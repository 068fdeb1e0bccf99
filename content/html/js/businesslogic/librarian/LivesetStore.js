// The liveset store: livesets kept in the host's keyed storage, each as one entry, and the
// list of their ids; the edits of the librarian and their undo steps.
//
// Nothing is lost: an entry is only ever replaced by a whole new text (the host writes each one
// atomically), and the order of writes is chosen so that a run cut short at any point leaves a
// patch in one place or in two, never in none (new entry before the list that names it, the
// list before the entry it no longer names, a patch's new liveset before its old one). A
// transfer or a file that fails changes no stored liveset.
var livesetStore = (function () {
    var KEY_ID_LIST = 'ID_LIST';
    var KEY_CONFIRM = 'CONFIRM_FLAG';

    var livesets = [];
    var confirmFlag = true;
    var selectedId = -1;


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

    function selected() {
        return find(selectedId);
    }

    return {
        changed: changed,
        readStorage2: readStorage2,
        writeStorage2: writeStorage2,
        fileError: fileError,
        entryPath: entryPath,
        refuseUnreadable: refuseUnreadable,
        saveToStorage2: saveToStorage2,
        saveIdList: saveIdList,
        saveConfirmationFrag: saveConfirmationFrag,
        validId: validId,
        parseIdList: parseIdList,
        loadLivesetList: loadLivesetList,
        createLivesetId: createLivesetId,
        libraryFull: libraryFull,
        createLiveset: createLiveset,
        find: find,
        remember: remember,
        rememberAsOne: rememberAsOne,
        alive: alive,
        quoted: quoted,
        restoreLiveset: restoreLiveset,
        moveLivesetTo: moveLivesetTo,
        insertCell: insertCell,
        removeCell: removeCell,
        moveCell: moveCell,
        setCellName: setCellName,
        deleteLiveset: deleteLiveset,
        renameLiveset: renameLiveset,
        moveLiveset: moveLiveset,
        movePatch: movePatch,
        deletePatch: deletePatch,
        renamePatch: renamePatch,
        setMarks: setMarks,
        markPatch: markPatch,
        setFavorite: setFavorite,
        setTags: setTags,
        setPatchesAt: setPatchesAt,
        selected: selected,
        // The livesets whose entries could not be read (kept as they are).
        unreadable: function () { return livesets.filter(function (l) { return !!l.unreadable; }); },
        livesets: function () { return livesets; },
        // Chooses a liveset without telling (the caller tells once it is done).
        choose: function (id) { selectedId = id; },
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
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { livesetStore: livesetStore };
}
