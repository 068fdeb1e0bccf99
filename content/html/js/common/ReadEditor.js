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
    var run = { sets: function () { return list.slice(current === null ? next : next - 1); } };

    function leave() {
        var at = readEditor.runs.indexOf(run);
        if (at >= 0) {
            readEditor.runs.splice(at, 1);
            ReadWriteLogic.changed(null, false);
        }
    }

    function startNext() {
        timer = null;
        if (cancelled) {
            return;
        }
        if (next >= list.length) {
            leave();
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
        // A read of the same set still running (an earlier request) gives way to this one; for
        // its caller that is no failure, this read brings the same blocks.
        if (editor.isRunning()) {
            editor.givingWay = true;
            editor.cancel();
            editor.givingWay = false;
        }
        var observer = {
            notify: function (msg, arg) {
                if (arg === 'end' || arg === 'timeout' || /_cancel$/.test(msg)) {
                    editor.removeObserver(observer);
                    current = null;
                    if (arg !== 'end' && !editor.givingWay) {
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

    readEditor.runs.push(run);
    if (delay > 0) {
        timer = setTimeout(startNext, delay);
        ReadWriteLogic.changed(null, true);
    } else {
        startNext();
    }
    return function () {
        cancelled = true;
        leave();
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

// The runs not yet ended, waiting for their delay or reading.
readEditor.runs = [];

// Whether a read of the set (its index) is running or still to come.
readEditor.busy = function (index) {
    var name = ProductSetting.editor[index];
    for (var i = 0; i < readEditor.runs.length; i++) {
        var sets = readEditor.runs[i].sets();
        for (var k = 0; k < sets.length; k++) {
            if (sets[k] === index || sets[k] === name) {
                return true;
            }
        }
    }
    return false;
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { readEditor: readEditor };
}
