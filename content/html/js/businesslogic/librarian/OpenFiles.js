// Files handed to the editor from outside (dropped on the window, or named on the command line
// of a first or a second start) arrive as "app" "command" "open" events, one path each.
var OpenFiles = (function () {
    function extension(path) {
        var name = String(path).replace(/^.*\//, '');
        var dot = name.lastIndexOf('.');
        return dot > 0 ? name.substring(dot + 1).toLowerCase() : '';
    }

    function fileName(path) {
        return String(path).replace(/^.*\//, '');
    }

    function open(path) {
        var kind = extension(path);
        if (kind === SyxFile.EXTENSION) {
            Pages.show('librarian');
            librarianServices.importSyxFile(path, LibrarianPage.syxImported);
        } else if (kind === ProductSetting.liveset.extension) {
            Pages.show('librarian');
            librarianServices.importLivesetFile(path, function (liveset) {
                LibrarianPage.render();
                Notice.show('Opened the liveset "' + liveset.name + '"');
            });
        } else if (kind === ProductSetting.backup.extension) {
            // A backup is written into the amplifier, after asking, as RESTORE does.
            Pages.show('librarian');
            if (!librarianServices.canTransfer()) {
                Notice.show('"' + fileName(path) + '" is a backup: connect the ' + ProductSetting.name +
                    ' (and let it finish reading), then open it again to restore it');
                return;
            }
            allBackupController.restoreFile(path, function () {
                Notice.show('Backup ' + path + ' restored into the ' + ProductSetting.name);
            });
        } else {
            // Not an error of the file: say what the editor takes.
            Notice.show('"' + fileName(path) + '" was not opened: the editor opens .' + SyxFile.EXTENSION + ', .' +
                ProductSetting.liveset.extension + ' and .' + ProductSetting.backup.extension + ' files');
        }
    }

    return { open: open, extension: extension };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { OpenFiles: OpenFiles };
}
