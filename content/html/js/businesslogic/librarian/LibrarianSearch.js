// Finding patches across every liveset: by words of the name or of a tag, and by the star.
// Pure functions over the liveset list, so the page can call them on every key typed.
var LibrarianSearch = (function () {
    // "Clean  #live" -> [{text: "clean", tagOnly: false}, {text: "live", tagOnly: true}]; a "#"
    // term looks at tags only.
    function terms(query) {
        var out = [];
        String(query === undefined || query === null ? '' : query).toLowerCase().split(/\s+/).forEach(function (word) {
            var tagOnly = word.charAt(0) === '#';
            var text = tagOnly ? word.substr(1) : word;
            if (text !== '') {
                out.push({ text: text, tagOnly: tagOnly });
            }
        });
        return out;
    }

    // A cell's name and tags in lower case, made again only when its name bytes or its tag list
    // change, so typing a letter does not decode 1,500 names again; checking costs the name's
    // sixteen bytes, not a copy of the whole block. Built-ins are held here: each global lookup
    // costs much more than the work itself in some script hosts.
    var keys = typeof WeakMap === 'function' ? new WeakMap() : null;
    var parse = parseInt;
    var fromCharCode = String.fromCharCode;
    var NAME_BYTES = librarianCommonInfo.patchNameLength;

    function nameBytes(block) {
        return block.slice(0, NAME_BYTES);
    }

    function sameName(raw, block) {
        var n = Math.min(NAME_BYTES, block.length);
        if (raw.length !== n) {
            return false;
        }
        for (var i = 0; i < n; i++) {
            if (raw[i] !== block[i]) {
                return false;
            }
        }
        return true;
    }

    function nameOf(raw) {
        var text = '';
        for (var i = 0; i < raw.length; i++) {
            text += fromCharCode(parse(raw[i], 16) & 0x7F);
        }
        return text.toLowerCase();
    }

    function keyOf(cell) {
        var block = cell.paramSet['PATCH%PATCH_COM'] || [];
        var key = keys ? keys.get(cell) : undefined;
        if (key && key.tagList === cell.tags && sameName(key.raw, block)) {
            return key;
        }
        var raw = nameBytes(block);
        key = {
            raw: raw,
            tagList: cell.tags,
            name: nameOf(raw),
            tags: cell.tags.map(function (tag) { return tag.toLowerCase(); })
        };
        if (keys) {
            keys.set(cell, key);
        }
        return key;
    }

    // Makes every cell's key ahead of the first key typed (when the box gets the focus).
    function prepare(livesets) {
        livesets.forEach(function (liveset) {
            liveset.patches.forEach(keyOf);
        });
    }

    // Every term is found in the name or in one of the tags.
    function matches(cell, list) {
        if (list.length === 0) {
            return true;
        }
        var key = keyOf(cell);
        for (var i = 0; i < list.length; i++) {
            var t = list[i];
            if (!t.tagOnly && key.name.indexOf(t.text) >= 0) {
                continue;
            }
            var found = false;
            for (var k = 0; k < key.tags.length && !found; k++) {
                found = key.tags[k].indexOf(t.text) >= 0;
            }
            if (!found) {
                return false;
            }
        }
        return true;
    }

    // [{liveset, index, cell}] in the order of the list and of each liveset; options.favorites
    // keeps only starred patches.
    function search(livesets, query, options) {
        var list = terms(query);
        var favorites = !!(options && options.favorites);
        var out = [];
        livesets.forEach(function (liveset) {
            liveset.patches.forEach(function (cell, index) {
                if ((!favorites || cell.favorite) && matches(cell, list)) {
                    out.push({ liveset: liveset, index: index, cell: cell });
                }
            });
        });
        return out;
    }

    // Every tag in use, each once (first spelling), sorted without regard to case.
    function allTags(livesets) {
        var seen = {};
        var out = [];
        livesets.forEach(function (liveset) {
            liveset.patches.forEach(function (cell) {
                cell.tags.forEach(function (tag) {
                    var key = tag.toLowerCase();
                    if (!seen[key]) {
                        seen[key] = true;
                        out.push(tag);
                    }
                });
            });
        });
        return out.sort(function (a, b) {
            var x = a.toLowerCase();
            var y = b.toLowerCase();
            return x < y ? -1 : x > y ? 1 : 0;
        });
    }

    return { terms: terms, matches: matches, search: search, allTags: allTags, prepare: prepare };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianSearch: LibrarianSearch };
}
