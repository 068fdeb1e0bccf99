// The host's file dialogs answer with an event; each request here is finished by the next
// answer of its kind. An empty path is a cancel.
var fileDialogs = (function () {
    var pending = { openfilename: null, savefilename: null };

    // "FILE ERROR" with the file and the system's reason ("No such file or directory").
    function failed(doing, path, e) {
        var reason = e && e.message ? String(e.message) : String(e || '');
        Dialogs.open('file', {}, '"' + path + '" could not be ' + doing + (reason ? ': ' + reason.replace(/\.$/, '') : '') +
            '. Nothing was changed.');
    }

    function answer(kind, path) {
        var done = pending[kind];
        pending[kind] = null;
        if (done && path) {
            done(String(path));
        }
    }

    function attach() {
        $native.fs.event.openfilename = function (path) { answer('openfilename', path); };
        $native.fs.event.savefilename = function (path) { answer('savefilename', path); };
    }

    return {
        attach: attach,
        // extensions: ["lvx"]; done(path) runs only when a file was chosen; the title says
        // what the file is for.
        open: function (extensions, done, title) {
            attach();
            pending.openfilename = done;
            $native.fs.openfilename(extensions, title);
        },
        save: function (name, extension, done, title) {
            attach();
            pending.savefilename = done;
            $native.fs.savefilename(name, extension, title);
        },
        // Forget a request whose answer would now come too late (a disconnect, a new request).
        forget: function () {
            pending.openfilename = null;
            pending.savefilename = null;
        },
        // Whole-file text, or null after showing "FILE ERROR".
        readText: function (path) {
            try {
                var text = $native.fs.readString(path);
                return typeof text === 'string' ? text : String(text);
            } catch (e) {
                failed('read', path, e);
                return null;
            }
        },
        // At most max bytes of the file as hexadecimal text, or null after "FILE ERROR".
        readBytes: function (path, max) {
            try {
                return String($native.fs.readData(path, { offset: 0, length: max }));
            } catch (e) {
                failed('read', path, e);
                return null;
            }
        },
        // The host writes beside the file and renames, so a failure leaves the old file whole.
        writeBytes: function (path, hex) {
            try {
                $native.fs.writeData(path, hex);
                return true;
            } catch (e) {
                failed('written', path, e);
                return false;
            }
        },
        // Answers whether the file was written; a failure shows "FILE ERROR".
        writeText: function (path, text) {
            try {
                $native.fs.writeString(path, text);
                return true;
            } catch (e) {
                failed('written', path, e);
                return false;
            }
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { fileDialogs: fileDialogs };
}
