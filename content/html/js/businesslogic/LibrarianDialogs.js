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

    // title: "IMPORT", "EXPORT", "BACKUP", "RESTORE"; cancel runs when the user cancels.
    function progress(title, cancel) {
        var closed = false;
        var handle = {
            set: function (percent) {
                if (!closed && view && view.progress) {
                    view.progress(Math.max(0, Math.min(100, Math.floor(percent))));
                }
            },
            close: function () {
                if (!closed) {
                    closed = true;
                    hide('progress');
                }
            }
        };
        show('progress', {
            title: title,
            buttons: {
                'CANCEL': function () {
                    handle.close();
                    if (cancel) {
                        cancel();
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
// of end(), timeout(), mismatch() (a write whose read-back still differed) or cancelled().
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
//   { engine, start(engine) -> bool, from, to, after(), retryFrom }
// A time-out opens "COMMUNICATION ERROR", a write the amplifier did not keep "WRITE ERROR" with
// the patches and blocks it names: RETRY runs again from phase retryFrom (default: the phase
// that failed), CANCEL fails the transfer. A cancel or a failure calls failed().
var LibrarianTransfer = (function () {
    var current = null;

    function start(title, phases, done, failed) {
        if (current) {
            if (failed) {
                failed();
            }
            return false;
        }
        var op = { active: true, engine: null, bar: null };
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

        // A write that stops half way says what the amplifier already holds.
        function reportWritten() {
            var whole = [];
            var part = null;
            phases.slice(0, index + 1).forEach(function (phase) {
                if (phase.report && phase.engine.written) {
                    var w = phase.engine.written();
                    whole = whole.concat(w.whole);
                    part = w.part || part;
                }
            });
            if (whole.length === 0 && part === null) {
                return;
            }
            Dialogs.open('interrupted', { 'OK': function () {} }, (title || 'The transfer') + ' was interrupted. ' +
                (whole.length ? 'Already written: ' + whole.join(', ') + '.' : 'Nothing was written whole.') +
                (part ? ' Written in part: ' + part + '.' : ''));
        }

        function fail() {
            if (!op.active) {
                return;
            }
            release();
            reportWritten();
            if (failed) {
                failed();
            }
        }

        function showBar() {
            if (title) {
                op.bar = LibrarianDialogs.progress(title, function () {
                    op.bar = null;
                    op.cancel();
                });
            }
        }

        function offerRetry(phase, kind, text) {
            if (!op.active) {
                return;
            }
            op.engine = null;
            if (op.bar) {
                op.bar.close();
                op.bar = null;
            }
            var opened = Dialogs.open(kind, {
                'CANCEL': function () {
                    op.errorShown = null;
                    fail();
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
                fail();
            }
        }

        function runPhase() {
            var phase = phases[index];
            op.engine = phase.engine;
            var from = phase.from || 0;
            var to = phase.to === undefined ? 100 : phase.to;
            runTransfer(phase.engine, phase.start, {
                progress: function (percent) {
                    if (op.active && op.bar) {
                        op.bar.set(from + percent * (to - from) / 100);
                    }
                },
                end: function () {
                    if (!op.active) {
                        return;
                    }
                    op.engine = null;
                    if (phase.after) {
                        phase.after();
                    }
                    if (!op.active) {
                        return;
                    }
                    index++;
                    if (index < phases.length) {
                        runPhase();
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
                cancelled: fail
            });
        }

        op.cancel = function () {
            if (!op.active) {
                return;
            }
            var engine = op.engine;
            if (engine && engine.isRunning()) {
                engine.cancel(); // its cancel notice fails the transfer
            }
            if (op.errorShown) {
                var kind = op.errorShown;
                op.errorShown = null;
                Dialogs.close(kind);
            }
            fail();
        };

        showBar();
        runPhase();
        return true;
    }

    return {
        start: start,
        busy: function () { return current !== null; },
        cancel: function () {
            if (current) {
                current.cancel();
            }
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports.LibrarianTransfer = LibrarianTransfer;
}
