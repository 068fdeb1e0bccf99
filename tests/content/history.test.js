// Undo and redo: of the edits of the temporary patch (against a scripted amplifier, whose memory
// must agree after every step) and of the librarian's changes: moves, renames, deletes, marks,
// new livesets and imports.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CONTENT } = require('./lib/harness');
const { librarianPage } = require('./lib/librarian');

const items = JSON.parse(fs.readFileSync(path.join(CONTENT, 'export', 'item.json'), 'utf8'));

function editorPage() {
    const page = librarianPage({ connect: true, extra: ['js/utilities/ItemFormat.js', 'js/item/ItemControl.js'] });
    page.w._items = items;
    page.w.editHistory.attach();
    page.clock.until(() => !page.w.editHistory.busy() && page.w.midiController.fifoIsEmpty());
    return page;
}

function control(page, id) {
    return new page.w.ItemControl({}, page.w.Items.resolve(id));
}

// The amplifier's byte of a parameter of the temporary patch.
function ampByte(page, pid) {
    const at = pid.lastIndexOf('%');
    const address = page.w.Parameter.getblock(pid.substring(0, at)).address + Number(pid.substring(at + 1));
    return parseInt(page.amp.byte(address), 16);
}

function drain(page) {
    page.clock.until(() => page.w.midiController.fifoIsEmpty());
    page.clock.advance(50);
}

const GAIN = 'PATCH%AMP%1';

test('a knob drag is one step: undo sends the value before it, redo the one it ended on', () => {
    const page = editorPage();
    const h = page.w.editHistory;
    const gain = control(page, 'patch-amp-gain');
    gain.change(30);
    page.clock.advance(1000);
    h.begin(GAIN);
    // A slow drag: pauses longer than the wheel's merge time stay inside the one step.
    for (let v = 31; v <= 60; v++) {
        gain.change(v);
        page.clock.advance(v % 5 === 0 ? 900 : 20);
    }
    h.end();
    drain(page);
    assert.equal(ampByte(page, GAIN), 60);
    assert.equal(h.steps.length, 2);

    const sets = page.amp.dataSets.length;
    assert.equal(h.undo(), true);
    drain(page);
    assert.equal(gain.value(), 30);
    assert.equal(ampByte(page, GAIN), 30, 'the amplifier agrees');
    assert.equal(page.amp.dataSets.length - sets, 1, 'one data set for the step');
    assert.equal(h.undo(), true);
    drain(page);
    assert.equal(ampByte(page, GAIN), 0);
    assert.equal(h.undo(), false, 'nothing older');
    assert.equal(h.redo(), true);
    assert.equal(h.redo(), true);
    drain(page);
    assert.equal(ampByte(page, GAIN), 60);
    assert.equal(h.redo(), false);
});

test('changes of one parameter close together are one step; a pause or another parameter starts the next', () => {
    // [parameter item, value, ms after it] ... -> steps
    const cases = [
        [[['patch-amp-gain', 1, 100], ['patch-amp-gain', 2, 100], ['patch-amp-gain', 3, 100]], 1],
        [[['patch-amp-gain', 1, 1000], ['patch-amp-gain', 2, 100]], 2],
        [[['patch-amp-gain', 1, 100], ['patch-amp-bass', 9, 100], ['patch-amp-gain', 2, 100]], 3],
        // Turned there and back: nothing is left to undo.
        [[['patch-amp-gain', 5, 100], ['patch-amp-gain', 0, 100]], 0],
        // The name is a step; a setting is a step of its own, even right after a patch edit;
        // the patch number, the panel lock and the rhythm's PLAY are not recorded.
        [[['patch-name-edit', 'CRUNCH          ', 100], ['system-sys-aux-in-level', 10, 100]], 2],
        [[['setup-setup-panel-lock', 1, 100], ['temp-com-rhythm-sw', 1, 100], ['setup-setup-current-patch-num', 4, 100]], 0]
    ];
    for (const [changes, steps] of cases) {
        const page = editorPage();
        const made = {};
        for (const [id, value, pause] of changes) {
            (made[id] = made[id] || control(page, id)).change(value);
            page.clock.advance(pause);
        }
        assert.equal(page.w.editHistory.steps.length, steps, JSON.stringify(changes));
    }
});

test('after another patch is selected or the temporary patch is read again, undo does nothing', () => {
    const replace = {
        'patch change': (page) => page.amp.notify('00000000', '03'),
        'read of the temporary patch': (page) => page.w.Editor.forSet('TempPatch').read(),
        'a librarian patch tried': (page) => page.services.tryPatch(page.w.LibrarianCell.empty())
    };
    for (const [what, run] of Object.entries(replace)) {
        const page = editorPage();
        const h = page.w.editHistory;
        control(page, 'patch-amp-gain').change(42);
        drain(page);
        run(page);
        page.clock.advance(10);
        if (what !== 'a librarian patch tried') {
            assert.equal(h.canUndo(), false, what + ': nothing while it waits or reads');
        }
        page.clock.until(() => !h.busy() && !page.w.LibrarianTransfer.busy() && page.w.midiController.fifoIsEmpty(), 20000);
        page.clock.advance(100);
        const sets = page.amp.dataSets.length;
        assert.equal(h.undo(), false, what);
        page.clock.advance(500);
        assert.equal(page.amp.dataSets.length, sets, what + ': nothing sent');
    }
});

test('a new edit after undo clears what could be redone; the amplifier\'s own changes are not steps', () => {
    const page = editorPage();
    const h = page.w.editHistory;
    control(page, 'patch-amp-gain').change(10);
    page.clock.advance(1000);
    control(page, 'patch-amp-volume').change(20);
    page.clock.advance(1000);
    assert.equal(h.undo(), true);
    assert.equal(h.canRedo(), true);
    control(page, 'patch-amp-bass').change(5);
    assert.equal(h.canRedo(), false);
    assert.equal(h.redo(), false);

    // A knob turned on the amplifier: shown, not recorded.
    page.amp.memory.set(page.w.Parameter.getblock('PATCH%AMP').address + 6, 0x33);
    page.amp.notify('30003006', '33');
    page.clock.advance(50);
    assert.equal(page.w.Parameter.value('PATCH%AMP%6', page.w.ParameterCodec.code('INTEGER1x7'), 0), 0x33);
    assert.equal(h.steps.length, 2);
    assert.equal(h.undo(), true);
    assert.equal(h.undo(), true);
    drain(page);
    assert.deepEqual([ampByte(page, 'PATCH%AMP%1'), ampByte(page, 'PATCH%AMP%2'), ampByte(page, 'PATCH%AMP%3')], [0, 0, 0]);
    assert.equal(ampByte(page, 'PATCH%AMP%6'), 0x33, 'the amplifier\'s change stays');
});

// The amplifier's bytes of a parameter of any block, as hex.
function ampBytes(page, pid, count) {
    const at = pid.lastIndexOf('%');
    const address = page.w.Parameter.getblock(pid.substring(0, at)).address + Number(pid.substring(at + 1));
    return Array.from({ length: count }, (_, i) => page.amp.byte(address + i)).join('');
}

test('system, rhythm and common settings are steps; a patch change keeps them, a read of the settings drops them', () => {
    const page = editorPage();
    const h = page.w.editHistory;
    // What the SYSTEM and RHYTHM pages read when shown: the page then holds the amplifier's values.
    for (const set of ['Common', 'Rhythm']) {
        page.w.Editor.forSet(set).read();
        page.clock.until(() => !page.w.Editor.forSet(set).isRunning() && page.w.midiController.fifoIsEmpty(), 20000);
    }
    // [item, pid, bytes, value]
    const edits = [
        ['system-sys-aux-in-level', 'SYSTEM%SYS%35', 1, 10],
        ['patch-amp-gain', GAIN, 1, 77],
        ['system-rhythm-patch-p01-tempo', 'SYSTEM%RHYTHM_PATCH%2', 2, 180],
        ['temp-com-com-master-volume', 'TEMP_COM%COM%0', 1, 90]
    ];
    const before = edits.map(([, pid, n]) => ampBytes(page, pid, n));
    for (const [id, , , value] of edits) {
        control(page, id).change(value);
        page.clock.advance(1000);
    }
    drain(page);
    const after = edits.map(([, pid, n]) => ampBytes(page, pid, n));
    edits.forEach((e, i) => assert.notEqual(after[i], before[i], e[0] + ' reached the amplifier'));
    assert.deepEqual(page.plain(h.steps.map((st) => st.kind)), ['settings', 'patch', 'settings', 'settings']);

    // Each undo sends one data set, the newest step first, and the amplifier agrees.
    for (let k = edits.length - 1; k >= 0; k--) {
        const sets = page.amp.dataSets.length;
        assert.equal(h.undo(), true);
        drain(page);
        assert.equal(page.amp.dataSets.length - sets, 1, edits[k][0] + ': one data set');
        assert.deepEqual(edits.map(([, pid, n]) => ampBytes(page, pid, n)), before.map((b, i) => (i < k ? after[i] : b)), edits[k][0] + ' undone');
        assert.equal(h.patchAtStart(), k <= 1, 'the patch is as it was once GAIN is undone');
    }
    while (h.redo()) {
        // all four again
    }
    drain(page);
    assert.deepEqual(edits.map(([, pid, n]) => ampBytes(page, pid, n)), after);

    // Another patch: its steps go, the settings stay and still undo.
    page.amp.notify('00000000', '03');
    page.clock.advance(10);
    assert.equal(h.canUndo(), false, 'not while the new patch is read');
    page.clock.until(() => !h.busy() && page.w.midiController.fifoIsEmpty(), 20000);
    page.clock.advance(100);
    assert.deepEqual(page.plain(h.steps.map((st) => st.kind)), ['settings', 'settings', 'settings']);
    assert.equal(h.patchAtStart(), true);
    assert.equal(h.undo(), true);
    drain(page);
    assert.equal(ampBytes(page, 'TEMP_COM%COM%0', 1), before[3]);
    assert.equal(ampBytes(page, GAIN, 1), after[1], 'the patch is left alone');

    // A/B keeps the patch steps per side; the settings steps are shared, in the order made.
    control(page, 'patch-amp-gain').change(20);
    page.clock.advance(1000);
    const side = h.save();
    h.restore(null);
    assert.deepEqual(page.plain(h.steps.map((st) => st.kind)), ['settings', 'settings'], 'the other side: settings only');
    control(page, 'system-sys-aux-in-level').change(30);
    page.clock.advance(1000);
    h.restore(side);
    assert.deepEqual(page.plain(h.steps.map((st) => [st.kind, st.changes[0].pid])),
        [['settings', 'SYSTEM%SYS%35'], ['settings', 'SYSTEM%RHYTHM_PATCH%2'], ['patch', GAIN], ['settings', 'SYSTEM%SYS%35']]);
    assert.equal(h.position, 4);

    // The settings read again (a connect) drop their steps; a RESTORE too.
    page.w.Editor.forSet('System').read();
    page.clock.until(() => !page.w.Editor.forSet('System').isRunning() && page.w.midiController.fifoIsEmpty(), 20000);
    assert.deepEqual(page.plain(h.steps.map((st) => st.kind)), ['patch']);
    control(page, 'system-sys-aux-in-level').change(40);
    page.w.EditorEvents.emit('settingsReplaced');
    assert.deepEqual(page.plain(h.steps.map((st) => st.kind)), ['patch']);
});

// ---- the librarian -------------------------------------------------------------------------

function entry(name, patches) {
    return JSON.stringify({ name, formatRev: '0000', device: 'TK-30', data: [patches] });
}

function namedPatch(page, name) {
    const cell = page.w.LibrarianCell.empty();
    cell.setName(name);
    return page.plain(cell.toJSON());
}

// Livesets and patch names as the storage holds them, for before/after comparisons.
function stored(page) {
    const list = JSON.parse(page.store.get('ID_LIST')).list;
    return list.map((id) => {
        const l = JSON.parse(page.store.get(String(id)));
        return [l.name, l.data[0].map((c) => Buffer.from(c.paramSet['PATCH%PATCH_COM'].slice(0, 16).join(''), 'hex').toString().trim())];
    });
}

function library(options = {}) {
    const page = librarianPage(options);
    const s = page.services;
    s.deleteLiveset(s.livesets()[0]);
    const a = s.createLiveset('LIVE A', ['A1', 'A2', 'A3'].map((n) => page.w.LibrarianFormat.livesetFromFile(
        entry('x', [namedPatch(page, n)])).patches[0]));
    s.createLiveset('LIVE B', [page.w.LibrarianFormat.livesetFromFile(entry('x', [namedPatch(page, 'B1')])).patches[0]]);
    page.w.librarianHistory.reset();
    return { page, s, a, b: s.livesets()[0] };
}

test('each librarian change is taken back and forward, and storage agrees each time', () => {
    const steps = {
        'delete liveset': ({ s, a }) => s.deleteLiveset(a),
        'rename liveset': ({ s, a }) => s.renameLiveset(a, 'RENAMED'),
        'move liveset': ({ s }) => s.moveLiveset(0, 1),
        'move patch inside': ({ s, a }) => s.movePatch(a, 0, a, 2, false),
        'move patch across': ({ s, a, b }) => s.movePatch(a, 1, b, 0, false),
        'copy patch': ({ s, a, b }) => s.movePatch(a, 2, b, 1, true),
        'delete patch': ({ s, a }) => s.deletePatch(a, 1),
        'rename patch': ({ s, a }) => s.renamePatch(a, 0, 'NEW NAME')
    };
    for (const [what, run] of Object.entries(steps)) {
        const lib = library();
        const h = lib.page.w.librarianHistory;
        const before = stored(lib.page);
        const whole = lib.page.store.get(String(lib.a.id));
        assert.equal(run(lib), true, what);
        const after = stored(lib.page);
        assert.notDeepEqual(after, before, what + ' changed something');
        assert.equal(h.undo(), true, what);
        assert.deepEqual(stored(lib.page), before, what + ' undone');
        // What was deleted comes back whole, every byte of every patch.
        assert.equal(lib.page.store.get(String(lib.a.id)), whole, what + ': liveset A as it was');
        assert.equal(h.redo(), true, what);
        assert.deepEqual(stored(lib.page), after, what + ' redone');
        assert.equal(h.undo(), true);
        assert.deepEqual(stored(lib.page), before);
    }
});

// Every stored entry, byte for byte; an emptied entry counts as none (the storage reads it so).
function entries(page) {
    return [...page.store.entries()].filter(([, text]) => text !== '').sort();
}

function imported(page, start) {
    const outcome = { done: false, ok: null };
    start(() => { outcome.done = true; outcome.ok = true; }, () => { outcome.done = true; outcome.ok = false; });
    page.clock.until(() => outcome.done, 60000);
    return outcome.ok;
}

test('marks, new livesets and imports are one step each: undo leaves storage as before, redo as after', () => {
    // [what, step label, run, setup before the history starts, needs the amplifier]
    const steps = [
        ['new liveset', 'new liveset "FRESH"', ({ s }) => s.createLiveset('FRESH', []) !== null],
        ['star', 'star patch "A2"', ({ s, a }) => s.setFavorite(a, 1, true)],
        ['unstar', 'unstar patch "A2"', ({ s, a }) => s.setFavorite(a, 1, false), ({ s, a }) => s.setFavorite(a, 1, true)],
        ['tags', 'tag patch "A1"', ({ s, a }) => s.setTags(a, 0, 'live, clean')],
        ['tags changed and cleared', 'tag patch "A3"', ({ s, a }) => s.setTags(a, 2, ''), ({ s, a }) => s.setTags(a, 2, 'solo')],
        ['liveset file', 'import "SET"', ({ page, s, a }) => {
            page.files.set('/t/SET.lvx', a.toText());
            return s.importLivesetFile('/t/SET.lvx', () => {}) === undefined && s.livesets()[0].name === 'SET';
        }],
        ['.syx file', 'import "ONE"', ({ page, s, a }) => {
            page.files.set('/t/ONE.syx', Buffer.from(page.w.SyxFile.patch(a.patches[0]), 'hex'));
            s.importSyxFile('/t/ONE.syx');
            return s.livesets()[0].name === 'ONE';
        }],
        ['amplifier into a new liveset', 'import "FROM AMP"', ({ page, s }) => imported(page, (ok, err) =>
            s.importInst(new page.w.LibrarianModel('FROM AMP'), [3, 4], 0, 'insert', ok, err)), null, true],
        // A is second in the list: the import brings it to the front, undo puts it back.
        ['amplifier inserted into a liveset', 'import into "LIVE A"', ({ page, s, a }) => imported(page, (ok, err) =>
            s.importInst(a, [5], 1, 'insert', ok, err)), null, true],
        ['amplifier overwriting a liveset', 'import into "LIVE A"', ({ page, s, a }) => imported(page, (ok, err) =>
            s.importInst(a, [6, 7], 0, 'overwrite', ok, err)), null, true]
    ];
    for (const [what, label, run, setup, amp] of steps) {
        const lib = library({ connect: !!amp });
        const h = lib.page.w.librarianHistory;
        if (setup) {
            setup(lib);
            h.reset();
        }
        const before = entries(lib.page);
        assert.equal(run(lib), true, what);
        const after = entries(lib.page);
        assert.notDeepEqual(after, before, what + ' changed something');
        assert.equal(h.steps.length, 1, what + ' is one step');
        assert.equal(h.nextUndo(), label, what);
        assert.equal(h.undo(), true, what);
        assert.deepEqual(entries(lib.page), before, what + ' undone');
        assert.equal(h.redo(), true, what);
        assert.deepEqual(entries(lib.page), after, what + ' redone');
        assert.equal(h.undo(), true);
        assert.deepEqual(entries(lib.page), before);
        // The page's list agrees with the storage after the last undo.
        assert.deepEqual(lib.page.plain(lib.s.livesets().map((l) => l.id)), JSON.parse(lib.page.store.get('ID_LIST')).list, what);
    }
});

test('a mark set to what it was is no step; a liveset made and taken back gives the selection back', () => {
    const lib = library();
    const { s, a, b, page } = lib;
    const h = page.w.librarianHistory;
    assert.equal(s.setFavorite(a, 0, false), true);
    assert.equal(s.setTags(a, 0, ' '), true);
    assert.equal(h.canUndo(), false);
    s.select(a.id);
    const fresh = s.createLiveset('FRESH', []);
    assert.equal(s.selected(), fresh);
    h.undo();
    assert.equal(s.selected(), a);
    assert.equal(s.find(fresh.id), null);
    h.redo();
    assert.equal(s.selected(), fresh);
    assert.deepEqual(page.plain(s.livesets().map((l) => l.name)), ['FRESH', b.name, a.name]);
});

test('steps are undone in order across livesets; one that cannot be done is dropped with a notice', () => {
    const lib = library();
    const { s, a, b, page } = lib;
    const h = page.w.librarianHistory;
    const notices = [];
    h.useNotice((text) => notices.push(text));
    const before = stored(page);
    s.renamePatch(a, 0, 'FIRST');
    s.movePatch(a, 0, b, 0, false);
    s.deleteLiveset(b);
    assert.equal(h.nextUndo(), 'delete liveset "LIVE B"');
    assert.equal(h.undo() && h.undo() && h.undo(), true);
    assert.deepEqual(stored(page), before);

    // A liveset deleted, then the id taken by a new one: it comes back under a free id. The new
    // liveset is a step of its own, taken back first; made outside the history (as if its step
    // had been dropped), it keeps the id.
    s.deleteLiveset(a);
    const taken = s.createLiveset('NEWCOMER', []);
    assert.equal(taken.id, a.id);
    assert.equal(h.nextUndo(), 'new liveset "NEWCOMER"');
    assert.equal(h.undo(), true);
    assert.equal(s.find(taken.id), null);
    h.replaying = true;
    assert.equal(s.createLiveset('NEWCOMER', []).id, a.id);
    h.replaying = false;
    assert.equal(h.nextUndo(), 'delete liveset "LIVE A"');
    assert.equal(h.undo(), true);
    assert.notEqual(a.id, taken.id);
    assert.deepEqual(stored(page).map((l) => l[0]).sort(), ['LIVE A', 'LIVE B', 'NEWCOMER']);
    assert.deepEqual(page.plain(JSON.parse(page.store.get(String(a.id))).data[0].length), 3);

    // A step whose liveset has filled up meanwhile cannot be undone; it goes, the older stay.
    s.renameLiveset(a, 'KEPT');
    s.movePatch(b, 0, a, 0, false);
    while (!b.isFull()) {
        b.patches.push(page.w.LibrarianCell.empty());
    }
    s.saveToStorage2(b);
    assert.equal(h.undo(), false);
    assert.deepEqual(page.view.kinds(), ['libraryFull']);
    assert.deepEqual(notices, ['Could not undo move patch "B1"']);
    assert.equal(h.nextUndo(), 'rename liveset "LIVE A"');
    assert.equal(h.undo(), true);
    assert.equal(a.name, 'LIVE A');
});
