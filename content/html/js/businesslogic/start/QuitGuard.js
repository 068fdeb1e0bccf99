// Closing the window while a write into the amplifier is under way (EXPORT, RESTORE, WRITE)
// asks first: wait for the end, or stop once the patch being written has been read back; the
// editor then quits as it always does. Quitting otherwise goes ahead at once. What a kill or a
// crash cuts anyway is told at the next start (TransferJournal).
var QuitGuard = (function () {
    var quit = null;     // the editor's own quit (release the amplifier, then exit)
    var waiting = false; // an answer chose to quit once the write has ended
    var asking = false;  // the question is open; a write that ends meanwhile quits

    function librarianWriting() {
        return LibrarianTransfer.writing();
    }

    function writing() {
        return librarianWriting() || deviceCommand.writing();
    }

    // Nothing left that a quit would cut (a transfer waiting on its error dialog still counts:
    // the user answers that first).
    function idle() {
        return !LibrarianTransfer.busy() && !deviceCommand.writing();
    }

    function go() {
        waiting = false;
        if (asking) {
            asking = false;
            Dialogs.close('quitBusy');
        }
        var q = quit;
        quit = null;
        if (q) {
            q();
        }
    }

    function check() {
        if (quit !== null && (waiting || asking) && idle()) {
            go();
        }
    }

    function question() {
        if (librarianWriting()) {
            var step = LibrarianTransfer.describe();
            return LibrarianTransfer.title() + ' is under way' + (step ? ' (' + step + ')' : '') + '. Quitting now could leave a ' +
                'patch of the ' + ProductSetting.name + ' part new, part old.\n' +
                'STOP AND QUIT ends it once the patch being written has been checked; QUIT WHEN DONE lets it finish first.';
        }
        return 'WRITE is storing the temporary patch in the ' + ProductSetting.name + '. QUIT WHEN DONE quits once it has ended.';
    }

    // The host's close: quitNow() is the editor's quit.
    function ask(quitNow) {
        quit = quitNow;
        if (!writing()) {
            go();
            return;
        }
        asking = true;
        Dialogs.open('quitBusy', {
            'CANCEL': function () {
                asking = false;
                waiting = false;
                quit = null;
            },
            'STOP AND QUIT': function () {
                asking = false;
                waiting = true;
                if (librarianWriting()) {
                    LibrarianTransfer.stop();
                }
                check();
            },
            'QUIT WHEN DONE': function () {
                asking = false;
                waiting = true;
                check();
            }
        }, question());
    }

    function attach() {
        midiConnectionController.guardExit(ask);
        // Every engine's end and the end of a transfer or a WRITE come here.
        ReadWriteLogic.activity.add({ notify: check });
        EditorEvents.on('patchWriting', check);
    }

    return {
        attach: attach,
        ask: ask,
        waiting: function () { return waiting; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { QuitGuard: QuitGuard };
}
