// The host's file dialogs answer with an event. One dialog at a time: a request made while
// one is open is refused (the host may take long to show a dialog on a busy machine, and a
// second click must not stack a second dialog, nor take the first one's answer). An empty path
// is a cancel. activity tells its observers notify(busy) when a request starts and ends.
var fileDialogs = (function () {
    var waiting = null; // { kind, done } while a dialog is open
    var activity = new ObserverList();

    function setWaiting(request) {
        var was = waiting !== null;
        waiting = request;
        if (was !== (waiting !== null)) {
            activity.each(function (o) { o.notify(waiting !== null); });
        }
    }

    // "FILE ERROR" with the file and the system's reason ("No such file or directory").
    function failed(doing, path, e) {
        var reason = e && e.message ? String(e.message) : String(e || '');
        Dialogs.open('file', {}, '"' + path + '" could not be ' + doing + (reason ? ': ' + reason.replace(/\.$/, '') : '') +
            '. Nothing was changed.');
    }

    function answer(kind, path) {
        if (waiting === null || waiting.kind !== kind) {
            return;
        }
        var done = waiting.done;
        setWaiting(null);
        if (done && path) {
            done(String(path));
        }
    }

    function attach() {
        $native.fs.event.openfilename = function (path) { answer('openfilename', path); };
        $native.fs.event.savefilename = function (path) { answer('savefilename', path); };
    }

    function ask(kind, done, call) {
        if (waiting !== null) {
            return false;
        }
        attach();
        setWaiting({ kind: kind, done: done });
        call();
        return true;
    }

    return {
        attach: attach,
        activity: activity,
        busy: function () { return waiting !== null; },
        // extensions: ["lvx"]; done(path) runs only when a file was chosen; the title says
        // what the file is for. Answers false, asking nothing, while another dialog is open.
        open: function (extensions, done, title) {
            return ask('openfilename', done, function () { $native.fs.openfilename(extensions, title); });
        },
        save: function (name, extension, done, title) {
            return ask('savefilename', done, function () { $native.fs.savefilename(name, extension, title); });
        },
        // Forget a request whose answer would now come too late (a disconnect, a new request).
        forget: function () {
            setWaiting(null);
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
