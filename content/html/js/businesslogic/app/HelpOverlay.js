// The keyboard help: every registered shortcut by group, drawn from the table when it opens so
// a shortcut added later is listed too. F1 or "?" opens and closes it, as does Escape.
var HelpOverlay = (function () {
    // Headings in the order a user looks for them; groups not named here follow.
    var ORDER = ['General', 'Pages', 'Patch', 'Edit', 'Compare', 'Librarian', 'MIDI monitor'];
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
                $('<div class="help-groups">'))).appendTo(document.body);
        $overlay.on('click', function (e) {
            if (e.target === this) {
                close();
            }
        });
        $overlay.find('.help-close').on('click', close);
        // While open the overlay keeps the keys: nothing behind it runs.
        $overlay.on('keydown', function (e) {
            if (e.key === 'Escape' || e.key === 'F1' || e.key === '?') {
                close();
                e.preventDefault();
            } else if (e.key === 'Tab') {
                // The close button is the one control; the focus stays on it.
                e.preventDefault();
            }
            e.stopPropagation();
        });
        Shortcuts.register(['F1', '?'], 'Show or hide this list of keys', toggle, { group: 'General' });
    }

    return { build: build, open: open, close: close, isOpen: isOpen };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { HelpOverlay: HelpOverlay };
}
