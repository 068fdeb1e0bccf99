// The shortcut table: how keys are written and matched, and when a key is left to the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

function fresh() {
    return loadPage({ scripts: ['js/businesslogic/app/Shortcuts.js'] }).window.Shortcuts;
}

// A keydown as the browser hands it over, with what the handler did to it.
function key(k, mods = {}, target = { tagName: 'BODY' }) {
    return {
        key: k, ctrlKey: !!mods.ctrl, altKey: !!mods.alt, shiftKey: !!mods.shift, metaKey: !!mods.meta,
        target, defaultPrevented: !!mods.prevented, prevented: false,
        preventDefault() { this.prevented = true; }
    };
}

test('written keys and keydown events meet in one form', () => {
    const S = fresh();
    const cases = [
        // written, event key, modifiers of the event
        ['Ctrl+Z', 'z', { ctrl: true }],
        ['ctrl+shift+z', 'Z', { ctrl: true, shift: true }],
        ['Shift+Ctrl+Z', 'Z', { ctrl: true, shift: true }],
        ['Ctrl+Y', 'y', { ctrl: true }],
        ['?', '?', { shift: true }],
        ['Shift+?', '?', { shift: true }],
        ['F1', 'F1', {}],
        ['Alt+1', '1', { alt: true }],
        ['Ctrl++', '+', { ctrl: true, shift: true }],
        ['Ctrl+ArrowUp', 'ArrowUp', { ctrl: true }],
        ['Space', ' ', {}]
    ];
    for (const [written, k, mods] of cases) {
        assert.equal(S.normalize(written), S.fromEvent(key(k, mods)), written);
    }
    assert.notEqual(S.normalize('Ctrl+Z'), S.fromEvent(key('Z', { ctrl: true, shift: true })), 'shift changes a letter');
    assert.equal(S.fromEvent(key('Control', { ctrl: true })), null, 'a lone modifier is no shortcut');
    assert.equal(S.fromEvent(key('z', { meta: true })), null);
    assert.throws(() => S.normalize('Hyper+Z'), /unknown modifier/);
});

test('a key runs its action once; a key taken twice is refused at registration', () => {
    const S = fresh();
    const ran = [];
    S.register(['Ctrl+Shift+Z', 'Ctrl+Y'], 'Redo', () => ran.push('redo'), { group: 'Edit' });
    S.register('F1', 'Help', () => ran.push('help'));
    const e = key('y', { ctrl: true });
    assert.equal(S.handle(e), true);
    assert.equal(e.prevented, true);
    assert.equal(S.handle(key('Z', { ctrl: true, shift: true })), true);
    assert.equal(S.handle(key('x', { ctrl: true })), false);
    assert.deepEqual(ran, ['redo', 'redo']);
    assert.throws(() => S.register('ctrl+y', 'Other', () => {}), /Ctrl\+Y is already "Redo"/);
    assert.throws(() => S.register('Ctrl+Q', 'No action'), /needs keys/);
    assert.deepEqual(JSON.parse(JSON.stringify(S.list())), [
        { group: 'Edit', entries: [{ keys: ['Ctrl+Shift+Z', 'Ctrl+Y'], description: 'Redo' }] },
        { group: 'General', entries: [{ keys: ['F1'], description: 'Help' }] }
    ]);
});

test('keys are left to a text field, a control that used them, and an action not offered now', () => {
    const S = fresh();
    const ran = [];
    let offered = false;
    S.register('?', 'Help', () => ran.push('?'));
    S.register('F1', 'Help too', () => ran.push('F1'));
    S.register('Ctrl+Z', 'Undo', () => ran.push('undo'));
    S.register('Ctrl+F', 'Search', () => ran.push('find'), { inFields: true });
    S.register('Ctrl+T', 'Tuner', () => ran.push('tuner'), { when: () => offered });
    const field = { tagName: 'INPUT', type: 'text' };
    const cases = [
        [key('?', { shift: true }, field), false],
        [key('?', { shift: true }, { tagName: 'TEXTAREA' }), false],
        [key('?', { shift: true }, { tagName: 'DIV', isContentEditable: true }), false],
        [key('?', { shift: true }, { tagName: 'INPUT', type: 'checkbox' }), true],
        [key('z', { ctrl: true }, field), false],
        [key('F1', {}, field), true],
        [key('f', { ctrl: true }, field), true],
        [key('?', { shift: true, prevented: true }), false],
        [key('t', { ctrl: true }), false]
    ];
    for (const [e, runs] of cases) {
        assert.equal(S.handle(e), runs, e.key + ' in ' + e.target.tagName);
        assert.equal(e.prevented, runs, 'the default is taken only when an action ran');
    }
    offered = true;
    assert.equal(S.handle(key('t', { ctrl: true })), true);
    assert.deepEqual(ran, ['?', 'F1', 'find', 'tuner']);
});

// The page's own key scripts on the connection logic, with just enough of a document for them.
function keysPage() {
    const { PAGE_SCRIPTS, endpoint, recordingDialogView } = require('./lib/harness');
    const { FakeAmp } = require('./lib/fakeAmp');
    const listeners = [];
    const element = { getAttribute: () => '', setAttribute() {} };
    const nothing = { each() {}, length: 0, trigger() {} };
    const page = loadPage({
        scripts: PAGE_SCRIPTS.concat(['js/businesslogic/app/Shortcuts.js', 'js/businesslogic/app/ZoomKeys.js', 'js/businesslogic/app/MainShortcuts.js']),
        globals: {
            document: { addEventListener: (type, fn, capture) => listeners.push({ type, fn, capture }), getElementById: () => element },
            $: () => nothing
        }
    });
    const w = page.window;
    const view = recordingDialogView();
    w.Dialogs.setView(view);
    page.bridge.inputs = [endpoint('TK-30', 'out')];
    page.bridge.outputs = [endpoint('TK-30', 'in')];
    const amp = new FakeAmp(page, {});
    w.deviceNotification.start();
    w.midiConnectionController.attach();
    w.midiConnectionController.startInitSetting();
    w.ZoomKeys.attach();
    w.MainShortcuts.attach();
    return { page, w, view, amp, listeners };
}

test('the keyboard help lists the zoom keys and Ctrl+Q', () => {
    const { w } = keysPage();
    const general = w.Shortcuts.list().find((g) => g.group === 'General');
    assert.deepEqual(JSON.parse(JSON.stringify(general.entries.map((e) => e.keys))),
        [['Ctrl++', 'Ctrl+='], ['Ctrl+-'], ['Ctrl+0'], ['Ctrl+Q']]);
    assert.match(general.entries[3].description, /^Quit/);
});

test('Ctrl+Q quits the way the close button does: the amplifier is released, then the host quits', () => {
    const { page, w, view, amp } = keysPage();
    view.press('chooseDevice', 'OK', page.bridge.inputs[0]);
    page.clock.advance(5000);
    assert.equal(w.midiConnectionController.isConnected(), true);
    assert.equal(amp.mode, 1);
    // Also from a text field: quitting has no other meaning there.
    const e = key('q', { ctrl: true }, { tagName: 'INPUT', type: 'text' });
    assert.equal(w.Shortcuts.handle(e), true);
    page.clock.advance(490);
    assert.equal(amp.mode, 0, 'released before quitting');
    assert.equal(page.bridge.calls.filter((c) => c.method === 'exit').length, 0);
    page.clock.advance(20);
    assert.equal(page.bridge.calls.filter((c) => c.method === 'exit').length, 1);
});

test('zoom keys are caught before a focused control and act from the table too', () => {
    const { page, w, listeners } = keysPage();
    const zooms = () => page.bridge.calls.filter((c) => c.method === 'control' && /^zoom:/.test(c.args[0])).map((c) => c.args[0]);
    const catcher = listeners.find((l) => l.type === 'keydown' && l.capture);
    const e = key('=', { ctrl: true });
    catcher.fn(e);
    assert.equal(e.prevented, true);
    // The table leaves a key already taken alone, so one press zooms once.
    assert.equal(w.Shortcuts.handle({ ...e, defaultPrevented: true }), false);
    assert.equal(w.Shortcuts.handle(key('-', { ctrl: true })), true);
    assert.deepEqual(zooms(), ['zoom:{"step":1}', 'zoom:{"step":-1}']);
});
