// The record of a write into the amplifier's patches (EXPORT, RESTORE) that has not ended well.
// It is stored before each patch's first data set leaves and again once the patch has been read
// back, so an editor killed, crashed or cut from the amplifier half way leaves a record that
// names the one patch that may hold part new, part old data. The record is said at the next
// start or connect (and in DISCONNECTED) until the user has seen it and pressed OK.
//
// Items are "system" (the system settings) and row numbers (row r is user patch r + 1).
var TransferJournal = (function () {
    var KEY = 'TRANSFER';
    // {title, items, done, current, state: "running" | "failed" | "stopped", sent, blocks}
    // sent and blocks (data sets of the current item sent, of its blocks) are known only in
    // the run that wrote them; after a restart the current item is just "may be mixed".
    var record = null;
    var fromLastRun = false; // the record was found at start: the editor ended with it open
    var shownAtStart = false;

    function validItem(item) {
        return item === 'system' ||
            (typeof item === 'number' && Math.floor(item) === item && item >= 0 && item < librarianCommonInfo.instPatchCount);
    }

    function save() {
        var text = record === null ? '' : JSON.stringify({
            title: record.title,
            items: record.items,
            done: record.done,
            current: record.current,
            state: record.state
        });
        try {
            $native.app.storage2(KEY, text);
        } catch (e) {
            // A record that cannot be kept still tells this run.
        }
    }

    // The record a run of an earlier start left; a broken one is dropped.
    function load() {
        var text = '';
        try {
            text = $native.app.storage2(KEY);
        } catch (e) {
            text = '';
        }
        record = null;
        fromLastRun = false;
        if (typeof text !== 'string' || text === '') {
            return null;
        }
        try {
            var r = JSON.parse(text);
            var items = Array.isArray(r.items) ? r.items.filter(validItem) : [];
            if (items.length === 0) {
                throw new Error('no items');
            }
            var done = Array.isArray(r.done) ? r.done.filter(function (i) { return items.indexOf(i) >= 0; }) : [];
            record = {
                title: typeof r.title === 'string' && r.title !== '' ? r.title : 'The transfer',
                items: items,
                done: done,
                current: items.indexOf(r.current) >= 0 && done.indexOf(r.current) < 0 ? r.current : null,
                state: r.state === 'stopped' || r.state === 'failed' ? r.state : 'running',
                sent: -1,
                blocks: 0
            };
            fromLastRun = true;
        } catch (e) {
            record = null;
            save();
        }
        return record;
    }

    // A new write of items (in the order they go) replaces any older record; nothing is stored
    // until its first item starts.
    function begin(title, items) {
        record = { title: title || 'The transfer', items: items.slice(), done: [], current: null, state: 'running', sent: -1, blocks: 0 };
        fromLastRun = false;
    }

    function active() {
        return record !== null && !fromLastRun;
    }

    // Before the item's first data set leaves.
    function starting(item) {
        if (!active()) {
            return;
        }
        record.current = item;
        record.state = 'running';
        record.sent = 0;
        record.blocks = 0;
        save();
    }

    // Once the item has been read back whole.
    function checked(item) {
        if (!active()) {
            return;
        }
        if (record.done.indexOf(item) < 0) {
            record.done.push(item);
        }
        if (record.current === item) {
            record.current = null;
        }
        save();
    }

    // How much of the current item has gone out (for the report of this run).
    function progress(sent, blocks) {
        if (active() && record.current !== null) {
            record.sent = sent;
            record.blocks = blocks;
        }
    }

    // An error dialog waits for RETRY or CANCEL: nothing is in flight, and an editor ended now
    // left the write given up rather than running.
    function pause() {
        if (active()) {
            record.state = 'failed';
            save();
        }
    }

    // The items not yet written and checked, in order.
    function left() {
        if (!record) {
            return [];
        }
        return record.items.filter(function (i) { return record.done.indexOf(i) < 0; });
    }

    // The write has ended: "done" forgets it; "failed" (an error dialog is open, or the line
    // was lost) and "stopped" (the user stopped it at a patch boundary) keep it until seen.
    function finish(state) {
        if (!active()) {
            return;
        }
        if (state === 'done' || left().length === 0) {
            record = null;
        } else {
            record.state = state;
        }
        save();
    }

    function acknowledge() {
        record = null;
        fromLastRun = false;
        save();
    }

    // "user patches 02-13, 15", "the system settings, user patch 01".
    function names(items) {
        var rows = items.filter(function (i) { return i !== 'system'; }).sort(function (a, b) { return a - b; });
        var parts = items.indexOf('system') >= 0 ? ['the system settings'] : [];
        var runs = [];
        rows.forEach(function (r) {
            var last = runs[runs.length - 1];
            if (last && r === last[1] + 1) {
                last[1] = r;
            } else {
                runs.push([r, r]);
            }
        });
        var numbers = runs.map(function (run) {
            var a = String(run[0] + 1).padStart(2, '0');
            var b = String(run[1] + 1).padStart(2, '0');
            return run[0] === run[1] ? a : a + '\u2013' + b;
        });
        if (numbers.length) {
            var single = rows.length === 1;
            parts.push((single ? 'user patch ' : 'user patches ') + numbers.join(', '));
        }
        return parts.join(', ');
    }

    // What the amplifier holds after the write: {title, state, fromLastRun, written, mixed,
    // notWritten (item lists), sent, blocks}, or null when nothing is kept.
    function report() {
        if (!record) {
            return null;
        }
        var mixed = record.current !== null && record.sent !== 0 ? [record.current] : [];
        return {
            title: record.title,
            state: record.state,
            fromLastRun: fromLastRun,
            written: record.done.slice(),
            mixed: mixed,
            notWritten: left().filter(function (i) { return mixed.indexOf(i) < 0; }),
            sent: record.sent,
            blocks: record.blocks
        };
    }

    // The report in sentences: written, may be mixed, not written; '' when nothing is kept.
    function lists() {
        var r = report();
        if (!r) {
            return '';
        }
        var out = ['Written and checked: ' + (r.written.length ? names(r.written) : 'none') + '.'];
        if (r.mixed.length) {
            var part = r.sent > 0 && r.blocks > 0 ? ', ' + r.sent + ' of its ' + r.blocks + ' blocks sent' : '';
            out.push('May be mixed (part new, part old): ' + names(r.mixed) + part + '. Write it again to be sure of it.');
        }
        if (r.notWritten.length) {
            out.push('Not written, as before: ' + names(r.notWritten) + '.');
        }
        return out.join('\n');
    }

    function text() {
        var r = report();
        if (!r) {
            return '';
        }
        var head = r.fromLastRun && r.state === 'running' ?
            r.title + ' into the ' + ProductSetting.name + ' was cut short: the editor ended while it ran.' :
            r.state === 'stopped' ? r.title + ' was stopped.' : r.title + ' was interrupted.';
        return head + '\n' + lists();
    }

    // Opens the report (INTERRUPTED); OK forgets the record. Answers whether it opened.
    function show() {
        var body = text();
        if (body === '') {
            return false;
        }
        return Dialogs.open('interrupted', { 'OK': acknowledge }, body);
    }

    // Says a record found at start once the connection is settled (connected, or offline),
    // and any record kept at every later connect.
    function attach() {
        load();
        EditorEvents.on('connection', function (state) {
            if (!record) {
                return;
            }
            if (state === 'connected' || (state === 'offline' && fromLastRun && !shownAtStart)) {
                shownAtStart = true;
                // After the dialogs of the connection itself (OFFLINE MODE) have opened.
                setTimeout(function () {
                    if (record && !(LibrarianTransfer.busy())) {
                        show();
                    }
                }, 0);
            }
        });
        Dialogs.note('disconnected', function () {
            return record ? text() : '';
        });
    }

    return {
        KEY: KEY,
        load: load,
        attach: attach,
        begin: begin,
        starting: starting,
        checked: checked,
        progress: progress,
        pause: pause,
        left: left,
        finish: finish,
        acknowledge: acknowledge,
        report: report,
        lists: lists,
        text: text,
        show: show,
        names: names
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { TransferJournal: TransferJournal };
}
