// A page with the librarian's scripts on the fake bridge: keyed storage and files in memory,
// the file dialogs answered by the test, and a scripted amplifier (FakeAmp) when asked for.
'use strict';
const { loadPage, endpoint, recordingDialogView, PAGE_SCRIPTS, scriptsBetween } = require('./harness');
const { FakeAmp } = require('./fakeAmp');

// The device logic with the librarian's data, services and backup, and the quit guard.
const LIBRARIAN_SCRIPTS = PAGE_SCRIPTS.concat(
    scriptsBetween('js/businesslogic/app/FileDialogs.js', 'js/businesslogic/librarian/librarianServices.js'),
    scriptsBetween('js/businesslogic/start/QuitGuard.js', 'js/businesslogic/start/QuitGuard.js'));

const AMP_IN = endpoint('TK-30', 'out');
const AMP_OUT = endpoint('TK-30', 'in');

// The librarian's dialogs as a recorder whose buttons the test presses.
function recordingLibrarianView() {
    const view = {
        visible: new Map(),
        history: [],
        percents: [],
        show(kind, options) {
            view.visible.set(kind, options);
            view.history.push(kind + (options.title ? ':' + options.title : ''));
        },
        hide(kind) {
            view.visible.delete(kind);
        },
        steps: [],
        progress(percent) {
            view.percents.push(percent);
        },
        progressStep(text) {
            view.steps.push(text);
        },
        press(kind, label, value) {
            const shown = view.visible.get(kind);
            if (!shown) {
                throw new Error('librarian dialog ' + kind + ' is not shown (shown: ' + [...view.visible.keys()] + ')');
            }
            shown.buttons[label](value);
        },
        kinds() {
            return [...view.visible.keys()];
        }
    };
    return view;
}

// options.store: initial keyed entries {key: text}; options.connect: connect a FakeAmp;
// options.extra: more scripts after the librarian's.
function librarianPage(options = {}) {
    const p = loadPage({ scripts: (options.scripts || LIBRARIAN_SCRIPTS).concat(options.extra || []) });
    const store = new Map(Object.entries(options.store || {}));
    const files = new Map(Object.entries(options.files || {}));
    const storageWrites = [];
    const dialogs = [];
    const fsState = { failWrites: false, failStorage: false };
    p.bridge.$$app.storage2 = (...args) => {
        if (args.length === 0) {
            return '';
        }
        const key = String(args[0]);
        if (args.length === 1) {
            return store.has(key) ? store.get(key) : '';
        }
        if (!fsState.failStorage) {
            store.set(key, String(args[1]));
            storageWrites.push(key);
        }
        return '';
    };
    Object.assign(p.bridge.$$fs, {
        separator: () => '/',
        openfilename: (...args) => dialogs.push({ kind: 'open', args }),
        savefilename: (...args) => dialogs.push({ kind: 'save', args }),
        readString: (path) => {
            if (!files.has(path)) {
                throw new Error('No such file or directory');
            }
            return files.get(path);
        },
        // Binary files are Buffers; text files read as their bytes too.
        readData: (path, options) => {
            if (!files.has(path)) {
                throw new Error('No such file or directory');
            }
            const v = files.get(path);
            const bytes = Buffer.isBuffer(v) ? v : Buffer.from(v, 'latin1');
            const o = options ? JSON.parse(options) : { offset: 0, length: -1 };
            return bytes.subarray(o.offset, o.length < 0 ? undefined : o.offset + o.length).toString('hex').toUpperCase();
        },
        writeData: (path, hex) => {
            if (fsState.failWrites) {
                throw new Error('Permission denied');
            }
            files.set(path, Buffer.from(String(hex), 'hex'));
        },
        writeString: (path, text) => {
            if (fsState.failWrites) {
                throw new Error('Permission denied');
            }
            files.set(path, String(text));
        }
    });
    const view = recordingDialogView();
    const libView = recordingLibrarianView();
    const w = p.window;
    w.Dialogs.setView(view);
    w.LibrarianDialogs.setView(libView);
    w.fileDialogs.attach();
    w.librarianServices.attach();
    w.TransferJournal.attach();

    const page = {
        p, w, store, files, storageWrites, dialogs, fsState, view, libView,
        clock: p.clock,
        run: p.run,
        services: w.librarianServices,
        // Answers the latest file dialog with a path (or '' for cancel).
        answer(path) {
            const last = dialogs[dialogs.length - 1];
            p.post('fs', last.kind === 'open' ? 'openfilename' : 'savefilename', path);
        },
        snapshot() {
            return JSON.stringify([...store.entries()].sort());
        },
        // Plain copies of the page realm's values.
        plain(value) {
            return JSON.parse(JSON.stringify(value));
        }
    };
    if (options.connect) {
        p.bridge.inputs = [AMP_IN];
        p.bridge.outputs = [AMP_OUT];
        p.bridge.storage = JSON.stringify({ input: AMP_IN, output: AMP_OUT });
        page.amp = new FakeAmp(p, options.amp || {});
        if (options.memory) {
            options.memory(page.amp.memory);
        }
        w.deviceNotification.start();
        w.midiConnectionController.attach();
        w.QuitGuard.attach();
        w.midiConnectionController.startInitSetting();
        p.clock.until(() => w.midiConnectionController.isConnected());
        p.clock.advance(2000);
    }
    if (options.load !== false) {
        w.librarianServices.loadLivesetList();
    }
    return page;
}

// Linear address of a block of the page's address map.
function blockAddress(page, bid) {
    return page.w.Parameter.getblock(bid).address;
}

module.exports = { librarianPage, recordingLibrarianView, blockAddress, LIBRARIAN_SCRIPTS, AMP_IN, AMP_OUT };
