// Reads editor sets one after the other (indices into ProductSetting.editor). A set that fails
// ("timeout" or a cancel) does not stop the rest; complete runs when all ended, else error.
// Answers a function that cancels what is left; after it neither callback runs.
function readEditor(indices, complete, error, delay) {
    var list = [].concat(indices);
    var next = 0;
    var failed = false;
    var cancelled = false;
    var current = null;
    var timer = null;

    function startNext() {
        timer = null;
        if (cancelled) {
            return;
        }
        if (next >= list.length) {
            if (failed) {
                if (typeof error === 'function') {
                    error();
                }
            } else if (typeof complete === 'function') {
                complete();
            }
            return;
        }
        var editor = Editor.forSet(list[next++]);
        // A read of the same set still running (an earlier request) gives way to this one.
        if (editor.isRunning()) {
            editor.cancel();
        }
        var observer = {
            notify: function (msg, arg) {
                if (arg === 'end' || arg === 'timeout' || /_cancel$/.test(msg)) {
                    editor.removeObserver(observer);
                    current = null;
                    if (arg !== 'end') {
                        failed = true;
                    }
                    startNext();
                }
            }
        };
        current = { editor: editor, observer: observer };
        editor.addObserver(observer);
        editor.read();
    }

    if (delay > 0) {
        timer = setTimeout(startNext, delay);
    } else {
        startNext();
    }
    return function () {
        cancelled = true;
        if (timer !== null) {
            clearTimeout(timer);
            timer = null;
        }
        if (current !== null) {
            var c = current;
            current = null;
            c.editor.removeObserver(c.observer);
            c.editor.cancel();
        }
    };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { readEditor: readEditor };
}
