// Runs content scripts the way the page does (one shared global scope, in order) inside a
// vm context with a controllable clock and a fake host bridge.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const CONTENT = path.join(process.env.ORVANT_SOURCE_DIR || path.join(__dirname, '..', '..', '..'), 'content', 'html');

class FakeClock {
    constructor(start = 1000000) {
        this.now = start;
        this.timers = new Map();
        this.nextId = 1;
    }
    add(fn, ms, repeat) {
        const id = this.nextId++;
        this.timers.set(id, { fn, due: this.now + Math.max(0, ms || 0), every: repeat ? Math.max(1, ms || 0) : 0 });
        return id;
    }
    clear(id) {
        this.timers.delete(id);
    }
    // Runs every timer due up to now + ms, in time order, moving the clock to each.
    advance(ms) {
        const end = this.now + ms;
        for (;;) {
            let nextId = null;
            let next = null;
            for (const [id, t] of this.timers) {
                if (t.due <= end && (next === null || t.due < next.due)) {
                    next = t;
                    nextId = id;
                }
            }
            if (next === null) {
                break;
            }
            this.now = Math.max(this.now, next.due);
            if (next.every) {
                next.due += next.every;
            } else {
                this.timers.delete(nextId);
            }
            next.fn();
        }
        this.now = end;
    }
    // Advances in steps until check() is true; fails after limit ms. Answers the time taken.
    until(check, limit = 120000, step = 10) {
        const start = this.now;
        while (!check()) {
            if (this.now - start > limit) {
                throw new Error('condition not reached in ' + limit + ' ms');
            }
            this.advance(step);
        }
        return this.now - start;
    }
}

// The bridge objects the page would get from the host, recording what the content does.
function fakeBridge(clock) {
    const bridge = {
        events: [],
        sent: [],
        storage: '',
        inputs: [],
        outputs: [],
        calls: [],
        onSend: null
    };
    const record = (module, method) => (...args) => {
        bridge.calls.push({ module, method, args, time: clock.now });
    };
    bridge.$$app = {
        startevent: record('app', 'startevent'),
        getevent: () => (bridge.events.length ? bridge.events.shift() : ''),
        storage: (...args) => {
            if (args.length === 0) {
                return bridge.storage;
            }
            bridge.storage = args[0];
            return undefined;
        },
        control: record('app', 'control'),
        exit: record('app', 'exit'),
        ready: record('app', 'ready')
    };
    bridge.$$midi = {
        inendpoints: () => JSON.stringify(bridge.inputs),
        outendpoints: () => JSON.stringify(bridge.outputs),
        inconnect: record('midi', 'inconnect'),
        outconnect: record('midi', 'outconnect'),
        indisconnect: record('midi', 'indisconnect'),
        outdisconnect: record('midi', 'outdisconnect'),
        send: (text) => {
            bridge.sent.push({ text, time: clock.now });
            if (bridge.onSend) {
                bridge.onSend(text);
            }
        },
        panel: record('midi', 'panel')
    };
    bridge.$$fs = { exec: record('fs', 'exec') };
    return bridge;
}

function endpoint(name, port) {
    return {
        MIDIDeviceNameKey: name,
        MIDIEntityNameKey: name,
        MIDIEndpointUIDKey: name + name + ':' + port,
        MIDIEndpointIndexKey: name + ':' + port
    };
}

// The page's scripts in load order, from the one list index.html is made from. The tests load
// named slices of it; a slice's ends are names in the list, so a script added or moved there
// moves here too.
const SCRIPT_LIST = JSON.parse(fs.readFileSync(path.join(CONTENT, 'js', 'scripts.json'), 'utf8'));
const ALL_SCRIPTS = SCRIPT_LIST.groups.flatMap((group) => group.scripts);

// jQuery and the layout import need a document; the vm pages run without one.
const NEEDS_DOCUMENT = new Set(['js/lib/jquery.js', 'js/lib/jquery-ui.js', 'js/lib/jquery.ui.touch-punch.js', 'import.js']);

// The scripts of the list from first to last, both included, that run without a document.
function scriptsBetween(first, last) {
    const from = ALL_SCRIPTS.indexOf(first);
    const to = ALL_SCRIPTS.indexOf(last);
    if (from < 0 || to < from) {
        throw new Error('no slice ' + first + ' .. ' + last + ' in js/scripts.json');
    }
    return ALL_SCRIPTS.slice(from, to + 1).filter((file) => !NEEDS_DOCUMENT.has(file));
}

// The parameter store and its engine: the bridge library, configuration, utilities and common.
const STORE_SCRIPTS = scriptsBetween('js/lib/native.js', 'js/common/PatchCompare.js');

// The store with the widgets' item logic and the device logic, without the pages.
const PAGE_SCRIPTS = scriptsBetween('js/lib/native.js', 'js/businesslogic/device/DeviceCommand.js');

// A page of STORE_SCRIPTS (and extra scripts) whose received MIDI goes to the controller, as the
// connection logic wires it on the real page.
function storePage(extra = []) {
    const page = loadPage({ scripts: STORE_SCRIPTS.concat(extra) });
    page.run('$native.midi.event.message = function (m) { midiController.receive(m); }');
    return page;
}

// Values of the page's realm as plain values of this one, for deepStrictEqual.
function plain(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A dialog view that remembers what is shown and lets a test press the buttons.
function recordingDialogView() {
    const view = {
        visible: new Map(),
        history: [],
        show(kind, definition, actions, inputs) {
            view.visible.set(kind, { definition, actions, inputs });
            view.history.push(kind);
        },
        hide(kind) {
            view.visible.delete(kind);
        },
        isVisible(kind) {
            return view.visible.has(kind);
        },
        press(kind, label, selected) {
            const shown = view.visible.get(kind);
            if (!shown) {
                throw new Error('dialog ' + kind + ' is not shown (shown: ' + [...view.visible.keys()] + ')');
            }
            shown.actions[label](selected);
        },
        kinds() {
            return [...view.visible.keys()];
        }
    };
    return view;
}

function loadPage(options = {}) {
    const clock = options.clock || new FakeClock();
    const bridge = options.bridge || fakeBridge(clock);
    const FakeDate = class extends Date {
        constructor(...args) {
            super(...(args.length ? args : [clock.now]));
        }
        static now() {
            return clock.now;
        }
    };
    const sandbox = {
        console,
        crypto: globalThis.crypto,
        URL,
        Date: FakeDate,
        setTimeout: (fn, ms) => clock.add(fn, ms, false),
        clearTimeout: (id) => clock.clear(id),
        setInterval: (fn, ms) => clock.add(fn, ms, true),
        clearInterval: (id) => clock.clear(id),
        alert: (text) => { (sandbox.alerts = sandbox.alerts || []).push(text); },
        // The item table import.js reads with the layout; the vm pages run without a layout.
        _items: {},
        // Synchronous reads relative to the bundle's html folder, as from the page's file URL.
        XMLHttpRequest: class {
            open(method, url) { this.url = url; }
            overrideMimeType() {}
            send() {
                try {
                    this.responseText = fs.readFileSync(path.join(CONTENT, this.url), 'utf8');
                    this.status = 0;
                } catch (e) {
                    this.responseText = '';
                    this.status = 404;
                }
            }
        }
    };
    for (const name of Object.keys(bridge)) {
        if (name.startsWith('$$')) {
            sandbox[name] = bridge[name];
        }
    }
    Object.assign(sandbox, options.globals || {});
    sandbox.window = sandbox;
    vm.createContext(sandbox);
    // A script runs once, as on the page, however many slices name it.
    for (const file of new Set(options.scripts || PAGE_SCRIPTS)) {
        const source = fs.readFileSync(path.join(CONTENT, file), 'utf8');
        vm.runInContext(source, sandbox, { filename: file });
    }
    const page = {
        clock,
        bridge,
        window: sandbox,
        run: (code) => vm.runInContext(code, sandbox),
        // Delivers an event string the way the host does: queue it, then wake the page.
        post(...fields) {
            bridge.events.push(fields.join('\f'));
            sandbox.$event.trigger();
            clock.advance(0);
        }
    };
    return page;
}

// Hexadecimal helpers of the tests (independent of the content's own converters).
function checksumOk(hex, from, to) {
    let sum = 0;
    for (let i = from; i <= to; i++) {
        sum += parseInt(hex.substr(i * 2, 2), 16);
    }
    return sum % 128 === 0;
}

module.exports = {
    loadPage, storePage, FakeClock, fakeBridge, endpoint, recordingDialogView, checksumOk, plain, CONTENT, PAGE_SCRIPTS, STORE_SCRIPTS,
    ALL_SCRIPTS, SCRIPT_LIST, NEEDS_DOCUMENT, scriptsBetween
};
