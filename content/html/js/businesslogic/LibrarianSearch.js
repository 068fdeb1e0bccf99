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

    // Every term is found in the name or in one of the tags.
    function matches(cell, list) {
        if (list.length === 0) {
            return true;
        }
        var name = null;
        var tags = null;
        for (var i = 0; i < list.length; i++) {
            var t = list[i];
            if (!t.tagOnly) {
                if (name === null) {
                    name = cell.name().toLowerCase();
                }
                if (name.indexOf(t.text) >= 0) {
                    continue;
                }
            }
            if (tags === null) {
                tags = cell.tags.map(function (tag) { return tag.toLowerCase(); });
            }
            var found = false;
            for (var k = 0; k < tags.length && !found; k++) {
                found = tags[k].indexOf(t.text) >= 0;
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
