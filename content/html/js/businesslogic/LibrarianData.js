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
    // Printable ASCII with the typographic quotes made plain; anything else is dropped.
    function printable(text, max) {
        var s = String(text === undefined || text === null ? '' : text)
            .replace(/[\u2018\u2019]/g, '\'')
            .replace(/[\u201C\u201D]/g, '"')
            .replace(/[^\x20-\x7F]/g, '');
        return max ? s.substr(0, max) : s;
    }

    function isPrintable(text) {
        return /^[\x20-\x7F]*$/.test(String(text));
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
        printable: printable, isPrintable: isPrintable, suggestedFileName: suggestedFileName, baseName: baseName,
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

// Sixteen character codes, spaces for missing ones and for codes outside 32 ... 127.
LibrarianCell.prototype.setName = function (name) {
    var text = LibrarianText.printable(name);
    var bytes = (this.paramSet['PATCH%PATCH_COM'] || Parameter.initialImage('PATCH%PATCH_COM')).slice();
    for (var i = 0; i < librarianCommonInfo.patchNameLength; i++) {
        var c = i < text.length ? text.charCodeAt(i) : 0x20;
        if (c < 32 || c > 127) {
            c = 0x20;
        }
        bytes[i] = (c < 16 ? '0' : '') + c.toString(16).toUpperCase();
    }
    this.paramSet['PATCH%PATCH_COM'] = bytes;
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

// A liveset: name, id (0 ... 49 once stored) and its patches in order.
function LibrarianModel(name, id, patches) {
    this.name = LibrarianText.printable(name, librarianCommonInfo.livesetNameLength);
    this.id = id === undefined ? -1 : id;
    this.patches = (patches || []).slice(0, librarianCommonInfo.maxPatch);
}

LibrarianModel.prototype.isFull = function () {
    return this.patches.length >= librarianCommonInfo.maxPatch;
};

LibrarianModel.prototype.clone = function () {
    return new LibrarianModel(this.name, this.id, this.patches.map(function (c) { return c.clone(); }));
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
    // strict: a block of the wrong kind refuses the whole text; else it becomes the initial image.
    function paramSetFrom(source, blocks, strict) {
        var out = {};
        if (source !== undefined && !isObject(source)) {
            if (strict) {
                refuse('paramSet is not an object');
            }
            source = undefined;
        }
        blocks.forEach(function (bid) {
            var bytes = source && has(source, bid) ? source[bid] : undefined;
            if (bytes !== undefined && !isBlock(bytes)) {
                if (strict) {
                    refuse('block ' + bid + ' is not a list of byte texts');
                }
                bytes = undefined;
            }
            out[bid] = bytes === undefined ? Parameter.initialImage(bid) : Parameter.fit(bid, bytes);
        });
        return out;
    }

    function memoFrom(memo, strict) {
        if (memo === undefined || memo === '') {
            return memo === '' ? '' : new PatchInfo();
        }
        if (!isObject(memo) || (has(memo, 'memo') && typeof memo.memo !== 'string') ||
            (has(memo, 'isHarborPatch') && typeof memo.isHarborPatch !== 'boolean')) {
            if (strict) {
                refuse('memo of the wrong kind');
            }
            return new PatchInfo();
        }
        return new PatchInfo(memo.memo, memo.isHarborPatch);
    }

    function cellFrom(patch, strict) {
        if (!isObject(patch)) {
            if (strict) {
                refuse('a patch is not an object');
            }
            return null;
        }
        // The marks are extras: one of the wrong kind is dropped, never a reason to refuse a file.
        return new LibrarianCell(memoFrom(patch.memo, strict), paramSetFrom(patch.paramSet, LibrarianCell.blocks(), strict),
            patch.favorite === true, Array.isArray(patch.tags) ? patch.tags : []);
    }

    function parse(text) {
        if (typeof text !== 'string' || text === '') {
            refuse('empty');
        }
        try {
            return JSON.parse(text);
        } catch (e) {
            refuse('not JSON');
        }
    }

    // A liveset file: the four keys, this product, patches of the right kinds; the first 30.
    function livesetFromFile(text) {
        var json = parse(text);
        if (!isObject(json) || !has(json, 'name') || !has(json, 'formatRev') || !has(json, 'device') || !has(json, 'data')) {
            refuse('not a liveset');
        }
        if (json.device !== ProductSetting.name) {
            refuse('another device');
        }
        if (typeof json.name !== 'string' || typeof json.formatRev !== 'string' || !Array.isArray(json.data)) {
            refuse('keys of the wrong kind');
        }
        var list = json.data.length ? json.data[0] : [];
        if (!Array.isArray(list)) {
            refuse('data is not a list of patches');
        }
        var patches = [];
        for (var i = 0; i < list.length && patches.length < librarianCommonInfo.maxPatch; i++) {
            patches.push(cellFrom(list[i], true));
        }
        return new LibrarianModel(json.name, -1, patches);
    }

    // A stored entry: text that is not JSON reads as an empty object; usable patches are kept.
    function livesetFromStorage(id, text) {
        var json;
        try {
            json = JSON.parse(text);
        } catch (e) {
            json = {};
        }
        if (!isObject(json)) {
            json = {};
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
        if (!isObject(json) || !has(json, 'formatRev') || !has(json, 'device') || !has(json, 'system') || !has(json, 'userPatch')) {
            refuse('not a backup');
        }
        if (json.device !== ProductSetting.name) {
            refuse('another device');
        }
        if (typeof json.formatRev !== 'string' || !isObject(json.system) || !Array.isArray(json.userPatch)) {
            refuse('keys of the wrong kind');
        }
        var system = null;
        if (has(json.system, 'SYSTEM%SYS')) {
            if (!isBlock(json.system['SYSTEM%SYS'])) {
                refuse('system block is not a list of byte texts');
            }
            system = Parameter.fit('SYSTEM%SYS', json.system['SYSTEM%SYS']);
        }
        var userPatch = [];
        for (var r = 0; r < librarianCommonInfo.instPatchCount; r++) {
            var patch = r < json.userPatch.length ? json.userPatch[r] : null;
            if (patch === null || patch === undefined) {
                userPatch.push(null);
            } else if (!isObject(patch)) {
                refuse('a user patch is not an object');
            } else {
                userPatch.push(paramSetFrom(patch, LibrarianCell.blocks(), true));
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
