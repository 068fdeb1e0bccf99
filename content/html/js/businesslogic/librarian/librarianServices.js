// The librarian's services as the pages use them, from its three parts: the liveset store
// (LivesetStore.js), the transfers with the amplifier (LibrarianTransfers.js) and the file
// exchange (LibrarianFiles.js).
//
// Nothing is lost: an entry is only ever replaced by a whole new text (the host writes each one
// atomically), and the order of writes is chosen so that a run cut short at any point leaves a
// patch in one place or in two, never in none (new entry before the list that names it, the
// list before the entry it no longer names, a patch's new liveset before its old one). A
// transfer or a file that fails changes no stored liveset.
var librarianServices = (function () {
    function onDisconnected() {
        LibrarianTransfer.cancel();
        LibrarianDialogs.closeAll();
        livesetStore.changed('connection');
    }

    function attach() {
        EditorEvents.on('connection', function (state) {
            if (state === 'disconnected') {
                onDisconnected();
            } else {
                livesetStore.changed('connection');
            }
        });
        EditorEvents.on('leaveLibrarianEdit', function () { LibrarianDialogs.closeAll(); });
        EditorEvents.on('writeEnabled', function () { livesetStore.changed('connection'); });
        EditorEvents.on('patchWriting', function () { livesetStore.changed('connection'); });
    }

    var services = {
        attach: attach,
        cancel: function () { LibrarianTransfer.cancel(); },
        engine: librarianTransfers.librarian
    };

    ['loadLivesetList', 'createLiveset', 'saveToStorage2', 'saveIdList', 'saveConfirmationFrag', 'readStorage2', 'createLivesetId', 'deleteLiveset', 'renameLiveset', 'moveLiveset', 'movePatch', 'deletePatch', 'renamePatch', 'setFavorite', 'setTags', 'libraryFull', 'entryPath', 'unreadable', 'livesets', 'find', 'selected', 'select', 'confirmFlag'].forEach(function (name) { services[name] = livesetStore[name]; });
    ['importInst', 'exportInst', 'exportCells', 'tryPatch', 'canTransfer', 'allRows', 'namesReader'].forEach(function (name) { services[name] = librarianTransfers[name]; });
    ['importFile', 'importLivesetFile', 'importSyx', 'importSyxFile', 'exportSyx', 'exportFile', 'confirmOverwrite'].forEach(function (name) { services[name] = librarianFiles[name]; });
    return services;
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { librarianServices: librarianServices };
}
