// A page for the content scripts without a browser: one shared global object (as the page's
// window), a fake clock that tests move by hand, a recording $native and alert, and file reads
// for synchronous requests relative to the bundle's html folder.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const HTML = path.join(process.env.ORVANT_SOURCE_DIR || path.join(__dirname, '..', '..', '..'), 'content', 'html');

class FakeClock {
    constructor() {
        this.time = 1000000;
        this.timers = new Map();
        this.nextId = 1;
    }
    add(fn, ms, repeat) {
        const id = this.nextId++;
        const delay = Math.max(0, Number(ms) || 0);
        this.timers.set(id, { fn, at: this.time + delay, every: repeat ? Math.max(1, delay) : 0 });
        return id;
    }
    clear(id) {
        this.timers.delete(id);
    }
    // Runs every timer due within ms, in time order, moving the clock as it goes.
    advance(ms) {
        const end = this.time + ms;
        for (;;) {
            let id = null;
            let due = null;
            for (const [k, t] of this.timers) {
                if (t.at <= end && (due === null || t.at < due.at)) {
                    id = k;
                    due = t;
                }
            }
            if (due === null) {
                break;
            }
            this.time = Math.max(this.time, due.at);
            if (due.every) {
                due.at += due.every;
            } else {
                this.timers.delete(id);
            }
            due.fn();
        }
        this.time = end;
    }
    // Advances until check() is true; fails after limit ms.
    until(check, limit = 60000, step = 10) {
        const start = this.time;
        while (!check()) {
            if (this.time - start > limit) {
                throw new Error('condition not reached in ' + limit + ' ms');
            }
            this.advance(step);
        }
        return this.time - start;
    }
}

function createPage(scripts) {
    const clock = new FakeClock();
    const sent = [];
    const alerts = [];
    const sandbox = {
        console,
        JSON, Math, Date: undefined,
        setTimeout: (fn, ms) => clock.add(fn, ms, false),
        clearTimeout: (id) => clock.clear(id),
        setInterval: (fn, ms) => clock.add(fn, ms, true),
        clearInterval: (id) => clock.clear(id),
        alert: (text) => alerts.push(String(text)),
        $native: { midi: { send: (text) => sent.push({ text: String(text), time: clock.time }) } },
        XMLHttpRequest: class {
            open(method, url) { this.url = url; }
            overrideMimeType() {}
            send() {
                this.responseText = fs.readFileSync(path.join(HTML, this.url), 'utf8');
                this.status = 200;
            }
        }
    };
    // The page's clock is the fake one.
    const RealDate = Date;
    sandbox.Date = class extends RealDate {
        constructor(...a) { super(...(a.length ? a : [clock.time])); }
        static now() { return clock.time; }
    };
    sandbox.window = sandbox;
    const context = vm.createContext(sandbox);
    for (const script of scripts) {
        const file = path.isAbsolute(script) ? script : path.join(HTML, script);
        vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
    }
    return { g: context, clock, sent, alerts, eval: (code) => vm.runInContext(code, context) };
}

module.exports = { createPage, FakeClock, HTML };

// The scripts of the parameter store and its engine, in the page's order.
const STORE_SCRIPTS = [
    'js/config/EditorSetting.js',
    'js/config/LibrarianSetting.js',
    'js/config/ProductSetting.js',
    'js/config/AddressMap.js',
    'js/utilities/Constants.js',
    'js/utilities/Converter.js',
    'js/common/ReadWriteLogic.js',
    'js/common/Editor.js',
    'js/common/Librarian.js',
    'js/common/ReadEditor.js',
    'js/common/MIDIController.js',
    'js/common/ParameterCodec.js',
    'js/common/AddressTree.js',
    'js/common/Parameter.js'
];

// Values of the page's realm as plain values of this one, for deepStrictEqual.
function plain(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports.STORE_SCRIPTS = STORE_SCRIPTS;
module.exports.plain = plain;
