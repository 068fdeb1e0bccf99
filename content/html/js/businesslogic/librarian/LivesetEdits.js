// The librarian's edits of the livesets (move, copy, rename, delete, marks, tags), each stored
// in the order that loses nothing and kept as a step of the librarian's undo. They join
// livesetStore's functions.
(function () {
    // The store's list as it is now (a load replaces it).
    function livesets() {
        return livesetStore.livesets();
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
        return livesets().indexOf(liveset) >= 0;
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
        if (livesets().length >= librarianCommonInfo.maxLiveset) {
            livesetStore.libraryFull('livesets');
            return false;
        }
        if (!livesetStore.validId(liveset.id) || livesetStore.find(liveset.id) !== null) {
            liveset.id = livesetStore.createLivesetId();
        }
        if (!livesetStore.saveToStorage2(liveset)) {
            return false;
        }
        livesets().splice(Math.max(0, Math.min(at, livesets().length)), 0, liveset);
        livesetStore.saveIdList();
        livesetStore.choose(liveset.id);
        livesetStore.changed();
        return true;
    }

    function moveLivesetTo(liveset, to) {
        var from = livesets().indexOf(liveset);
        if (from < 0) {
            return false;
        }
        return from === to || moveLiveset(from, Math.max(0, Math.min(to, livesets().length - 1)));
    }

    function insertCell(liveset, at, cell) {
        if (!alive(liveset) || liveset.patches.indexOf(cell) >= 0) {
            return false;
        }
        if (liveset.isFull()) {
            livesetStore.libraryFull('patches', liveset);
            return false;
        }
        var where = Math.max(0, Math.min(at, liveset.patches.length));
        liveset.patches.splice(where, 0, cell);
        if (!livesetStore.saveToStorage2(liveset)) {
            liveset.patches.splice(where, 1);
            return false;
        }
        livesetStore.changed('patches');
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
        if (!livesetStore.saveToStorage2(liveset)) {
            cell.paramSet['PATCH%PATCH_COM'] = before;
            return false;
        }
        livesetStore.changed('patches');
        return true;
    }

    function deleteLiveset(liveset) {
        var at = livesets().indexOf(liveset);
        if (at < 0) {
            return false;
        }
        if (liveset.unreadable) {
            return livesetStore.refuseUnreadable(liveset, 'deleted');
        }
        livesets().splice(at, 1);
        if (!livesetStore.saveIdList()) {
            livesets().splice(at, 0, liveset);
            return false;
        }
        livesetStore.writeStorage2(String(liveset.id), '');
        if (livesetStore.chosenId() === liveset.id) {
            var left = livesets();
            livesetStore.choose(left.length ? left[Math.min(at, left.length - 1)].id : -1);
        }
        livesetStore.changed();
        remember('delete liveset ' + quoted(liveset.name, '(no name)'),
            function () { return restoreLiveset(liveset, at); },
            function () { return deleteLiveset(liveset); });
        return true;
    }

    function renameLiveset(liveset, name) {
        var previous = liveset.name;
        if (liveset.unreadable) {
            return livesetStore.refuseUnreadable(liveset, 'renamed');
        }
        liveset.name = LibrarianText.livesetName(name, librarianCommonInfo.livesetNameLength);
        if (!livesetStore.saveToStorage2(liveset)) {
            liveset.name = previous;
            return false;
        }
        livesetStore.changed();
        var now = liveset.name;
        remember('rename liveset ' + quoted(previous, '(no name)'),
            function () { return alive(liveset) && renameLiveset(liveset, previous); },
            function () { return alive(liveset) && renameLiveset(liveset, now); });
        return true;
    }

    function moveLiveset(from, to) {
        if (from < 0 || from >= livesets().length || to < 0 || to >= livesets().length || from === to) {
            return false;
        }
        var moved = livesets().splice(from, 1)[0];
        livesets().splice(to, 0, moved);
        livesetStore.saveIdList();
        livesetStore.changed();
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
            if (!livesetStore.saveToStorage2(source)) {
                source.patches.splice(at, 1);
                source.patches.splice(from, 0, cell);
                return false;
            }
            livesetStore.changed('patches');
            remember('move patch ' + quoted(cell.name(), '(no name)'),
                function () { return moveCell(source, cell, source, from); },
                function () { return moveCell(source, cell, source, at); });
            return true;
        }
        if (target.isFull()) {
            livesetStore.libraryFull('patches', target);
            return false;
        }
        var moved = source.patches[from];
        var where = Math.max(0, Math.min(to, target.patches.length));
        var placed = copy ? moved.clone() : moved;
        target.patches.splice(where, 0, placed);
        if (!livesetStore.saveToStorage2(target)) {
            target.patches.splice(where, 1);
            return false;
        }
        if (!copy && source !== target) {
            source.patches.splice(source.patches.indexOf(moved), 1);
            if (!livesetStore.saveToStorage2(source)) {
                source.patches.splice(from, 0, moved);
            }
        }
        livesetStore.changed('patches');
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
        if (!livesetStore.saveToStorage2(liveset)) {
            liveset.patches.splice(index, 0, cell);
            return false;
        }
        livesetStore.changed('patches');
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
        if (!livesetStore.saveToStorage2(liveset)) {
            cell.paramSet['PATCH%PATCH_COM'] = before;
            return false;
        }
        livesetStore.changed('patches');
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
        if (!livesetStore.saveToStorage2(liveset)) {
            cell.favorite = before.favorite;
            cell.tags = before.tags;
            return false;
        }
        livesetStore.changed('patches');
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
        if (!livesetStore.saveToStorage2(liveset)) {
            liveset.patches = previous;
            return false;
        }
        var from = livesets().indexOf(liveset);
        var to = Math.max(0, Math.min(at, livesets().length - 1));
        if (from !== to) {
            livesets().splice(from, 1);
            livesets().splice(to, 0, liveset);
            livesetStore.saveIdList();
        }
        livesetStore.changed();
        return true;
    }


    Object.assign(livesetStore, {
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
        setPatchesAt: setPatchesAt
    });
})();
