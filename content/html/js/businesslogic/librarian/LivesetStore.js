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
        Dialogs.open('file', {}, 'The liveset ' + livesetStore.quoted(liveset.name, 'without a name') + ' could not be read: ' +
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
            'The liveset ' + livesetStore.quoted(liveset ? liveset.name : '', '(no name)') + ' already has ' + librarianCommonInfo.maxPatch +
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
        livesetStore.remember(label || 'new liveset ' + livesetStore.quoted(liveset.name, '(no name)'),
            function () {
                if (!livesetStore.deleteLiveset(liveset)) {
                    return false;
                }
                if (find(selectedBefore) !== null) {
                    selectedId = selectedBefore;
                    changed('selection');
                }
                return true;
            },
            function () { return livesetStore.restoreLiveset(liveset, 0); });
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
        selected: selected,
        // The livesets whose entries could not be read (kept as they are).
        unreadable: function () { return livesets.filter(function (l) { return !!l.unreadable; }); },
        livesets: function () { return livesets; },
        // Chooses a liveset without telling (the caller tells once it is done).
        choose: function (id) { selectedId = id; },
        chosenId: function () { return selectedId; },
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
