// Backup and restore of the whole amplifier: the system settings and all 28 user patches, in
// one file of the "alb" kind.

// A read and write engine over "SYSTEM%SYS" and the librarian blocks of rows 0 ... 27.
function AllData() {
    ReadWriteLogic.call(this, {});
}

AllData.prototype = Object.create(ReadWriteLogic.prototype);
AllData.prototype.constructor = AllData;

AllData.SYSTEM = 'SYSTEM%SYS';

AllData.rowBids = function (row) {
    return LibrarianSetting.UserPatch.blocks.map(function (bid) { return _bid(bid, row); });
};

AllData.bids = function () {
    var bids = [AllData.SYSTEM];
    for (var r = 0; r < librarianCommonInfo.instPatchCount; r++) {
        bids = bids.concat(AllData.rowBids(r));
    }
    return bids;
};

AllData.prototype.read = function () {
    return this.readStart(ReadWriteLogic.readTasks(AllData.bids()), 'all_data_read');
};

// items: "system" and row numbers, in the order to write them; each is read back before the
// next is sent (writeGroups).
AllData.prototype.write = function (items, hooks) {
    var groups = [].concat(items).map(function (item) {
        return { key: item, tasks: ReadWriteLogic.writeTasks(item === 'system' ? [AllData.SYSTEM] : AllData.rowBids(item)) };
    });
    return this.writeGroups(groups, 'all_data_write', ProductSetting.waitStop, hooks);
};

AllData.prototype.cancel = function () {
    var running = this.isRunning();
    this.abort();
    if (running) {
        this.notify('all_data_cancel', null);
    }
};

// The backup's JSON form, taken from the parameter image.
var AllDataModel = {
    fromImage: function () {
        var userPatch = [];
        for (var r = 0; r < librarianCommonInfo.instPatchCount; r++) {
            var patch = {};
            LibrarianSetting.UserPatch.blocks.forEach(function (bid) {
                patch[bid] = Parameter.getblock(_bid(bid, r)).data.slice();
            });
            userPatch.push(patch);
        }
        var system = {};
        system[AllData.SYSTEM] = Parameter.getblock(AllData.SYSTEM).data.slice();
        return {
            system: system,
            userPatch: userPatch,
            formatRev: ProductSetting.backup.revision,
            device: ProductSetting.name
        };
    },
    toText: function () {
        return JSON.stringify(AllDataModel.fromImage());
    }
};

var allBackupController = (function () {
    var engine = null;
    var systemReader = null;

    function allData() {
        if (engine === null) {
            engine = new AllData();
        }
        return engine;
    }

    function readers() {
        if (systemReader === null) {
            systemReader = new Editor(EditorSetting.System);
        }
        return { system: systemReader, names: librarianServices.namesReader() };
    }

    function call(f, value) {
        if (typeof f === 'function') {
            f(value);
        }
    }

    // Save dialog first, then one read of everything, then the file.
    // `error` is given a text to show when the backup was refused before it began or its file
    // could not be written; a transfer that failed has said so in its own dialog.
    function backupToFile(success, error) {
        var busy = 'The backup did not start: the ' + ProductSetting.name +
            ' is not connected or is busy with another transfer. Try again once it has ended.';
        if (!librarianServices.canTransfer()) {
            call(error, busy);
            return;
        }
        fileDialogs.save(ProductSetting.name, ProductSetting.backup.extension, function (path) {
            if (!librarianServices.canTransfer()) {
                call(error, busy);
                return;
            }
            LibrarianTransfer.start('BACKUP', [{
                engine: allData(),
                start: function (e) { return e.read(); }
            }], function () {
                if (fileDialogs.writeText(path, AllDataModel.toText())) {
                    call(success, path);
                } else {
                    call(error, 'The backup could not be written to ' + path + '.');
                }
            }, function () { call(error); });
        }, 'Save a backup of the ' + ProductSetting.name);
    }

    // Writes the file's blocks: the system block (when the file has one), then every patch that
    // is not null; then the system settings and the names are read again.
    function restore(data, success, error) {
        var items = [];
        if (data.system !== null) {
            Parameter.setdata(AllData.SYSTEM, data.system);
            items.push('system');
            // Steps of the settings before the backup's would undo into another state.
            EditorEvents.emit('settingsReplaced');
        }
        data.userPatch.forEach(function (paramSet, r) {
            if (paramSet === null) {
                return;
            }
            LibrarianSetting.UserPatch.blocks.forEach(function (bid) {
                Parameter.setdata(_bid(bid, r), paramSet[bid]);
            });
            items.push(r);
        });
        var read = readers();
        EditorEvents.emit('librarianChanged', 'inst');
        EditorEvents.emit('patchListChanged');
        LibrarianTransfer.start('RESTORE', [{
            engine: allData(),
            // The system settings, then patch after patch, each read back before the next.
            journal: items,
            start: function (e, left, hooks) { return e.write(left, hooks); },
            from: 0,
            to: 90
        }, {
            engine: read.system,
            start: function (e) { return e.read(); },
            label: 'Reading the system settings',
            from: 90,
            to: 95,
            retryFrom: 0
        }, {
            engine: read.names,
            start: function (e) { return e.read(); },
            label: 'Reading the patch names',
            from: 95,
            to: 100,
            retryFrom: 0
        }], function () {
            EditorEvents.emit('librarianChanged', 'inst');
            EditorEvents.emit('patchListChanged');
            call(success);
        }, function () {
            // The patches it did not reach keep their old names: the list shows what the amplifier has.
            if (amplifier.isConnected()) {
                runTransfer(read.names, function (e) { return e.read(); }, {
                    end: function () { EditorEvents.emit('librarianChanged', 'inst'); EditorEvents.emit('patchListChanged'); }
                });
            }
            EditorEvents.emit('librarianChanged', 'inst');
            EditorEvents.emit('patchListChanged');
            call(error);
        });
    }

    function restoreFromFile(success, error) {
        if (!librarianServices.canTransfer()) {
            call(error);
            return;
        }
        fileDialogs.open([ProductSetting.backup.extension], function (path) {
            restoreFile(path, success, error);
        }, 'Choose a backup to restore into the ' + ProductSetting.name);
    }

    // A backup file chosen in the dialog or handed to the editor: checked, asked about, written.
    function restoreFile(path, success, error) {
        var text = fileDialogs.readText(path);
        if (text === null) {
            call(error);
            return;
        }
        var data;
        try {
            data = LibrarianFormat.backupFromFile(text);
        } catch (e) {
            if (e instanceof LibrarianFormat.UnsupportedData) {
                Dialogs.open('unsupportedData', {});
                call(error);
                return;
            }
            throw e;
        }
        // Always asked: a restore replaces everything on the amplifier.
        LibrarianDialogs.confirm('RESTORE', 'The system settings and the user patches of the ' +
            ProductSetting.name + ' will be replaced by the backup ' + path + '.', function () {
            if (!librarianServices.canTransfer()) {
                call(error);
                return;
            }
            restore(data, function () { call(success, path); }, error);
        }, error, false);
    }

    return {
        backupToFile: backupToFile,
        restoreFromFile: restoreFromFile,
        restoreFile: restoreFile,
        engine: allData
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { AllData: AllData, AllDataModel: AllDataModel, allBackupController: allBackupController };
}
