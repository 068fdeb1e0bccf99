// The librarian's data: patches (LibrarianCell), livesets (LibrarianModel), the amplifier's own
// list over the parameter image, and the liveset and backup texts. Stored entries are read
// leniently (whatever is usable is kept); files are checked strictly and refused whole.
var librarianCommonInfo = {
    maxLiveset: 50,
    maxPatch: 30,
    instPatchCount: 28,
    // Row 0 is the amplifier's own; transfers use rows 1 ... 27.
    firstRow: 1,
    lastRow: 27,
    patchNameLength: 16,
    livesetNameLength: 64,
    formatRev: '0000'
};

var LibrarianText = (function () {
    // Printable ASCII with the typographic quotes made plain; anything else is dropped (tags).
    function printable(text, max) {
        var s = String(text === undefined || text === null ? '' : text)
            .replace(/[\u2018\u2019]/g, '\'')
            .replace(/[\u201C\u201D]/g, '"')
            .replace(/[^\x20-\x7F]/g, '');
        return max ? s.substr(0, max) : s;
    }

    // A liveset's name lives only on the computer (the amplifier never stores one), so it is
    // kept as typed, in any script, less what a one-line name in a UTF-8 file cannot hold:
    // control characters, line breaks and lone surrogates. At most max characters.
    function livesetName(text, max) {
        var chars = Array.from(String(text === undefined || text === null ? '' : text).normalize('NFC'))
            .filter(function (c) {
                return !/^[\u0000-\u001F\u007F-\u009F\u2028\u2029\uD800-\uDFFF]$/.test(c);
            });
        max = max || librarianCommonInfo.livesetNameLength;
        return chars.slice(0, max).join('');
    }

    // A patch name as the amplifier stores it: folded to its character set, at most 16
    // characters (without the spaces that fill them up).
    function patchName(text) {
        return amplifierText(text).substr(0, librarianCommonInfo.patchNameLength).replace(/\s+$/, '');
    }

    // What a user is told when the stored name is not what was given, or '' when it is.
    function patchNameNote(given, stored) {
        var typed = String(given === undefined || given === null ? '' : given).replace(/\s+$/, '');
        if (typed === stored) {
            return '';
        }
        var folded = amplifierText(typed).replace(/\s+$/, '');
        var why = folded !== typed ? 'the ' + ProductSetting.name + ' shows plain letters, digits and signs only' : '';
        if (folded.length > librarianCommonInfo.patchNameLength) {
            why += (why ? ', and ' : 'a patch name has ') + 'at most ' + librarianCommonInfo.patchNameLength + ' characters';
        }
        return '"' + typed + '" is stored as "' + stored + '": ' + why + '.';
    }

    // A name for a message: characters the amplifier cannot show as "?".
    function shown(text) {
        return String(text).replace(/[^\x20-\x7E]/g, '?').replace(/\s+$/, '');
    }

    // The liveset name with the characters file systems refuse (and full stops) made "_".
    function suggestedFileName(name) {
        return String(name).replace(/[\\|/:?*."<>]/g, '_');
    }

    // The file's own name without folder and extension.
    function baseName(path) {
        var name = String(path).replace(/^.*[\\/]/, '');
        var dot = name.lastIndexOf('.');
        return dot > 0 ? name.substring(0, dot) : name;
    }

    // Free tags of a patch: printable, trimmed, without commas (they separate tags when typed),
    // each at most TAG_LENGTH characters, the first of equal ones (in any case) kept.
    var TAG_LENGTH = 24;
    var MAX_TAGS = 12;
    function tags(list) {
        var out = [];
        var seen = {};
        (Array.isArray(list) ? list : []).forEach(function (t) {
            if (typeof t !== 'string' || out.length >= MAX_TAGS) {
                return;
            }
            var tag = printable(t).replace(/,/g, ' ').replace(/\s+/g, ' ').trim().substr(0, TAG_LENGTH).trim();
            var key = tag.toLowerCase();
            if (tag !== '' && !seen[key]) {
                seen[key] = true;
                out.push(tag);
            }
        });
        return out;
    }

    // "live, clean  ,solo" as typed in the tag field.
    function tagsFromText(text) {
        return tags(String(text === undefined || text === null ? '' : text).split(','));
    }

    return {
        printable: printable, suggestedFileName: suggestedFileName, baseName: baseName,
        livesetName: livesetName, patchName: patchName, patchNameNote: patchNameNote, shown: shown,
        tags: tags, tagsFromText: tagsFromText, TAG_LENGTH: TAG_LENGTH, MAX_TAGS: MAX_TAGS
    };
})();

function PatchInfo(memo, isHarborPatch) {
    this.memo = memo === undefined ? '' : String(memo);
    this.isHarborPatch = !!isHarborPatch;
}

// A patch: memo (PatchInfo, or '' for a patch created empty), the 17 librarian blocks, and the
// librarian's own marks: a favourite star and free tags.
function LibrarianCell(memo, paramSet, favorite, tags) {
    this.memo = memo === undefined ? new PatchInfo() : memo;
    this.paramSet = paramSet || LibrarianCell.initialParamSet();
    this.favorite = favorite === true;
    this.tags = LibrarianText.tags(tags);
}

LibrarianCell.blocks = function () {
    return LibrarianSetting.UserPatch.blocks;
};

LibrarianCell.initialParamSet = function () {
    var out = {};
    LibrarianCell.blocks().forEach(function (bid) { out[bid] = Parameter.initialImage(bid); });
    return out;
};

LibrarianCell.empty = function () {
    return new LibrarianCell('', LibrarianCell.initialParamSet());
};

LibrarianCell.prototype.name = function () {
    var bytes = this.paramSet['PATCH%PATCH_COM'] || [];
    var text = '';
    for (var i = 0; i < librarianCommonInfo.patchNameLength && i < bytes.length; i++) {
        text += String.fromCharCode(parseInt(bytes[i], 16) & 0x7F);
    }
    return text;
};

// Sixteen character codes: the name folded as the EDITOR's name field folds it (amplifierText),
// spaces for missing characters. Answers the name as stored, without the filling spaces.
LibrarianCell.prototype.setName = function (name) {
    var text = LibrarianText.patchName(name);
    var bytes = (this.paramSet['PATCH%PATCH_COM'] || Parameter.initialImage('PATCH%PATCH_COM')).slice();
    for (var i = 0; i < librarianCommonInfo.patchNameLength; i++) {
        var c = i < text.length ? text.charCodeAt(i) : 0x20;
        bytes[i] = c.toString(16).toUpperCase();
    }
    this.paramSet['PATCH%PATCH_COM'] = bytes;
    return text;
};

// A name from a file with characters the amplifier cannot show (control codes, DEL) is folded
// like a typed one. Answers null, or {from, to} when the name changed.
LibrarianCell.prototype.foldName = function () {
    var from = this.name();
    if (/^[\x20-\x7E]*$/.test(from)) {
        return null;
    }
    return { from: from, to: this.setName(from) };
};

LibrarianCell.prototype.clone = function () {
    var paramSet = {};
    for (var bid in this.paramSet) {
        if (Object.prototype.hasOwnProperty.call(this.paramSet, bid)) {
            paramSet[bid] = this.paramSet[bid].slice();
        }
    }
    var memo = this.memo instanceof PatchInfo ? new PatchInfo(this.memo.memo, this.memo.isHarborPatch) : this.memo;
    return new LibrarianCell(memo, paramSet, this.favorite, this.tags);
};

// The star and the tags are keys a reader that does not know them passes over; they are left
// out when unset, so a patch without them is written exactly as before.
LibrarianCell.prototype.toJSON = function () {
    var out = { memo: this.memo, paramSet: this.paramSet };
    if (this.favorite) {
        out.favorite = true;
    }
    if (this.tags.length) {
        out.tags = this.tags.slice();
    }
    return out;
};

// A liveset: name, id (0 ... 49 once stored) and its patches in order. A stored entry that could
// not be read is kept as a liveset with `unreadable` set to the reason: it is never written
// or deleted, so the file stays as it was for the user to mend.
function LibrarianModel(name, id, patches) {
    this.name = LibrarianText.livesetName(name, librarianCommonInfo.livesetNameLength);
    this.id = id === undefined ? -1 : id;
    this.patches = (patches || []).slice(0, librarianCommonInfo.maxPatch);
    this.unreadable = null;
}

LibrarianModel.prototype.isFull = function () {
    return this.patches.length >= librarianCommonInfo.maxPatch;
};

LibrarianModel.prototype.clone = function () {
    var copy = new LibrarianModel(this.name, this.id, this.patches.map(function (c) { return c.clone(); }));
    copy.unreadable = this.unreadable;
    return copy;
};

// The stored entry and the liveset file are this same text.
LibrarianModel.prototype.toJSON = function () {
    return {
        name: this.name,
        formatRev: librarianCommonInfo.formatRev,
        device: ProductSetting.name,
        data: [this.patches.map(function (c) { return c.toJSON(); })]
    };
};

LibrarianModel.prototype.toText = function () {
    return JSON.stringify(this.toJSON());
};

// Checking and completing what comes from storage and from files.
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

// The amplifier's list: its 28 patches are the image blocks of PATCH(1) ... PATCH(28).
var instLiveset = {
    name: function () {
        return ProductSetting.name;
    },
    count: function () {
        return librarianCommonInfo.instPatchCount;
    },
    patchName: function (row) {
        var bytes = Parameter.getblock(_bid('PATCH%PATCH_COM', row)).data;
        var text = '';
        for (var i = 0; i < librarianCommonInfo.patchNameLength && i < bytes.length; i++) {
            text += String.fromCharCode(parseInt(bytes[i], 16) & 0x7F);
        }
        return text;
    },
    cell: function (row) {
        var paramSet = {};
        LibrarianCell.blocks().forEach(function (bid) {
            paramSet[bid] = Parameter.getblock(_bid(bid, row)).data.slice();
        });
        return new LibrarianCell(new PatchInfo(), paramSet);
    },
    setCell: function (row, cell) {
        LibrarianCell.blocks().forEach(function (bid) {
            Parameter.setdata(_bid(bid, row), Parameter.fit(bid, cell.paramSet[bid] || []));
        });
    }
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = {
        librarianCommonInfo: librarianCommonInfo, LibrarianText: LibrarianText, PatchInfo: PatchInfo,
        LibrarianCell: LibrarianCell, LibrarianModel: LibrarianModel, LibrarianFormat: LibrarianFormat,
        instLiveset: instLiveset
    };
}
