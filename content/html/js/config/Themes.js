// The interface's colour themes, in one list that the page, its picker and the tests share.
// The host says which theme the desktop asks for and which one the user chose (kept in its
// settings file); "desktop" follows the desktop. Without a host (a plain browser, the content
// tests) the page's media queries stand in for the desktop.
var Themes = (function () {
    var LIST = ['dark', 'light', 'high-contrast'];
    var LABELS = { desktop: 'Follow the desktop', dark: 'Dark', light: 'Light', 'high-contrast': 'High contrast' };
    var state = { choice: 'desktop', desktop: null, theme: null, told: null };
    var observers = [];

    function media(query) {
        return typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(query) : null;
    }

    function matches(query) {
        var m = media(query);
        return !!(m && m.matches);
    }

    // What the page's own media queries ask for.
    function fromMedia() {
        if (matches('(forced-colors: active)') || matches('(prefers-contrast: more)')) {
            return 'high-contrast';
        }
        return matches('(prefers-color-scheme: light)') ? 'light' : 'dark';
    }

    // The theme shown for a choice: a named theme, else the desktop's, else the media's; a
    // request for more contrast from the page's media wins over the desktop's light or dark.
    function resolve(choice, desktop, mediaTheme) {
        if (LIST.indexOf(choice) >= 0) {
            return choice;
        }
        if (mediaTheme === 'high-contrast') {
            return 'high-contrast';
        }
        return LIST.indexOf(desktop) >= 0 ? desktop : mediaTheme;
    }

    function apply() {
        var theme = resolve(state.choice, state.desktop, fromMedia());
        var root = typeof document !== 'undefined' ? document.documentElement : null;
        if (root && root.setAttribute) {
            root.setAttribute('data-theme', theme);
        }
        state.theme = theme;
        if (state.told !== theme + ' ' + state.choice) {
            state.told = theme + ' ' + state.choice;
            observers.forEach(function (fn) { fn(theme, state.choice); });
        }
        return theme;
    }

    // The host's answer: {theme: the desktop's, choice: the user's}.
    function fromHost(text) {
        var said;
        try {
            said = JSON.parse(text);
        } catch (e) {
            return;
        }
        if (said && LIST.indexOf(said.desktop) >= 0) {
            state.desktop = said.desktop;
        }
        if (said && (LIST.indexOf(said.choice) >= 0 || said.choice === 'desktop')) {
            state.choice = said.choice;
        }
        apply();
    }

    function control(parameters) {
        if (typeof $native !== 'undefined' && $native.app && $native.app.control) {
            $native.app.control('theme:' + JSON.stringify(parameters));
        }
    }

    // The user's pick ("desktop" or a theme), shown at once and kept by the host.
    function choose(choice) {
        if (choice !== 'desktop' && LIST.indexOf(choice) < 0) {
            throw new Error('no theme "' + choice + '"');
        }
        state.choice = choice;
        control({ choice: choice });
        return apply();
    }

    // Takes the host's theme events (verb "theme") in front of the page's other commands and
    // asks the host for the desktop's theme.
    function attach() {
        if (typeof $native === 'undefined' || !$native.app || !$native.app.event) {
            return;
        }
        var previous = $native.app.event.command;
        $native.app.event.command = function (verb, argument) {
            if (verb === 'theme') {
                fromHost(argument);
            } else if (previous) {
                previous(verb, argument);
            }
        };
        control({});
    }

    ['(prefers-color-scheme: light)', '(prefers-contrast: more)', '(forced-colors: active)'].forEach(function (q) {
        var m = media(q);
        if (m && m.addEventListener) {
            m.addEventListener('change', apply);
        }
    });
    apply();

    return {
        list: function () { return LIST.slice(); },
        choices: function () { return ['desktop'].concat(LIST); },
        label: function (choice) { return LABELS[choice]; },
        current: function () { return state.theme; },
        choice: function () { return state.choice; },
        resolve: resolve,
        choose: choose,
        fromHost: fromHost,
        attach: attach,
        onChange: function (fn) { observers.push(fn); }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Themes: Themes };
}
