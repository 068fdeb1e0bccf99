// The librarian's file exchange: liveset files and .syx files imported into livesets, livesets
// and patches exported to files. A file that fails changes no stored liveset.
var librarianFiles = (function () {
    // The store's list as it is now (a load replaces it).
    function livesets() {
        return livesetStore.livesets();
    }

    function roomForLiveset(fail) {
        if (livesets().length >= librarianCommonInfo.maxLiveset) {
            livesetStore.libraryFull('livesets');
            fail();
            return false;
        }
        return true;
    }

    // The file's own name (a liveset name may be in any script), else the given one.
    function nameFromPath(path, fallback) {
        var base = LibrarianText.livesetName(LibrarianText.baseName(path));
        return base.trim() !== '' ? base : fallback;
    }

    function failing(error) {
        return function () {
            if (error) {
                error();
            }
        };
    }

    // Patch names of a file that the amplifier cannot show are folded like typed ones; answers
    // the lines that say which.
    function foldNames(cells, first) {
        var lines = [];
        cells.forEach(function (cell, i) {
            var change = cell.foldName();
            if (change) {
                lines.push((first + i) + ' "' + LibrarianText.shown(change.from) + '" became "' + change.to + '"');
            }
        });
        return lines;
    }

    function span(from, to) {
        return from === to ? String(from) : from + '\u2013' + to;
    }

    // "Big (2)": the name of a further part, cut so that the number fits.
    function partName(name, n) {
        var suffix = ' (' + n + ')';
        var room = librarianCommonInfo.livesetNameLength - suffix.length;
        return Array.from(name).slice(0, room).join('').replace(/\s+$/, '') + suffix;
    }

    // A liveset file, stored at the front of the list. One of more than 30 patches is opened as
    // several livesets of 30 ("Big", "Big (2)", ...), as a user opening a file expects to find
    // all of it; only when the librarian has no room for those are the rest left out, by name.
    // success(first liveset, {parts: [livesets], left: [cells]}).
    function importLivesetFile(path, success, error) {
        var fail = failing(error);
        if (!roomForLiveset(fail)) {
            return;
        }
        var text = fileDialogs.readText(path);
        if (text === null) {
            fail();
            return;
        }
        var file = LibrarianText.baseName(path) + '.' + ProductSetting.liveset.extension;
        var liveset;
        try {
            liveset = LibrarianFormat.livesetFromFile(text);
        } catch (e) {
            if (e instanceof LibrarianFormat.UnsupportedData) {
                Dialogs.open('unsupportedData', {}, '"' + file + '" cannot be opened: ' + e.message + ' Nothing was changed.');
                fail();
                return;
            }
            throw e;
        }
        var all = liveset.patches.concat(liveset.rest || []);
        var renamed = foldNames(all, 1);
        var name = nameFromPath(path, liveset.name);
        var max = librarianCommonInfo.maxPatch;
        var free = librarianCommonInfo.maxLiveset - livesets().length;
        var parts = [];
        livesetStore.rememberAsOne('import ' + livesetStore.quoted(name, '(no name)'), function () {
            for (var at = 0; at < all.length || at === 0; at += max) {
                if (parts.length >= free) {
                    break;
                }
                var part = livesetStore.createLiveset(parts.length ? partName(name, parts.length + 1) : name, all.slice(at, at + max));
                if (!part) {
                    break;
                }
                parts.push(part);
            }
            if (parts.length > 1) {
                placeFirst(parts);
                livesetStore.remember('', function () { return true; }, function () { return placeFirst(parts); });
            }
        });
        if (parts.length === 0) {
            fail();
            return;
        }
        var placed = Math.min(all.length, parts.length * max);
        var left = all.slice(placed);
        var said = '';
        if (all.length > max) {
            said = '"' + file + '" has ' + all.length + ' patches, and a liveset holds ' + max + '. ';
            if (parts.length > 1) {
                said += 'Patches ' + parts.map(function (part, n) {
                    return span(n * max + 1, n * max + part.patches.length) + ' are in ' + livesetStore.quoted(part.name, '(no name)');
                }).join(', ') + '. ';
            }
            if (left.length) {
                // Out of room, or a part the host could not store (its FILE ERROR said so).
                said += (parts.length >= free ? 'The librarian has room for no more livesets (' + librarianCommonInfo.maxLiveset +
                    ' at most), so patches ' : 'The rest could not be stored, so patches ') +
                    span(placed + 1, all.length) + ' were left out: ' + left.map(function (cell, n) {
                        return (placed + n + 1) + ' ' + livesetStore.quoted(LibrarianText.shown(cell.name()), '(no name)');
                    }).join(', ') + '. Delete a liveset and open the file again to get them.';
            } else {
                said += 'Nothing was left out.';
            }
        }
        tellImport(said, renamed);
        if (success) {
            success(parts[0], { parts: parts, left: left });
        }
    }

    // Livesets in their order at the front of the list, the first one chosen.
    function placeFirst(list) {
        if (!list.every(livesetStore.alive)) {
            return false;
        }
        list.forEach(function (l) { livesets().splice(livesets().indexOf(l), 1); });
        Array.prototype.unshift.apply(livesets(), list);
        livesetStore.saveIdList();
        livesetStore.choose(list[0].id);
        livesetStore.changed();
        return true;
    }

    // What an import divided, left out or renamed, in one message (none when nothing was).
    function tellImport(said, renamed) {
        var text = said;
        if (renamed.length) {
            text += (text ? ' ' : '') + 'Patch names were changed to what the ' + ProductSetting.name + ' can show: ' +
                renamed.join(', ') + '.';
        }
        if (text) {
            Dialogs.open('importChanged', {}, text);
        }
    }

    // A liveset file from the open dialog.
    function importFile(success, error) {
        if (!roomForLiveset(failing(error))) {
            return;
        }
        fileDialogs.open([ProductSetting.liveset.extension], function (path) {
            importLivesetFile(path, success, error);
        }, 'Open a liveset file');
    }

    // A file of data sets becomes a new liveset at the front of the list, its patches in the
    // order the file writes them. success(liveset); a refused file says why and changes nothing.
    function importSyxFile(path, success, error) {
        var fail = failing(error);
        if (!roomForLiveset(fail)) {
            return;
        }
        var hex = fileDialogs.readBytes(path, SyxFile.MAX_BYTES + 1);
        if (hex === null) {
            fail();
            return;
        }
        var patches;
        try {
            patches = SyxFile.read(hex);
        } catch (e) {
            if (e instanceof SyxFile.Refused) {
                Dialogs.open('unsupportedData', {}, '"' + LibrarianText.baseName(path) + '.' + SyxFile.EXTENSION +
                    '" cannot be imported: ' + e.message + ' Nothing was changed.');
                fail();
                return;
            }
            throw e;
        }
        var name = nameFromPath(path, 'SYX IMPORT');
        var cells = patches.map(function (p) { return p.cell; });
        var renamed = foldNames(cells, 1);
        var created = livesetStore.createLiveset(name, cells, 'import ' + livesetStore.quoted(name, '(no name)'));
        if (!created) {
            fail();
            return;
        }
        tellImport('', renamed);
        if (success) {
            success(created);
        }
    }

    function importSyx(success, error) {
        if (!roomForLiveset(failing(error))) {
            return;
        }
        fileDialogs.open([SyxFile.EXTENSION], function (path) {
            importSyxFile(path, success, error);
        }, 'Import a system-exclusive file');
    }

    // what: {kind: 'temporary'} | {kind: 'patch', cell} | {kind: 'liveset', liveset}.
    // success(path, info): info.left counts liveset patches with no user patch to go to.
    function exportSyx(what, success, error) {
        var text;
        var name;
        var info = { count: 1, left: 0 };
        if (what.kind === 'temporary') {
            text = SyxFile.temporaryPatch();
            name = hexToAscii(Parameter.getblock('PATCH%PATCH_COM').data.join('')).trim() || 'temporary patch';
        } else if (what.kind === 'patch') {
            text = SyxFile.patch(what.cell);
            name = what.cell.name().trim() || 'patch';
        } else {
            var out = SyxFile.liveset(what.liveset);
            text = out.text;
            info = { count: out.count, left: out.left };
            name = what.liveset.name.trim() || 'liveset';
        }
        fileDialogs.save(LibrarianText.suggestedFileName(name), SyxFile.EXTENSION, function (path) {
            if (fileDialogs.writeBytes(path, text)) {
                if (success) {
                    success(path, info);
                }
            } else if (error) {
                error();
            }
        }, 'Export "' + name + '" as a system-exclusive file');
    }

    function exportFile(liveset, success, error) {
        fileDialogs.save(LibrarianText.suggestedFileName(liveset.name), ProductSetting.liveset.extension, function (path) {
            if (fileDialogs.writeText(path, liveset.toText())) {
                if (success) {
                    success(path);
                }
            } else if (error) {
                error();
            }
        }, 'Save the liveset "' + liveset.name.trim() + '" as a file');
    }

    // Runs ok at once, or after the user agreed (and maybe asked not to be asked again).
    function confirmOverwrite(text, ok, cancel) {
        if (!livesetStore.confirmFlag()) {
            ok();
            return;
        }
        LibrarianDialogs.confirm('CONFIRM', text, function (dontAsk) {
            if (dontAsk) {
                livesetStore.confirmFlag(false);
            }
            ok();
        }, cancel, true);
    }

    // A disconnect ends every transfer and closes the librarian's dialogs.
    return {
        roomForLiveset: roomForLiveset,
        nameFromPath: nameFromPath,
        failing: failing,
        foldNames: foldNames,
        span: span,
        partName: partName,
        importLivesetFile: importLivesetFile,
        placeFirst: placeFirst,
        tellImport: tellImport,
        importFile: importFile,
        importSyxFile: importSyxFile,
        importSyx: importSyx,
        exportSyx: exportSyx,
        exportFile: exportFile,
        confirmOverwrite: confirmOverwrite
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { librarianFiles: librarianFiles };
}
