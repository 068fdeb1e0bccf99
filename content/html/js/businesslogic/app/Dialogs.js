// The editor's dialogs. Error dialogs have priorities: one opens only when no error dialog is
// shown or the shown one has a higher number, and opening one closes the others. The look is
// the view's job (jQuery UI on the page, a recorder in tests).
var Dialogs = (function () {
    var PRIORITY = {
        wrongDevice: 0,
        midiConnection: 1,
        networkConnection: 1,
        disconnected: 2,
        communication: 3,
        writeCheck: 3,
        interrupted: 3,
        file: 4,
        libraryFull: 5,
        unsupportedData: 6,
        oldApplication: 7,
        oldInstrument: 8,
        offline: 9,
        noInternet: 10,
        alreadyConnected: 11
    };

    var view = null;
    var shown = null; // the error dialog now open
    var devices = { inputs: [], outputs: [] };

    function setView(v) {
        view = v;
    }

    function close(kind) {
        if (view) {
            view.hide(kind);
        }
        if (shown === kind) {
            shown = null;
        }
    }

    function closeErrors() {
        for (var kind in PRIORITY) {
            if (view && view.isVisible(kind)) {
                view.hide(kind);
            }
        }
        shown = null;
    }

    var notes = {}; // kind -> function giving text to add to the kind's own ('' for none)

    // Plain text as the dialog's markup: escaped, line breaks kept.
    function markup(text) {
        return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\n/g, '<br>');
    }

    // buttons: { LABEL: function (selectedInput) {...} } in the order of Message[kind].buttons;
    // a label in Message[kind].links opens that page instead and keeps the dialog open;
    // text, when given, is shown instead of the kind's own (plain text; "\n" breaks a line).
    // Answers whether the dialog opened.
    function open(kind, buttons, text) {
        var definition = Message[kind];
        var note = notes[kind] ? notes[kind]() : '';
        if (text !== undefined || note) {
            var body = text !== undefined ? markup(text) : definition.text;
            definition = Object.assign({}, definition, {
                text: note ? body + '<br><br>' + markup(note) : body
            });
        }
        if (PRIORITY.hasOwnProperty(kind)) {
            if (shown !== null && PRIORITY[shown] <= PRIORITY[kind]) {
                return false;
            }
            closeErrors();
            shown = kind;
        }
        var actions = {};
        var links = definition.links || {};
        var starting = preferred;
        definition.buttons.forEach(function (label) {
            actions[label] = function (chosen, untouched) {
                if (Object.prototype.hasOwnProperty.call(links, label)) {
                    HostLinks.open(links[label]);
                    return;
                }
                close(kind);
                if (buttons && buttons[label]) {
                    buttons[label](current(chosen), untouched === true ? starting : undefined);
                }
            };
        });
        if (view) {
            view.show(kind, definition, actions, devices.inputs, starting);
        }
        return true;
    }

    function setDevices(inputs, outputs) {
        devices = { inputs: inputs || [], outputs: outputs || [] };
        if (view && view.devices) {
            view.devices(devices.inputs);
        }
    }

    // The entry of the device lists now shown that has the uid of `entry`: a choice made in a
    // list shown earlier stands for the same device, whose record (a network address) may
    // have changed since.
    function current(entry) {
        if (!entry || !entry.MIDIEndpointUIDKey) {
            return entry;
        }
        for (var i = 0; i < devices.inputs.length; i++) {
            if (devices.inputs[i].MIDIEndpointUIDKey === entry.MIDIEndpointUIDKey) {
                return devices.inputs[i];
            }
        }
        return entry;
    }

    // open() of a dialog whose device list starts at the device of uid `selected` (else at its
    // first). While the user leaves the list as it came (the view tells: untouched), each
    // button gets that uid as its second argument: the device may have come since.
    var preferred;
    function openChoosing(kind, buttons, selected) {
        preferred = selected;
        try {
            return open(kind, buttons);
        } finally {
            preferred = undefined;
        }
    }

    return {
        PRIORITY: PRIORITY,
        setView: setView,
        open: open,
        openChoosing: openChoosing,
        // Whether a dialog of this kind is open, error dialog or not.
        isOpen: function (kind) { return !!(view && view.isVisible(kind)); },
        close: close,
        closeErrors: closeErrors,
        setDevices: setDevices,
        // fn() gives text added below the kind's own whenever it opens (a transfer's report
        // under DISCONNECTED).
        note: function (kind, fn) { notes[kind] = fn; },
        shown: function () { return shown; }
    };
})();

// The start-up and transfer curtain.
var LoadingScreen = (function () {
    var view = null;
    var visible = false;
    return {
        setView: function (v) { view = v; },
        show: function () {
            visible = true;
            if (view) {
                view.show();
            }
        },
        hide: function () {
            visible = false;
            if (view) {
                view.hide();
            }
        },
        isVisible: function () { return visible; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Dialogs: Dialogs, LoadingScreen: LoadingScreen };
}
