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
    assert.equal(page.view.visible.get('libraryFull').definition.text, 'The librarian already has 50 livesets, the most it keeps. ' +
        'Delete a liveset (after moving the patches you want to keep into another one) to make room.');
    assert.equal(page.snapshot(), before);
});

test('a liveset of 30 patches: LIBRARY FULL names that liveset and the limit of 30', () => {
    const page = librarianPage();
    const w = page.w;
    const full = page.services.createLiveset('Full \u2013 30', Array.from({ length: 30 }, () => w.LibrarianCell.empty()));
    const other = page.services.createLiveset('Other', [w.LibrarianCell.empty()]);
    const before = page.snapshot();
    assert.equal(page.services.movePatch(other, 0, full, 0, false), false);
    assert.equal(page.view.visible.get('libraryFull').definition.text, 'The liveset "Full \u2013 30" already has 30 patches, the most ' +
        'a liveset holds. Delete or move a patch out of it first, or choose another liveset.');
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

test('a stored entry that is not JSON is listed as unreadable and its file is never written or deleted', () => {
    const broken = '{"name":"Gig \u{1F3B8}", "data": [[{"memo"';
    const page = librarianPage({
        store: { ID_LIST: '{"list":[0,1,2,4]}', 0: entry('A', [{ memo: '', paramSet: {} }]), 1: broken, 2: entry('C'), 4: '', 3: '[1, 2]' }
    });
    // The name is made out where it still can be; the others load; the orphan that is JSON
    // but no liveset is taken back unreadable too.
    assert.deepEqual(names(page), [[0, 'A'], [1, 'Gig \u{1F3B8}'], [2, 'C'], [3, '']]);
    const l = page.services.find(1);
    assert.match(l.unreadable, /^its text is not JSON/);
    assert.equal(page.services.find(3).unreadable, 'its text is JSON but not a liveset');
    assert.deepEqual(page.plain(page.services.unreadable().map((x) => x.id)), [1, 3]);
    assert.equal(page.store.get('ID_LIST'), '{"list":[0,1,2,3]}');
    // Nothing the user does writes over the entry or deletes it; each attempt says why.
    const a = page.services.find(0);
    page.storageWrites.length = 0;
    const tries = [
        () => page.services.renameLiveset(l, 'NEW'),
        () => page.services.deleteLiveset(l),
        () => page.services.movePatch(a, 0, l, 0, false),
        () => page.services.saveToStorage2(l)
    ];
    for (const attempt of tries) {
        assert.equal(attempt(), false);
        assert.deepEqual(page.view.kinds(), ['file']);
        assert.match(page.view.visible.get('file').definition.text, /^The liveset "Gig \u{1F3B8}" could not be read: its text is not JSON/u);
        assert.match(page.view.visible.get('file').definition.text, /Its file, "pref\/1" in the editor's data folder, is kept exactly as it is/);
        page.view.press('file', 'OK');
    }
    assert.deepEqual(page.storageWrites, []);
    assert.equal(page.store.get('1'), broken);
    assert.equal(a.patches.length, 1, 'the patch stayed where it was');
    assert.equal(page.services.livesets().indexOf(l), 1);
    // Its id stays taken, so no new liveset is stored over it.
    assert.equal(page.services.createLiveset('NEW', []).id, 4);
    assert.equal(page.store.get('1'), broken);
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

test('liveset names are kept whole in any script, less control characters, at most 64 characters', () => {
    const page = librarianPage();
    const typed = 'Gig \u{1F3B8} \u00dcn\u00efc\u00f8d\u00e9 \u2013 \u65e5\u672c';
    const l = page.services.createLiveset(typed, []);
    assert.equal(l.name, typed);
    assert.equal(JSON.parse(page.store.get(String(l.id))).name, typed);
    const next = librarianPage({ store: Object.fromEntries(page.store) });
    assert.equal(next.services.find(l.id).name, typed, 'read back whole');
    page.services.renameLiveset(l, '\u2018Blues\u2019\t\n\u0000 \u201CLive\u201D\ud800' + '\u{1F3B8}'.repeat(80));
    assert.equal(l.name, '\u2018Blues\u2019 \u201CLive\u201D' + '\u{1F3B8}'.repeat(64 - 14));
    assert.equal(Array.from(l.name).length, 64);
    // Composed and decomposed letters are one name.
    page.services.renameLiveset(l, 'Ru\u0308ck');
    assert.equal(JSON.parse(page.store.get(String(l.id))).name, 'R\u00fcck');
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

test('RENAME folds a patch name exactly as the EDITOR\'s name field does, and says what it became', () => {
    const page = librarianPage({ extra: ['js/utilities/ItemFormat.js', 'js/item/ItemControl.js', 'js/item/TextControl.js'] });
    const w = page.w;
    const l = page.services.createLiveset('L', [w.LibrarianCell.empty()]);
    const cases = [
        // typed, stored, what the user is told
        ['\u00c9LAN \u00e9', 'ELAN e', '"\u00c9LAN \u00e9" is stored as "ELAN e": the TK-30 shows plain letters, digits and signs only.'],
        ['Gr\u00f6\u00dfe \u2018x\u2019', 'Grosse \'x\'', '"Gr\u00f6\u00dfe \u2018x\u2019" is stored as "Grosse \'x\'": the TK-30 shows plain letters, digits and signs only.'],
        ['\u{1F3B8} riff', ' riff', '"\u{1F3B8} riff" is stored as " riff": the TK-30 shows plain letters, digits and signs only.'],
        ['Crunch Lead 2024 B', 'Crunch Lead 2024', '"Crunch Lead 2024 B" is stored as "Crunch Lead 2024": a patch name has at most 16 characters.'],
        ['Clean', 'Clean', '']
    ];
    for (const [typed, stored, note] of cases) {
        assert.equal(page.services.renamePatch(l, 0, typed), true);
        const name = l.patches[0].name().replace(/\s+$/, '');
        assert.equal(name, stored, typed);
        assert.equal(name, w.TextControl.printable(typed).substr(0, 16).replace(/\s+$/, ''), 'one folding: ' + typed);
        assert.equal(w.LibrarianText.patchNameNote(typed, name), note);
        assert.equal(JSON.parse(page.store.get(String(l.id))).data[0][0].paramSet['PATCH%PATCH_COM'].join(''),
            Buffer.from(stored.padEnd(16)).toString('hex').toUpperCase());
    }
});
