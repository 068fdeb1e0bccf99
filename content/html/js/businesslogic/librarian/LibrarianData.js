// The librarian's data: patches (LibrarianCell), livesets (LibrarianModel), the amplifier's own
// list over the parameter image; LibrarianFormat.js checks the liveset and backup texts.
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
        LibrarianCell: LibrarianCell, LibrarianModel: LibrarianModel,
        instLiveset: instLiveset
    };
}
