// System-exclusive files (.syx): the data sets (DT1) that would write patches into the
// amplifier, one after the other as they go over the cable, and the way back from such a file
// (ours, or any file of data sets for this model) to librarian patches.
var SyxFile = (function () {
    var EXTENSION = 'syx';
    // A file of every user patch is about 16 KiB; anything far larger is not one of ours.
    var MAX_BYTES = 1024 * 1024;

    function Refused(reason) {
        this.name = 'SyxRefused';
        this.message = reason;
    }
    Refused.prototype = Object.create(Error.prototype);

    function refuse(reason) {
        throw new Refused(reason);
    }

    // Data sets of the blocks bids with data(bid), written at target(bid): the pieces the
    // editor's own writes use, so a file replays exactly what a write would send.
    function messages(bids, data, target) {
        return ReadWriteLogic.writeTasks(bids, data, target).map(function (t) {
            return MIDIController.dt1Text(t.address, t.data);
        });
    }

    function cellData(cell) {
        return function (bid) {
            return Parameter.fit(bid, cell.paramSet[bid] || []);
        };
    }

    // The temporary patch as the editor holds it, every block of it.
    function temporaryPatch() {
        return messages(EditorSetting.TempPatch.blocks).join('');
    }

    // A librarian patch into the temporary patch, as TRY sends it.
    function patch(cell) {
        return messages(LibrarianSetting.UserPatch.blocks, cellData(cell)).join('');
    }

    // A liveset into user patches from the librarian's first row on, as EXPORT ALL writes it:
    // {text, count: patches in the file, left: patches that have no user patch to go to}.
    function liveset(model) {
        var rows = librarianCommonInfo.lastRow - librarianCommonInfo.firstRow + 1;
        var cells = model.patches.slice(0, rows);
        var text = cells.map(function (cell, i) {
            var row = librarianCommonInfo.firstRow + i;
            return messages(LibrarianSetting.UserPatch.blocks, cellData(cell), function (bid) { return _bid(bid, row); }).join('');
        }).join('');
        return { text: text, count: cells.length, left: model.patches.length - cells.length };
    }

    function byteAt(hex, i) {
        return parseInt(hex.substr(i * 2, 2), 16);
    }

    // "PATCH" -> null (the temporary patch), "PATCH(5)" -> 5; anything else undefined.
    function patchGroup(bid) {
        var group = bid.split('%')[0];
        if (group === 'PATCH') {
            return null;
        }
        var m = /^PATCH\((\d+)\)$/.exec(group);
        return m ? Number(m[1]) : undefined;
    }

    function place(n) {
        return 'message ' + (n + 1);
    }

    // The file's bytes (hexadecimal text) to [{userPatch: n or null for the temporary patch,
    // cell}], one per patch the file writes, in the order the file first writes them. Refused
    // (nothing returned) unless every byte belongs to a data set for this model that lies
    // inside one block of patch memory.
    function read(hex) {
        var text = String(hex || '').toUpperCase();
        if (!/^([0-9A-F]{2})*$/.test(text)) {
            refuse('The file could not be read as bytes.');
        }
        var length = text.length / 2;
        if (length === 0) {
            refuse('The file is empty.');
        }
        if (length > MAX_BYTES) {
            refuse('The file is too large to be a file of patches.');
        }
        var header = MANUFACTURER_ID;
        var model = ProductSetting.modelId;
        var modelBytes = model.length / 2;
        var groups = [];
        var byGroup = {};
        var n = 0;
        var i = 0;
        while (i < length) {
            if (byteAt(text, i) !== 0xF0) {
                refuse(n === 0 ? 'The file is not a system-exclusive file.' : 'There are bytes outside a message after ' + place(n - 1) + '.');
            }
            var end = i + 1;
            while (end < length && byteAt(text, end) < 0x80) {
                end++;
            }
            if (end >= length || byteAt(text, end) !== 0xF7) {
                refuse(place(n) + ' is cut short.');
            }
            var msg = text.substring(i * 2, (end + 1) * 2);
            var size = end - i + 1;
            if (size < 3 || msg.substr(2, 2) !== header || msg.substr(6, model.length) !== model) {
                refuse(place(n) + ' is not for the ' + ProductSetting.name + '.');
            }
            var command = msg.substr(6 + model.length, 2);
            if (command !== DT1) {
                refuse(place(n) + ' is not a data set (DT1).');
            }
            // F0, maker, device id, model, command, 4 address bytes, data, checksum, F7.
            var dataStart = 3 + modelBytes + 1 + 4;
            var dataLength = size - dataStart - 2;
            if (dataLength < 1) {
                refuse(place(n) + ' carries no data.');
            }
            var sum = 0;
            for (var k = 3 + modelBytes + 1; k < size - 1; k++) {
                sum += byteAt(msg, k);
            }
            if (sum % 128 !== 0) {
                refuse(place(n) + ' has a wrong checksum.');
            }
            var address7 = msg.substr((3 + modelBytes + 1) * 2, 8);
            var where = AddressMap.locate(nibble(address7));
            // The map answers the block below any address; one past its end is in no block.
            var group = where ? patchGroup(where.bid) : undefined;
            var block = group === undefined ? null : Parameter.getblock(where.bid);
            if (block === null || where.offset >= block.size) {
                refuse(place(n) + ' writes address ' + address7 + ', which is not a patch.');
            }
            if (where.offset + dataLength > block.size) {
                refuse(place(n) + ' runs past the end of a block (address ' + address7 + ').');
            }
            var key = group === null ? 'T' : String(group);
            if (!byGroup[key]) {
                byGroup[key] = { userPatch: group, paramSet: LibrarianCell.initialParamSet() };
                groups.push(byGroup[key]);
            }
            // The librarian keeps 17 of the patch's blocks; a data set of another (DRIVE) is valid
            // and passed over.
            var bid = 'PATCH%' + where.bid.split('%')[1];
            var image = byGroup[key].paramSet[bid];
            if (image) {
                for (var d = 0; d < dataLength; d++) {
                    image[where.offset + d] = msg.substr((dataStart + d) * 2, 2);
                }
            }
            n++;
            i = end + 1;
        }
        return groups.map(function (g) {
            return { userPatch: g.userPatch, cell: new LibrarianCell(new PatchInfo(), g.paramSet) };
        });
    }

    return {
        EXTENSION: EXTENSION,
        MAX_BYTES: MAX_BYTES,
        Refused: Refused,
        temporaryPatch: temporaryPatch,
        patch: patch,
        liveset: liveset,
        read: read
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { SyxFile: SyxFile };
}
