// The shortcut table: how keys are written and matched, and when a key is left to the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

function fresh() {
    return loadPage({ scripts: ['js/businesslogic/Shortcuts.js'] }).window.Shortcuts;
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
