'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage } = require('./lib/librarian');

function entry(name, patches = []) {
    return JSON.stringify({ name, formatRev: '0000', device: 'TK-30', data: [patches] });
}

function names(page) {
    return page.plain(page.services.livesets().map((l) => [l.id, l.name]));
}

test('no ID_LIST: one liveset "LIVESET 1" under id 0', () => {
    const page = librarianPage();
    assert.deepEqual(names(page), [[0, 'LIVESET 1']]);
    assert.equal(page.store.get('ID_LIST'), '{"list":[0]}');
    const stored = JSON.parse(page.store.get('0'));
    assert.deepEqual(stored, { name: 'LIVESET 1', formatRev: '0000', device: 'TK-30', data: [[]] });
    // The entry is written before the list that names it.
    assert.deepEqual(page.storageWrites, ['0', 'ID_LIST']);
});

test('ids 0, 1 and 3 in use: a new liveset gets 2 and goes to the front', () => {
    const page = librarianPage({
        store: { ID_LIST: '{"list":[3,0,1]}', 0: entry('A'), 1: entry('B'), 3: entry('D') }
    });
    assert.deepEqual(names(page), [[3, 'D'], [0, 'A'], [1, 'B']]);
    assert.equal(page.services.createLivesetId(), 2);
    const created = page.services.createLiveset('NEW', []);
    assert.equal(created.id, 2);
    assert.deepEqual(names(page), [[2, 'NEW'], [3, 'D'], [0, 'A'], [1, 'B']]);
    assert.equal(page.store.get('ID_LIST'), '{"list":[2,3,0,1]}');
    assert.equal(JSON.parse(page.store.get('2')).name, 'NEW');
});

test('fifty livesets: LIBRARY FULL and nothing written', () => {
    const store = { ID_LIST: JSON.stringify({ list: [...Array(50).keys()] }) };
    for (let i = 0; i < 50; i++) {
        store[i] = entry('L' + i);
    }
    const page = librarianPage({ store });
    const before = page.snapshot();
    assert.equal(page.services.createLivesetId(), -1);
    assert.equal(page.services.createLiveset('ONE MORE', []), null);
    assert.deepEqual(page.view.kinds(), ['libraryFull']);
    assert.equal(page.view.visible.get('libraryFull').definition.text, 'The liveset is full.');
    assert.equal(page.snapshot(), before);
});

test('deleting the only liveset leaves {"list":[]}; the next start shows none', () => {
    const page = librarianPage();
    page.storageWrites.length = 0;
    assert.equal(page.services.deleteLiveset(page.services.livesets()[0]), true);
    assert.equal(page.store.get('ID_LIST'), '{"list":[]}');
    assert.equal(page.store.get('0'), '');
    // The list goes first: a run cut short in between leaves an entry, never a dangling id.
    assert.deepEqual(page.storageWrites, ['ID_LIST', '0']);
    const next = librarianPage({ store: Object.fromEntries(page.store) });
    assert.deepEqual(names(next), []);
});

test('a stored entry that is not JSON reads as an empty liveset; the others load', () => {
    const page = librarianPage({
        store: { ID_LIST: '{"list":[0,1,2,4]}', 0: entry('A'), 1: '{"name":"B", "data": [[{"memo"', 2: entry('C'), 4: '' }
    });
    assert.deepEqual(names(page), [[0, 'A'], [1, ''], [2, 'C']]);
    assert.equal(page.services.find(1).patches.length, 0);
    // The listed id whose entry is missing is dropped from the list.
    assert.equal(page.store.get('ID_LIST'), '{"list":[0,1,2]}');
    // The broken text stays until the user changes that liveset.
    assert.equal(page.store.get('1'), '{"name":"B", "data": [[{"memo"');
});

test('stored entries are read leniently: usable patches kept, broken blocks from the initial image', () => {
    const page = librarianPage({ load: false });
    const init = page.plain(page.w.Parameter.initialImage('PATCH%AMP'));
    const amp = init.slice();
    amp[0] = '05';
    page.store.set('ID_LIST', '{"list":[0]}');
    page.store.set('0', JSON.stringify({
        name: 'MIXED',
        data: [[
            { memo: { memo: 'kept' }, paramSet: { 'PATCH%AMP': amp } },
            'not a patch',
            { memo: 7, paramSet: { 'PATCH%AMP': [1, 2, 3] } }
        ]]
    }));
    page.services.loadLivesetList();
    const patches = page.services.find(0).patches;
    assert.equal(patches.length, 2);
    assert.deepEqual(page.plain(patches[0].memo), { memo: 'kept', isHarborPatch: false });
    assert.deepEqual(page.plain(patches[0].paramSet['PATCH%AMP']), amp);
    assert.deepEqual(page.plain(patches[1].paramSet['PATCH%AMP']), init);
});

test('entries no list names are taken back instead of being overwritten', () => {
    const cases = [
        // A lost list: the entries come back, no "LIVESET 1" is made over them.
        [{ 0: entry('A'), 2: entry('C') }, [[0, 'A'], [2, 'C']]],
        // A list that is not JSON.
        [{ ID_LIST: 'garbage', 1: entry('B') }, [[1, 'B']]],
        // An entry written just before its id reached the list.
        [{ ID_LIST: '{"list":[1]}', 1: entry('B'), 5: entry('F') }, [[1, 'B'], [5, 'F']]]
    ];
    for (const [store, expected] of cases) {
        const page = librarianPage({ store });
        assert.deepEqual(names(page), expected, JSON.stringify(store));
        assert.deepEqual(JSON.parse(page.store.get('ID_LIST')).list, expected.map((e) => e[0]));
    }
});

test('names are reduced to printable ASCII with plain quotes', () => {
    const page = librarianPage();
    const l = page.services.createLiveset('\u2018Blues\u2019 \u201CLive\u201D\u00e9\u3042\t!' + 'x'.repeat(80), []);
    assert.equal(l.name, '\'Blues\' "Live"!' + 'x'.repeat(64 - 15));
    assert.equal(l.name.length, 64);
    page.services.renameLiveset(l, 'R\u00fcck');
    assert.equal(JSON.parse(page.store.get(String(l.id))).name, 'Rck');
});

test('moving a patch writes its new liveset before its old one; copies leave the source', () => {
    const page = librarianPage();
    const w = page.w;
    const a = page.services.createLiveset('A', []);
    const b = page.services.createLiveset('B', []);
    for (const n of ['ONE', 'TWO', 'THREE']) {
        const cell = w.LibrarianCell.empty();
        cell.setName(n);
        a.patches.push(cell);
    }
    page.services.saveToStorage2(a);
    page.storageWrites.length = 0;
    assert.equal(page.services.movePatch(a, 1, b, 0, false), true);
    assert.deepEqual(page.storageWrites, [String(b.id), String(a.id)]);
    const stored = (l) => JSON.parse(page.store.get(String(l.id))).data[0].map((c) => w.LibrarianFormat.livesetFromStorage(0,
        JSON.stringify({ data: [[c]] })).patches[0].name().trim());
    assert.deepEqual(stored(a), ['ONE', 'THREE']);
    assert.deepEqual(stored(b), ['TWO']);
    // Reorder inside one liveset.
    page.services.movePatch(a, 0, a, 1, false);
    assert.deepEqual(stored(a), ['THREE', 'ONE']);
    // Copy.
    page.services.movePatch(a, 0, b, 1, true);
    assert.deepEqual(stored(a), ['THREE', 'ONE']);
    assert.deepEqual(stored(b), ['TWO', 'THREE']);
    // A full liveset takes no more.
    while (b.patches.length < 30) {
        b.patches.push(w.LibrarianCell.empty());
    }
    page.services.saveToStorage2(b);
    const before = page.snapshot();
    assert.equal(page.services.movePatch(a, 0, b, 0, false), false);
    assert.equal(page.snapshot(), before);
    assert.equal(a.patches.length, 2);
});

test('a write the host could not make shows FILE ERROR and keeps the old state', () => {
    const page = librarianPage();
    const l = page.services.livesets()[0];
    page.fsState.failStorage = true;
    assert.equal(page.services.renameLiveset(l, 'NEW NAME'), false);
    assert.equal(l.name, 'LIVESET 1');
    assert.deepEqual(page.view.kinds(), ['file']);
    assert.equal(page.services.createLiveset('X', []), null);
    assert.deepEqual(page.plain(page.services.livesets().map((x) => x.name)), ["LIVESET 1"]);
});

test('the confirmation flag is read at start and kept when the user asks not to be asked', () => {
    const page = librarianPage({ store: { CONFIRM_FLAG: 'true' } });
    let ran = 0;
    page.services.confirmOverwrite('Overwrite?', () => ran++);
    assert.deepEqual(page.libView.kinds(), ['confirm']);
    page.libView.press('confirm', 'OK', true);
    assert.equal(ran, 1);
    assert.equal(page.store.get('CONFIRM_FLAG'), 'false');
    page.services.confirmOverwrite('Overwrite?', () => ran++);
    assert.equal(ran, 2);
    assert.deepEqual(page.libView.kinds(), []);
    const next = librarianPage({ store: Object.fromEntries(page.store) });
    assert.equal(next.services.confirmFlag(), false);
});
