// The librarian's texts checked and completed: stored entries read leniently (whatever is usable
// is kept), liveset and backup files checked strictly and refused whole.

var LibrarianFormat = (function () {
    var HEX = /^[0-9A-Fa-f]{2}$/;

    function isObject(v) {
        return v !== null && typeof v === 'object' && !Array.isArray(v);
    }

    function has(o, key) {
        return Object.prototype.hasOwnProperty.call(o, key);
    }

    // Byte texts of 7-bit values; anything else (numbers, FF, "1") is not a block.
    function isBlock(v) {
        if (!Array.isArray(v)) {
            return false;
        }
        for (var i = 0; i < v.length; i++) {
            if (typeof v[i] !== 'string' || !HEX.test(v[i]) || parseInt(v[i], 16) > 0x7F) {
                return false;
            }
        }
        return true;
    }

    function UnsupportedData(reason) {
        this.name = 'UnsupportedData';
        this.message = reason;
    }
    UnsupportedData.prototype = Object.create(Error.prototype);

    function refuse(reason) {
        throw new UnsupportedData(reason);
    }

    // bid (librarian form) -> bytes completed from the initial image and cut at the block's end.
    // strict: a block of the wrong kind refuses the whole text (what names the patch in the
    // reason); else it becomes the initial image.
    function paramSetFrom(source, blocks, strict, what) {
        var out = {};
        if (source !== undefined && !isObject(source)) {
            if (strict) {
                refuse(what + ' has no blocks ("paramSet" is not an object).');
            }
            source = undefined;
        }
        blocks.forEach(function (bid) {
            var bytes = source && has(source, bid) ? source[bid] : undefined;
            if (bytes !== undefined && !isBlock(bytes)) {
                if (strict) {
                    refuse(what + ' has a block ' + bid + ' that is not a list of byte values 00 to 7F.');
                }
                bytes = undefined;
            }
            out[bid] = bytes === undefined ? Parameter.initialImage(bid) : Parameter.fit(bid, bytes);
        });
        return out;
    }

    function memoFrom(memo, strict, what) {
        if (memo === undefined || memo === '') {
            return memo === '' ? '' : new PatchInfo();
        }
        if (!isObject(memo) || (has(memo, 'memo') && typeof memo.memo !== 'string') ||
            (has(memo, 'isHarborPatch') && typeof memo.isHarborPatch !== 'boolean')) {
            if (strict) {
                refuse(what + ' has a memo of the wrong kind.');
            }
            return new PatchInfo();
        }
        return new PatchInfo(memo.memo, memo.isHarborPatch);
    }

    function cellFrom(patch, strict, what) {
        if (!isObject(patch)) {
            if (strict) {
                refuse(what + ' is not a patch (not an object).');
            }
            return null;
        }
        // The marks are extras: one of the wrong kind is dropped, never a reason to refuse a file.
        return new LibrarianCell(memoFrom(patch.memo, strict, what), paramSetFrom(patch.paramSet, LibrarianCell.blocks(), strict, what),
            patch.favorite === true, Array.isArray(patch.tags) ? patch.tags : []);
    }

    function parse(text) {
        if (typeof text !== 'string' || text === '') {
            refuse('The file is empty.');
        }
        try {
            return JSON.parse(text);
        } catch (e) {
            refuse('Its text is not JSON (' + String(e.message || e) + ').');
        }
    }

    function missing(json, keys) {
        return keys.filter(function (k) { return !has(json, k); }).map(function (k) { return '"' + k + '"'; });
    }

    function another(json) {
        return 'It is a file of ' + (typeof json.device === 'string' && json.device !== '' ? 'the ' + json.device : 'another device') +
            ', not of the ' + ProductSetting.name + '.';
    }

    // A liveset file: the four keys, this product, patches of the right kinds. The liveset holds
    // the first 30; those after them are kept in `rest` for the caller to place.
    function livesetFromFile(text) {
        var json = parse(text);
        if (!isObject(json)) {
            refuse('It is not a liveset file.');
        }
        var lacks = missing(json, ['name', 'formatRev', 'device', 'data']);
        if (lacks.length) {
            refuse('It is not a liveset file: ' + lacks.join(', ') + (lacks.length > 1 ? ' are' : ' is') + ' missing.');
        }
        if (json.device !== ProductSetting.name) {
            refuse(another(json));
        }
        var wrong = [['name', typeof json.name === 'string'], ['formatRev', typeof json.formatRev === 'string'],
            ['data', Array.isArray(json.data)]].filter(function (k) { return !k[1]; }).map(function (k) { return '"' + k[0] + '"'; });
        if (wrong.length) {
            refuse('Its ' + wrong.join(', ') + ' ' + (wrong.length > 1 ? 'are' : 'is') + ' not of the right kind.');
        }
        var list = json.data.length ? json.data[0] : [];
        if (!Array.isArray(list)) {
            refuse('Its "data" holds no list of patches.');
        }
        var patches = [];
        for (var i = 0; i < list.length; i++) {
            patches.push(cellFrom(list[i], true, 'Patch ' + (i + 1)));
        }
        var model = new LibrarianModel(json.name, -1, patches);
        model.rest = patches.slice(librarianCommonInfo.maxPatch);
        return model;
    }

    // The "name" of a text that is no longer JSON, when it can still be made out.
    function salvagedName(text) {
        var m = /"name"\s*:\s*("(?:[^"\\\u0000-\u001F]|\\.)*")/.exec(String(text));
        if (m) {
            try {
                var name = JSON.parse(m[1]);
                return typeof name === 'string' ? name : '';
            } catch (e) {
                return '';
            }
        }
        return '';
    }

    // A stored entry. Text that is not JSON (or JSON that is not an object) cannot be read: the
    // liveset is marked so and keeps no patches, and its entry is never written over. Of an
    // object, the usable patches are kept.
    function livesetFromStorage(id, text) {
        var json;
        var reason = null;
        try {
            json = JSON.parse(text);
            if (!isObject(json)) {
                reason = 'its text is JSON but not a liveset';
            }
        } catch (e) {
            reason = 'its text is not JSON (' + String(e.message || e) + ')';
        }
        if (reason !== null) {
            var broken = new LibrarianModel(salvagedName(text), id, []);
            broken.unreadable = reason;
            return broken;
        }
        var list = Array.isArray(json.data) && Array.isArray(json.data[0]) ? json.data[0] : [];
        var patches = [];
        for (var i = 0; i < list.length && patches.length < librarianCommonInfo.maxPatch; i++) {
            var cell = cellFrom(list[i], false);
            if (cell) {
                patches.push(cell);
            }
        }
        return new LibrarianModel(typeof json.name === 'string' ? json.name : '', id, patches);
    }

    // A backup file. Answers {system: bytes or null, userPatch: [28 x (paramSet or null)]}.
    function backupFromFile(text) {
        var json = parse(text);
        if (!isObject(json)) {
            refuse('It is not a backup file.');
        }
        var lacks = missing(json, ['formatRev', 'device', 'system', 'userPatch']);
        if (lacks.length) {
            refuse('It is not a backup file: ' + lacks.join(', ') + (lacks.length > 1 ? ' are' : ' is') + ' missing.');
        }
        if (json.device !== ProductSetting.name) {
            refuse(another(json));
        }
        if (typeof json.formatRev !== 'string' || !isObject(json.system) || !Array.isArray(json.userPatch)) {
            refuse('Its "formatRev", "system" or "userPatch" is not of the right kind.');
        }
        var system = null;
        if (has(json.system, 'SYSTEM%SYS')) {
            if (!isBlock(json.system['SYSTEM%SYS'])) {
                refuse('Its system settings are not a list of byte values 00 to 7F.');
            }
            system = Parameter.fit('SYSTEM%SYS', json.system['SYSTEM%SYS']);
        }
        var userPatch = [];
        for (var r = 0; r < librarianCommonInfo.instPatchCount; r++) {
            var patch = r < json.userPatch.length ? json.userPatch[r] : null;
            var what = 'User patch ' + (r < 9 ? '0' : '') + (r + 1);
            if (patch === null || patch === undefined) {
                userPatch.push(null);
            } else if (!isObject(patch)) {
                refuse(what + ' is not a patch (not an object).');
            } else {
                userPatch.push(paramSetFrom(patch, LibrarianCell.blocks(), true, what));
            }
        }
        return { system: system, userPatch: userPatch };
    }

    return {
        UnsupportedData: UnsupportedData,
        isBlock: isBlock,
        livesetFromFile: livesetFromFile,
        livesetFromStorage: livesetFromStorage,
        backupFromFile: backupFromFile
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianFormat: LibrarianFormat };
}
