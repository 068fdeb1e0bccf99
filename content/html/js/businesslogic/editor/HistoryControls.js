// UNDO, REDO and A/B beside the patch name, UNDO and REDO in the librarian, COMPARE for a
// librarian patch, and their keys: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y act on the page shown (the
// librarian's history there, the edits elsewhere), Ctrl+B starts or switches the compare.
// Inside a text field the keys stay the field's own (the registry leaves them to it).
var HistoryControls = (function () {
    // The librarian's undo history and its chosen patch, handed in at start (attach).
    var librarianHistory = null;
    var chosenCell = function () { return null; };

    function onLibrarian() {
        return Pages.current() === 'librarian';
    }

    // The EDITED mark follows the history: back at a start that was written, nothing is edited.
    function markEdited() {
        Pages.setEdited(!(editHistory.patchAtStart() && editHistory.cleanStart));
    }

    function undo() {
        if (onLibrarian()) {
            return librarianHistory.undo();
        }
        var done = editHistory.undo();
        if (done) {
            markEdited();
        }
        return done;
    }

    function redo() {
        if (onLibrarian()) {
            return librarianHistory.redo();
        }
        var done = editHistory.redo();
        if (done) {
            markEdited();
        }
        return done;
    }

    function updateEditButtons() {
        $('#edit-undo').prop('disabled', !editHistory.canUndo());
        $('#edit-redo').prop('disabled', !editHistory.canRedo());
    }

    function updateLibrarianButtons() {
        var u = librarianHistory.nextUndo();
        var r = librarianHistory.nextRedo();
        $('#lib-undo').prop('disabled', u === null).attr('title', u === null ? 'Nothing to undo (Ctrl+Z)' : 'Undo ' + u + ' (Ctrl+Z)');
        $('#lib-redo').prop('disabled', r === null).attr('title', r === null ? 'Nothing to redo (Ctrl+Shift+Z)' : 'Redo ' + r + ' (Ctrl+Shift+Z)');
    }

    // A parameter's selector keeps the focus after a choice, and Ctrl+Z should take the choice
    // back; in a text field the keys stay the field's own, and a modal dialog keeps them all.
    function notTyping() {
        var at = document.activeElement;
        if (at && at.tagName !== 'SELECT' && Shortcuts.typing(at)) {
            return false;
        }
        return $('.ui-widget-overlay:visible, .dialog-modal-open:visible').length === 0;
    }

    function register() {
        var keys = { group: 'Edit', inFields: true, when: notTyping };
        Shortcuts.register('Ctrl+Z', 'Undo (the librarian\'s own steps on its page)', undo, keys);
        Shortcuts.register(['Ctrl+Shift+Z', 'Ctrl+Y'], 'Redo', redo, keys);
        Shortcuts.register('Ctrl+B', 'Compare A/B: start, then switch between A and B', function () { ComparePanel.toggle(); },
            { group: 'Compare' });
    }

    function librarianButtons() {
        var $bar = $('#lib-livesets .lib-actions');
        if ($bar.length && !$('#lib-undo').length) {
            $('<button class="action lib-button" id="lib-undo" disabled>').text('UNDO').prependTo($bar);
            $('<button class="action lib-button" id="lib-redo" disabled>').text('REDO').insertAfter('#lib-undo');
            $('#lib-undo').on('click', function () { librarianHistory.undo(); });
            $('#lib-redo').on('click', function () { librarianHistory.redo(); });
        }
        var $patches = $('#lib-patches .lib-actions');
        if ($patches.length && !$('#lib-compare').length) {
            $('<button class="action lib-button" id="lib-compare">').text('COMPARE')
                .attr('title', 'Compare the patch with the temporary patch (A/B)').insertAfter('#lib-try');
            // COMPARE needs a chosen patch, as TRY does: it follows TRY's state.
            // (MutationObserver is the browser's; a document without it leaves COMPARE as it is.)
            var tryButton = document.getElementById('lib-try');
            if (tryButton && typeof MutationObserver !== 'undefined') {
                var follow = function () { $('#lib-compare').prop('disabled', tryButton.disabled); };
                new MutationObserver(follow).observe(tryButton, { attributes: true, attributeFilter: ['disabled'] });
                follow();
            }
            $('#lib-compare').on('click', function () {
                var cell = chosenCell();
                if (cell) {
                    ComparePanel.compareCell(cell);
                } else {
                    Notice.show('Choose a patch of the liveset to compare');
                }
            });
        }
        updateLibrarianButtons();
    }

    // history: the librarian's undo history; chosen(): the liveset patch chosen there, or null.
    function attach(history, chosen) {
        librarianHistory = history;
        chosenCell = chosen;
        editHistory.attach();
        editHistory.addObserver({ notify: updateEditButtons });
        // Reads of the temporary patch block undo while they wait or run.
        ReadWriteLogic.activity.add({ notify: updateEditButtons });
        librarianHistory.addObserver({ notify: updateLibrarianButtons });
        $('#edit-undo').on('click', undo);
        $('#edit-redo').on('click', redo);
        $('#compare-ab').on('click', function () { ComparePanel.toggle(); });
        PatchCompare.addObserver({
            notify: function (state) {
                $('#compare-ab').toggleClass('selected', state !== null).attr('aria-pressed', state !== null ? 'true' : 'false');
            }
        });
        librarianButtons();
        register();
        updateEditButtons();
    }

    return { attach: attach, undo: undo, redo: redo, librarianButtons: librarianButtons };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { HistoryControls: HistoryControls };
}
