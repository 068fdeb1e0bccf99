// The keys of the main actions: quitting, the pages, the next and previous patch, WRITE, the tuner
// and the MIDI monitor. Registered once every page has its menu tab; the tabs' tooltips name the key.
var MainShortcuts = (function () {
    var PAGE_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'];
    var back = 'editor';

    function connected() {
        return amplifier.isConnected();
    }

    function stepPatch(step) {
        // During a write, from the patch already chosen to follow it.
        var from = Pages.heldPatch() !== null ? Pages.heldPatch() : amplifier.currentPatch();
        var n = (from + step + PATCH_COUNT) % PATCH_COUNT;
        Pages.selectPatch(n);
    }

    function showPage(page) {
        var $tab = $('.menu-item[data-page="' + page + '"]');
        // Through the tab, so whatever the tab's click does (reads of a page) happens too.
        if ($tab.length) {
            $tab.trigger('click');
        } else {
            Pages.show(page);
        }
    }

    // A page shown by its own key goes back to the page before when pressed again.
    function togglePage(page) {
        if (Pages.current() === page) {
            showPage(back === page ? 'editor' : back);
        } else {
            back = Pages.current();
            showPage(page);
        }
    }

    function hint(el, key) {
        var title = el.getAttribute('title') || el.getAttribute('data-title') || '';
        if (title.indexOf('(' + key + ')') < 0) {
            el.setAttribute('title', (title ? title + ' ' : '') + '(' + key + ')');
        }
    }

    // The window's close button reaches the page as the host's "exit" command; Ctrl+Q goes the
    // same way, so the amplifier is released first whichever of the two quits.
    function quit() {
        if ($native.app.event.command) {
            $native.app.event.command('exit', '');
        } else {
            $native.app.exit();
        }
    }

    function attach() {
        Shortcuts.register('Ctrl+Q', 'Quit, as the window\'s close button does',
            quit, { group: 'General', inFields: true });
        $('.menu-item[data-page]').each(function (i) {
            if (i >= PAGE_KEYS.length) {
                return;
            }
            var page = $(this).attr('data-page');
            var key = 'Alt+' + PAGE_KEYS[i];
            Shortcuts.register(key, 'Show the ' + $(this).text().trim() + ' page', function () { showPage(page); },
                { group: 'Pages' });
            hint(this, key);
        });
        Shortcuts.register('Ctrl+T', 'Tuner on or off (back to the page before)', function () { togglePage('tuner'); },
            { group: 'Pages' });
        if ($('#page-monitor').length) {
            Shortcuts.register('Ctrl+M', 'MIDI monitor (again: back to the page before)',
                function () { togglePage('monitor'); }, { group: 'Pages' });
        }
        Shortcuts.register('Ctrl+ArrowDown', 'Next patch', function () { stepPatch(1); },
            { group: 'Patch', when: connected });
        Shortcuts.register('Ctrl+ArrowUp', 'Previous patch', function () { stepPatch(-1); },
            { group: 'Patch', when: connected });
        Shortcuts.register('Ctrl+S', 'WRITE the temporary patch to a user patch', function () {
            $('#patch-write').trigger('click');
        }, { group: 'Patch', when: function () { return Pages.writeEnabled(); } });
        hint(document.getElementById('patch-write'), 'Ctrl+S');
    }

    return { attach: attach, quit: quit };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { MainShortcuts: MainShortcuts };
}
