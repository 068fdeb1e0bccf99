// One table of the keyboard shortcuts: every action registers its keys here with a description,
// and the help overlay lists what is registered, so the list cannot drift from what works.
//
//   Shortcuts.register('Ctrl+Z', 'Undo the last edit', fn, { group: 'Edit' });
//   Shortcuts.register(['Ctrl+Shift+Z', 'Ctrl+Y'], 'Redo', fn, { group: 'Edit' });
//
// Keys are written as modifiers in the order Ctrl, Alt, Shift, then the key: a letter in upper
// case ("Ctrl+Shift+Z"), a character as typed ("?", "+"), or a key name ("F1", "PageUp",
// "Escape", "ArrowUp"). Shift is not written for a character that needs it ("?", not "Shift+?").
// Options: group (a heading in the help), when() (the action is offered only while it answers
// true), inFields (also while typing in a text field; F-keys always are), hidden (not listed).
var Shortcuts = (function () {
    var MODIFIERS = ['Ctrl', 'Alt', 'Shift'];
    var entries = [];
    var byKey = {};
    var attached = null;

    // A letter shifted or not is one key; any other single character already says its shift.
    function keyName(key, shift) {
        if (key === ' ' || key === 'Spacebar') {
            return { name: 'Space', shift: shift };
        }
        if (key.length === 1) {
            if (/[a-z]/i.test(key)) {
                return { name: key.toUpperCase(), shift: shift };
            }
            return { name: key, shift: false };
        }
        return { name: key, shift: shift };
    }

    // The canonical text of a key combination, from its written form.
    function normalize(text) {
        var parts = String(text).split('+');
        // "Ctrl++" ends in an empty part and then the plus itself.
        if (parts.length > 1 && parts[parts.length - 1] === '' && parts[parts.length - 2] === '') {
            parts.splice(parts.length - 2, 2, '+');
        }
        var key = parts.pop();
        var mods = {};
        parts.forEach(function (p) {
            var m = { control: 'Ctrl', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' }[p.toLowerCase()];
            if (!m) {
                throw new Error('unknown modifier "' + p + '" in ' + text);
            }
            mods[m] = true;
        });
        if (!key) {
            throw new Error('no key in "' + text + '"');
        }
        var k = keyName(key, !!mods.Shift);
        mods.Shift = k.shift;
        return MODIFIERS.filter(function (m) { return mods[m]; }).concat([k.name]).join('+');
    }

    // The same text for a keydown event (null for a lone modifier or a Meta combination).
    function fromEvent(e) {
        if (!e.key || e.metaKey || /^(Control|Alt|Shift|Meta|AltGraph|Dead|Unidentified)$/.test(e.key)) {
            return null;
        }
        var k = keyName(e.key, !!e.shiftKey);
        var mods = { Ctrl: !!e.ctrlKey, Alt: !!e.altKey, Shift: k.shift };
        return MODIFIERS.filter(function (m) { return mods[m]; }).concat([k.name]).join('+');
    }

    function register(keys, description, action, options) {
        options = options || {};
        var list = (Array.isArray(keys) ? keys : [keys]).map(normalize);
        if (!list.length || typeof action !== 'function' || !description) {
            throw new Error('a shortcut needs keys, a description and an action');
        }
        list.forEach(function (k) {
            if (byKey[k]) {
                throw new Error(k + ' is already "' + byKey[k].description + '"');
            }
        });
        var entry = {
            keys: list,
            description: String(description),
            action: action,
            group: options.group || 'General',
            when: options.when || null,
            inFields: !!options.inFields,
            hidden: !!options.hidden
        };
        entries.push(entry);
        list.forEach(function (k) { byKey[k] = entry; });
        return entry;
    }

    // Keys a focused control handles itself (a knob's arrows, a list's Delete): listed in the
    // help under their group, never run from this table.
    function describe(keys, description, options) {
        options = options || {};
        var entry = {
            keys: (Array.isArray(keys) ? keys : [keys]).map(normalize),
            description: String(description),
            action: null,
            group: options.group || 'General',
            when: null,
            inFields: false,
            hidden: false
        };
        entries.push(entry);
        return entry;
    }

    function unregister(entry) {
        var i = entries.indexOf(entry);
        if (i >= 0) {
            entries.splice(i, 1);
            entry.keys.forEach(function (k) {
                if (byKey[k] === entry) {
                    delete byKey[k];
                }
            });
        }
    }

    // What the help lists: groups in the order they were first used, entries as registered.
    function list() {
        var groups = [];
        var seen = {};
        entries.forEach(function (e) {
            if (e.hidden) {
                return;
            }
            if (!seen[e.group]) {
                seen[e.group] = { group: e.group, entries: [] };
                groups.push(seen[e.group]);
            }
            seen[e.group].entries.push({ keys: e.keys.slice(), description: e.description });
        });
        return groups;
    }

    function typing(target) {
        if (!target || !target.tagName) {
            return false;
        }
        if (target.isContentEditable) {
            return true;
        }
        var tag = target.tagName.toUpperCase();
        if (tag === 'TEXTAREA' || tag === 'SELECT') {
            return true;
        }
        if (tag !== 'INPUT') {
            return false;
        }
        var type = String(target.type || 'text').toLowerCase();
        return !/^(button|checkbox|radio|range|submit|reset|color|file|image)$/.test(type);
    }

    // A modal dialog owns the keyboard; only shortcuts of the overlay itself pass.
    function modalOpen(doc) {
        if (!doc || !doc.querySelectorAll) {
            return false;
        }
        var overlays = doc.querySelectorAll('.ui-widget-overlay, .dialog-modal-open');
        for (var i = 0; i < overlays.length; i++) {
            if (overlays[i].offsetParent !== null || overlays[i].getClientRects().length) {
                return true;
            }
        }
        return false;
    }

    // Runs the action bound to a keydown; answers whether one ran.
    function handle(e) {
        if (e.defaultPrevented || e.isComposing) {
            return false;
        }
        var key = fromEvent(e);
        var entry = key && byKey[key];
        if (!entry) {
            return false;
        }
        var fkey = /^F\d+$/.test(key.split('+').pop());
        if (typing(e.target) && !entry.inFields && !fkey) {
            return false;
        }
        if (!entry.inFields && !fkey && modalOpen(e.target && e.target.ownerDocument)) {
            return false;
        }
        if (entry.when && !entry.when()) {
            return false;
        }
        e.preventDefault();
        entry.action(e);
        return true;
    }

    // Bubbling, so a focused control that uses a key itself (arrows on a knob, digits typed
    // into it, Enter on a list) keeps it.
    function attach(doc) {
        doc = doc || document;
        if (attached === doc) {
            return;
        }
        attached = doc;
        doc.addEventListener('keydown', handle, false);
    }

    return {
        register: register,
        describe: describe,
        unregister: unregister,
        list: list,
        normalize: normalize,
        fromEvent: fromEvent,
        typing: typing,
        handle: handle,
        attach: attach
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Shortcuts: Shortcuts };
}
