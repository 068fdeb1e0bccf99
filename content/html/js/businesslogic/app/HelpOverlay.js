// The keyboard help: every registered shortcut by group, drawn from the table when it opens so
// a shortcut added later is listed too. F1 or "?" opens and closes it, as does Escape.
var HelpOverlay = (function () {
    // Headings in the order a user looks for them; groups not named here follow.
    var ORDER = ['General', 'Controls', 'Dialogs', 'Pages', 'Patch', 'Edit', 'Compare', 'Librarian', 'MIDI monitor'];
    var $overlay = null;
    var before = null;

    function isOpen() {
        return !!$overlay && !$overlay.prop('hidden');
    }

    function render() {
        var $body = $overlay.find('.help-groups').empty();
        var rank = function (g) {
            var i = ORDER.indexOf(g.group);
            return i < 0 ? ORDER.length : i;
        };
        var groups = Shortcuts.list().map(function (g, i) { return { g: g, i: i }; });
        groups.sort(function (a, b) { return rank(a.g) - rank(b.g) || a.i - b.i; });
        groups.map(function (x) { return x.g; }).forEach(function (g) {
            var $table = $('<table class="help-table">');
            $('<caption>').text(g.group).appendTo($table);
            g.entries.forEach(function (e) {
                var $keys = $('<td class="help-keys">');
                e.keys.forEach(function (k, i) {
                    if (i) {
                        $keys.append(document.createTextNode(' or '));
                    }
                    $('<kbd>').text(k).appendTo($keys);
                });
                $('<tr>').append($keys, $('<td class="help-what">').text(e.description)).appendTo($table);
            });
            $body.append($('<section class="help-group">').append($table));
        });
    }

    function open() {
        if (isOpen()) {
            return;
        }
        before = document.activeElement;
        render();
        $overlay.prop('hidden', false);
        $overlay.find('.help-close').trigger('focus');
    }

    function close() {
        if (!isOpen()) {
            return;
        }
        $overlay.prop('hidden', true);
        // Back where the user was, unless that is gone.
        if (before && before.focus && document.body.contains(before)) {
            before.focus();
        }
        before = null;
    }

    function toggle() {
        if (isOpen()) {
            close();
        } else {
            open();
        }
    }

    function build() {
        $overlay = $('<div id="help-overlay" class="help-overlay" role="dialog" aria-modal="true" ' +
            'aria-labelledby="help-title" hidden>').append(
            $('<div class="help-box">').append(
                $('<div class="help-head">').append(
                    $('<h2 id="help-title">').text('KEYBOARD'),
                    $('<button class="action help-close" title="Close (Escape)">').text('CLOSE')),
                $('<p class="help-note">').text('Tab and Shift+Tab move between controls; arrows, Page Up/Down, ' +
                    'Home and End change a focused knob, digits type its value, Enter or Space presses a button.'),
                $('<div class="help-groups" tabindex="0" role="region" aria-label="Keys">'))).appendTo(document.body);
        $overlay.on('click', function (e) {
            if (e.target === this) {
                close();
            }
        });
        $overlay.find('.help-close').on('click', close);
        // While open the overlay keeps the keys, wherever the focus is: nothing behind it runs,
        // and Tab and Shift+Tab go round its own controls (the close button and the list, which
        // scrolls).
        document.addEventListener('keydown', function (e) {
            if (!isOpen()) {
                return;
            }
            if (e.key === 'Escape' || e.key === 'F1' || e.key === '?') {
                close();
                e.preventDefault();
            } else if (e.key === 'Tab') {
                var stops = $overlay.find('.help-close, .help-groups').get();
                var at = stops.indexOf(document.activeElement);
                var next = at < 0 ? 0 : (at + (e.shiftKey ? stops.length - 1 : 1)) % stops.length;
                stops[next].focus();
                e.preventDefault();
            } else if (!$.contains($overlay[0], e.target)) {
                e.preventDefault();
            }
            e.stopPropagation();
        }, true);
        // A click or a focus that lands behind the overlay comes back to it; a dialog that
        // opens meanwhile (DISCONNECTED) matters more, and the help gives way to it.
        document.addEventListener('focusin', function (e) {
            if (!isOpen() || $.contains($overlay[0], e.target)) {
                return;
            }
            if ($(e.target).closest('.ui-dialog').length) {
                before = null;
                close();
            } else {
                $overlay.find('.help-close').trigger('focus');
            }
        });
        // Not over a modal dialog, which keeps the focus to itself.
        Shortcuts.register(['F1', '?'], 'Show or hide this list of keys', toggle,
            { group: 'General', when: function () { return $('.ui-widget-overlay:visible').length === 0; } });
        // Keys the focused control takes itself.
        var controls = { group: 'Controls' };
        [
            [['Tab', 'Shift+Tab'], 'The next or previous control'],
            [['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'], 'Knob or fader: one step; chain: the next or previous block'],
            [['PageUp', 'PageDown'], 'Knob or fader: a tenth of its range'],
            [['Home', 'End'], 'Knob or fader: its lowest or highest value; chain: the first or last block'],
            [['0…9', 'Enter', 'F2'], 'Knob, fader or TEMPO: type a value (Enter sets it, Escape cancels)'],
            [['ArrowLeft', 'ArrowRight'], 'Type tabs of a block: the previous or next type'],
            [['Enter', 'Space'], 'Press the focused button; patch list: choose the patch'],
            [['Enter', 'Escape'], 'Patch name or a typed value: keep it, or take the typing back'],
            [['Enter', 'ArrowDown'], 'Librarian search field: go to what it found'],
            ['Escape', 'Compare panel: end the compare']
        ].forEach(function (d) { Shortcuts.describe(d[0], d[1], controls); });
        Shortcuts.describe('Escape', 'Close the dialog with its safe answer (CANCEL)', { group: 'Dialogs' });
        Shortcuts.describe(['Tab', 'Shift+Tab'], 'Move between the dialog\'s controls; the focus stays inside it',
            { group: 'Dialogs' });
    }

    return { build: build, open: open, close: close, isOpen: isOpen };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { HelpOverlay: HelpOverlay };
}
