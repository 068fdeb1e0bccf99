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
    // change, so typing a letter does not decode 1,500 names again. Built-ins are held here:
    // each global lookup costs much more than the work itself in some script hosts.
    var keys = typeof WeakMap === 'function' ? new WeakMap() : null;
    var parse = parseInt;
    var fromCharCode = String.fromCharCode;
    var NAME_DIGITS = 2 * librarianCommonInfo.patchNameLength;

    function nameOf(hex) {
        var text = '';
        for (var i = 0; i + 1 < hex.length && i < NAME_DIGITS; i += 2) {
            text += fromCharCode(parse(hex.substr(i, 2), 16) & 0x7F);
        }
        return text.toLowerCase();
    }

    function keyOf(cell) {
        var block = cell.paramSet['PATCH%PATCH_COM'];
        var bytes = block ? block.join('') : '';
        var key = keys ? keys.get(cell) : undefined;
        if (key && key.bytes === bytes && key.tagList === cell.tags) {
            return key;
        }
        key = {
            bytes: bytes,
            tagList: cell.tags,
            name: nameOf(bytes),
            tags: cell.tags.map(function (tag) { return tag.toLowerCase(); })
        };
        if (keys) {
            keys.set(cell, key);
        }
        return key;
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

    return { terms: terms, matches: matches, search: search, allTags: allTags };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianSearch: LibrarianSearch };
}
