// The librarian's transfers with the amplifier: user patches read into a liveset, cells written
// into user patches, a patch tried in the temporary patch. A transfer that fails changes no
// stored liveset.
var librarianTransfers = (function () {
    // The store's list as it is now (a load replaces it).
    function livesets() {
        return livesetStore.livesets();
    }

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
        return amplifier.isConnected() && !Editor.forSet('TempPatch').isRunning() &&
            !readEditor.busy(0) && !(temporary !== null && temporary.isRunning()) && !LibrarianTransfer.busy() &&
            !amplifier.writing();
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
        var isNew = liveset.id < 0 || livesets().indexOf(liveset) < 0;
        var at = Math.max(0, Math.min(start || 0, liveset.patches.length));
        var room = overwrite ? librarianCommonInfo.maxPatch - at : librarianCommonInfo.maxPatch - liveset.patches.length;
        if (isNew && livesetStore.createLivesetId() < 0) {
            livesetStore.libraryFull('livesets');
            fail();
            return false;
        }
        if (room <= 0) {
            livesetStore.libraryFull('patches', liveset);
            fail();
            return false;
        }
        rows = rows.slice(0, room);
        if (rows.length === 0 || !amplifier.isConnected()) {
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
            livesetStore.changed('inst');
            if (isNew) {
                var created = livesetStore.createLiveset(updated.name, updated.patches, 'import ' + livesetStore.quoted(updated.name, '(no name)'));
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
            if (!livesetStore.saveToStorage2(updated)) {
                fail();
                return;
            }
            var patchesBefore = liveset.patches.slice();
            liveset.patches = updated.patches;
            // An import into a liveset brings it to the front.
            var i = livesets().indexOf(liveset);
            if (i > 0) {
                livesets().splice(i, 1);
                livesets().unshift(liveset);
                livesetStore.saveIdList();
            }
            livesetStore.changed();
            var patchesAfter = liveset.patches.slice();
            livesetStore.remember('import into ' + livesetStore.quoted(liveset.name, '(no name)'),
                function () { return livesetStore.setPatchesAt(liveset, patchesBefore, i); },
                function () { return livesetStore.setPatchesAt(liveset, patchesAfter, 0); });
            if (success) {
                success(liveset);
            }
        }, function () {
            livesetStore.changed('inst');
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
        if (rows.length === 0 || !amplifier.isConnected()) {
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
            livesetStore.changed('inst');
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
            if (written && amplifier.isConnected()) {
                runTransfer(namesReader(), function (e) { return e.read(); }, {
                    end: function () { livesetStore.changed('inst'); },
                    timeout: function () { livesetStore.changed('inst'); },
                    cancelled: function () { livesetStore.changed('inst'); }
                });
            }
            livesetStore.changed('inst');
            fail();
        });
    }
    // Exports the chosen liveset into user patches 1, 2, ... (at most 27).
    function exportInst(success, error) {
        var liveset = livesetStore.selected();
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
        if (!amplifier.isConnected()) {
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

    return {
        librarian: librarian,
        namesReader: namesReader,
        temporaryReader: temporaryReader,
        transferRows: transferRows,
        allRows: allRows,
        canTransfer: canTransfer,
        importInst: importInst,
        exportCells: exportCells,
        exportInst: exportInst,
        copyIntoTemporary: copyIntoTemporary,
        tryPatch: tryPatch
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { librarianTransfers: librarianTransfers };
}
