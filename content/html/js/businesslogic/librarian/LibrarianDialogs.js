// The librarian's own dialogs: progress with cancel, a name entry and an overwrite
// confirmation. The look is the view's (jQuery UI on the page, a recorder in tests).
var LibrarianDialogs = (function () {
    var view = null;
    var open = {}; // kind -> true while shown

    function show(kind, options) {
        open[kind] = true;
        if (view) {
            view.show(kind, options);
        }
    }

    function hide(kind) {
        delete open[kind];
        if (view) {
            view.hide(kind);
        }
    }

    // title: "IMPORT", "EXPORT", "BACKUP", "RESTORE"; cancel runs when the user cancels. The bar
    // closes at once unless cancel answers true (a write that first finishes its patch).
    function progress(title, cancel) {
        var closed = false;
        var done = false;
        var handle = {
            set: function (percent) {
                done = percent >= 100;
                if (!closed && view && view.progress) {
                    view.progress(Math.max(0, Math.min(100, Math.floor(percent))));
                }
            },
            // What the run does now, in words ("Writing user patch 14 (13 of 27)").
            step: function (text) {
                if (!closed && view && view.progressStep) {
                    view.progressStep(text);
                }
            },
            close: function () {
                if (!closed) {
                    closed = true;
                    hide('progress');
                    // The dialog goes with its last step: the view says the end elsewhere.
                    if (done && view && view.progressDone) {
                        view.progressDone(title);
                    }
                }
            }
        };
        var cancelling = false;
        show('progress', {
            title: title,
            buttons: {
                'CANCEL': function () {
                    if (cancelling) {
                        return;
                    }
                    cancelling = true;
                    var stays = cancel ? cancel() === true : false;
                    if (!stays) {
                        handle.close();
                    } else if (view && view.progressCancelling) {
                        view.progressCancelling();
                    }
                }
            }
        });
        return handle;
    }

    // ok(name) with the name as typed; the caller reduces it.
    // field: {label, maxlength} of the text asked for, when it is not a name.
    function askName(title, initial, ok, cancel, field) {
        show('name', {
            title: title,
            value: initial || '',
            label: field && field.label ? field.label : 'NAME',
            maxlength: field && field.maxlength ? field.maxlength : 64,
            buttons: {
                'CANCEL': function () {
                    hide('name');
                    if (cancel) {
                        cancel();
                    }
                },
                'OK': function (name) {
                    hide('name');
                    ok(String(name === undefined ? '' : name));
                }
            }
        });
    }

    // ok(dontAsk): dontAsk is the state of the "do not ask again" box.
    function confirm(title, text, ok, cancel, offerDontAsk) {
        show('confirm', {
            title: title,
            text: text,
            dontAsk: !!offerDontAsk,
            buttons: {
                'CANCEL': function () {
                    hide('confirm');
                    if (cancel) {
                        cancel();
                    }
                },
                'OK': function (dontAsk) {
                    hide('confirm');
                    ok(!!dontAsk);
                }
            }
        });
    }

    function closeAll() {
        Object.keys(open).forEach(hide);
    }

    return {
        setView: function (v) { view = v; },
        progress: progress,
        askName: askName,
        confirm: confirm,
        closeAll: closeAll,
        isOpen: function (kind) { return !!open[kind]; }
    };
})();

// One run of a read/write engine as one stream of outcomes: progress(percent), then exactly one
// of end(), timeout(), mismatch() (a write whose read-back still differed), stopped() (a group
// write stopped at a boundary; cancelled() when not handled) or cancelled().
// start(engine) begins the run and answers whether it could.
function runTransfer(engine, start, handlers) {
    var finished = false;
    var observer = {
        notify: function (msg, arg) {
            if (finished) {
                return;
            }
            if (/_cancel$/.test(msg)) {
                finish('cancelled');
            } else if (arg === 'end') {
                finish('end');
            } else if (arg === 'timeout') {
                finish('timeout');
            } else if (arg === 'mismatch') {
                finish(handlers.mismatch ? 'mismatch' : 'timeout');
            } else if (arg === 'stopped') {
                finish(handlers.stopped ? 'stopped' : 'cancelled');
            } else if (typeof arg === 'number' && handlers.progress) {
                handlers.progress(arg);
            }
        }
    };

    function finish(outcome) {
        finished = true;
        engine.removeObserver(observer);
        if (handlers[outcome]) {
            handlers[outcome]();
        }
    }

    engine.addObserver(observer);
    if (!start(engine)) {
        finish('cancelled');
    }
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianDialogs: LibrarianDialogs, runTransfer: runTransfer };
}

// The librarian's and the backup's transfers with the amplifier, one at a time. A transfer is a
// list of phases, each one engine run shown as part of one progress bar:
//   { engine, start(engine[, items, hooks]) -> bool, from, to, after(), retryFrom, journal, label }
// A phase with journal (the items it writes: "system" and row numbers, in order) writes them one
// after the other, each read back before the next leaves, and TransferJournal keeps the record of
// what is done: RETRY goes on with the items not yet written, CANCEL (and stop()) ends it once
// the item being written has been read back, and a report says what the amplifier holds.
// A time-out opens "COMMUNICATION ERROR", a write the amplifier did not keep "WRITE ERROR" with
// the patches and blocks it names (for a journal phase also what was written, what may be mixed
// and what was not): RETRY runs again from phase retryFrom (default: the phase that failed),
// CANCEL fails the transfer. A cancel or a failure calls failed().
var LibrarianTransfer = (function () {
    var current = null;

    function start(title, phases, done, failed) {
        if (current) {
            if (failed) {
                failed();
            }
            return false;
        }
        var op = { active: true, engine: null, bar: null, title: title, phases: phases, stopping: false, journal: false,
            errorShown: null, cancelState: null };
        var index = 0;
        current = op;
        // The host may show that the program is busy while the line is taken.
        $native.app.control('indicator start');

        function release() {
            op.active = false;
            if (current === op) {
                current = null;
                $native.app.control('indicator stop');
            }
            if (op.bar) {
                op.bar.close();
                op.bar = null;
            }
            // The line is free for the next transfer: the buttons that wait for it follow.
            ReadWriteLogic.changed(null, false);
        }

        // state: "failed" (given up, the line lost) or "stopped" (at an item's boundary).
        function fail(state) {
            if (!op.active) {
                return;
            }
            release();
            if (op.journal) {
                // A write that stops half way says what the amplifier holds now.
                op.journal = false;
                TransferJournal.finish(state || 'failed');
                TransferJournal.show();
            }
            if (failed) {
                failed();
            }
        }

        // "Writing user patch 14 (13 of 27)", "Checking ...", "Stopping after ...".
        op.describe = function () {
            var phase = phases[index];
            var act = phase && phase.engine.activity ? phase.engine.activity() : null;
            if (!phase || !act) {
                return phase && phase.label ? phase.label : '';
            }
            if (phase.journal) {
                TransferJournal.progress(act.sent, act.blocks);
                var at = phase.journal.indexOf(act.key) + 1;
                var where = act.name + ' (' + at + ' of ' + phase.journal.length + ')';
                return op.stopping ? 'Stopping after ' + where : (act.doing === 'checking' ? 'Checking ' : 'Writing ') + where;
            }
            if (phase.label) {
                return phase.label;
            }
            return act.name ? 'Reading ' + act.name + ' (' + (act.index + 1) + ' of ' + act.count + ')' : '';
        };

        function describe() {
            var text = op.describe();
            if (op.bar && text) {
                op.bar.step(text);
            }
        }

        function showBar() {
            if (title) {
                op.bar = LibrarianDialogs.progress(title, function () { return op.stop(); });
            }
        }

        function offerRetry(phase, kind, text) {
            if (!op.active) {
                return;
            }
            if (op.stopping) {
                // Asked to stop already: the report says where it ended.
                fail('failed');
                return;
            }
            if (op.journal) {
                op.describe();
                TransferJournal.pause();
                text = (text || Message[kind].text) + '\n' + TransferJournal.lists();
            }
            op.engine = null;
            if (op.bar) {
                op.bar.close();
                op.bar = null;
            }
            var opened = Dialogs.open(kind, {
                'CANCEL': function () {
                    op.errorShown = null;
                    fail('failed');
                },
                'RETRY': function () {
                    op.errorShown = null;
                    if (!op.active) {
                        return;
                    }
                    index = phase.retryFrom === undefined ? index : phase.retryFrom;
                    showBar();
                    runPhase();
                }
            }, text);
            op.errorShown = opened ? kind : null;
            if (!opened) {
                fail('failed');
            }
        }

        function runPhase() {
            var phase = phases[index];
            op.engine = phase.engine;
            var from = phase.from || 0;
            var to = phase.to === undefined ? 100 : phase.to;
            var starter = phase.start;
            var share = function (percent) { return percent / 100; };
            if (phase.journal) {
                if (!op.journal) {
                    TransferJournal.begin(title, phase.journal);
                    op.journal = true;
                }
                // After a RETRY: on with what is not written yet, the bar where it was.
                var items = TransferJournal.left();
                var before = phase.journal.length - items.length;
                share = function (percent) { return (before + percent / 100 * items.length) / phase.journal.length; };
                starter = function (e) {
                    return phase.start(e, items, {
                        start: function (item) {
                            TransferJournal.starting(item);
                            describe();
                        },
                        checked: TransferJournal.checked
                    });
                };
            }
            runTransfer(phase.engine, starter, {
                progress: function (percent) {
                    if (op.active && op.bar) {
                        op.bar.set(from + share(percent) * (to - from));
                        describe();
                    }
                },
                end: function () {
                    if (!op.active) {
                        return;
                    }
                    op.engine = null;
                    if (phase.journal && op.journal) {
                        op.journal = false;
                        TransferJournal.finish('done');
                    }
                    if (phase.after) {
                        phase.after();
                    }
                    if (!op.active) {
                        return;
                    }
                    index++;
                    if (index < phases.length) {
                        runPhase();
                        describe();
                        return;
                    }
                    release();
                    if (done) {
                        done();
                    }
                },
                timeout: function () {
                    offerRetry(phase, 'communication', phase.engine.describeTimeout ? phase.engine.describeTimeout() : undefined);
                },
                mismatch: function () {
                    offerRetry(phase, 'writeCheck', ReadWriteLogic.describeFailures(phase.engine.failures()));
                },
                stopped: function () { fail('stopped'); },
                cancelled: function () { fail(op.cancelState || 'failed'); }
            });
        }

        // At once: the line is lost, another operation needs it. What a write had not read
        // back may be mixed.
        op.cancel = function (state) {
            if (!op.active) {
                return;
            }
            op.cancelState = state || 'failed';
            var engine = op.engine;
            if (engine && engine.isRunning()) {
                engine.cancel(); // its cancel notice fails the transfer
            }
            if (op.errorShown) {
                var kind = op.errorShown;
                op.errorShown = null;
                Dialogs.close(kind);
            }
            fail(op.cancelState);
        };

        // As the user asks: a journal write ends after the item being written has been read
        // back (answers true: the bar stays until then); anything else is cancelled at once.
        op.stop = function () {
            if (!op.active) {
                return false;
            }
            var phase = phases[index];
            var engine = op.engine;
            if (op.stopping) {
                return true;
            }
            if (phase && phase.journal && engine && engine.isRunning() && engine.stopAfterGroup()) {
                op.stopping = true;
                describe();
                return true;
            }
            op.cancel(op.journal ? 'stopped' : 'failed');
            return false;
        };

        showBar();
        runPhase();
        describe();
        return true;
    }

    return {
        start: start,
        busy: function () { return current !== null; },
        // Whether the running transfer writes into the amplifier and is under way (not waiting
        // on an error dialog, where nothing is in flight).
        writing: function () {
            return current !== null && !current.errorShown && current.phases.some(function (p) { return !!p.journal; });
        },
        title: function () { return current ? current.title : null; },
        describe: function () { return current ? current.describe() : ''; },
        stopping: function () { return current !== null && current.stopping; },
        stop: function () { return current ? current.stop() : false; },
        cancel: function () {
            if (current) {
                current.cancel('failed');
            }
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports.LibrarianTransfer = LibrarianTransfer;
}
