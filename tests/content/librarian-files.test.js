'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage } = require('./lib/librarian');
const { randomBlock } = require('./lib/random');

// A small deterministic generator, so a failing case can be replayed from its seed.
function random(seed) {
    let s = seed >>> 0;
    return () => {
        s = (s * 1664525 + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

function hex2(n) {
    return n.toString(16).toUpperCase().padStart(2, '0');
}

function randomCell(page, rnd) {
    const w = page.w;
    const paramSet = {};
    for (const bid of w.LibrarianSetting.UserPatch.blocks) {
        const size = w.Parameter.getblock(bid).size;
        paramSet[bid] = randomBlock(bid, size, rnd);
    }
    const memo = rnd() < 0.2 ? '' : { memo: 'm' + Math.floor(rnd() * 1000), isHarborPatch: rnd() < 0.5 };
    return { memo, paramSet };
}

function livesetText(name, patches, device = 'TK-30') {
    return JSON.stringify({ name, formatRev: '0000', device, data: [patches] });
}

function importFrom(page, path, text) {
    page.files.set(path, text);
    page.services.importFile();
    page.answer(path);
}

test('a liveset file of another device is refused as unsupported data, nothing changes', () => {
    const page = librarianPage();
    const before = page.snapshot();
    importFrom(page, '/home/u/other.lvx', livesetText('OTHER', [], 'TK-50'));
    assert.deepEqual(page.view.kinds(), ['unsupportedData']);
    // Which file, why, and that nothing changed.
    assert.equal(page.view.visible.get('unsupportedData').definition.text,
        '"other.lvx" cannot be opened: It is a file of the TK-50, not of the TK-30. Nothing was changed.');
    assert.equal(page.snapshot(), before);
    assert.equal(page.services.livesets().length, 1);
});

test('the open dialog asks for lvx; a cancelled dialog does nothing', () => {
    const page = librarianPage();
    const before = page.snapshot();
    page.services.importFile();
    assert.deepEqual(page.plain(page.dialogs[0]), { kind: 'open', args: ['["lvx"]', 'Open a liveset file'] });
    page.answer('');
    assert.equal(page.snapshot(), before);
    assert.deepEqual(page.view.kinds(), []);
});

test('a file of 40 patches opens as two livesets, 30 and 10, in one undo step; the name comes from the file name', () => {
    const page = librarianPage();
    const rnd = random(7);
    const patches = Array.from({ length: 40 }, () => randomCell(page, rnd));
    importFrom(page, '/home/u/My Set 2.lvx', livesetText('INSIDE', patches));
    const [first, second] = page.services.livesets();
    assert.deepEqual([first.name, first.patches.length, second.name, second.patches.length], ['My Set 2', 30, 'My Set 2 (2)', 10]);
    assert.equal(page.services.selected(), first);
    assert.deepEqual(JSON.parse(page.store.get(String(first.id))).data[0], patches.slice(0, 30));
    assert.deepEqual(JSON.parse(page.store.get(String(second.id))).data[0], patches.slice(30));
    assert.equal(page.store.get('ID_LIST'), JSON.stringify({ list: [first.id, second.id, 0] }));
    assert.deepEqual(page.view.kinds(), ['importChanged']);
    assert.equal(page.view.visible.get('importChanged').definition.text, '"My Set 2.lvx" has 40 patches, and a liveset holds 30. ' +
        'Patches 1\u201330 are in "My Set 2", 31\u201340 are in "My Set 2 (2)". Nothing was left out.');
    // One step takes the whole import back.
    assert.equal(page.w.librarianHistory.undo(), true);
    assert.deepEqual(page.plain(page.services.livesets().map((l) => l.name)), ['LIVESET 1']);
    assert.equal(page.w.librarianHistory.redo(), true);
    assert.deepEqual(page.plain(page.services.livesets().map((l) => l.name)), ['My Set 2', 'My Set 2 (2)', 'LIVESET 1']);
});

test('with room for one liveset only, a file of 35 patches keeps its first 30 and names the five left out', () => {
    const store = { ID_LIST: JSON.stringify({ list: [...Array(49).keys()] }) };
    for (let i = 0; i < 49; i++) {
        store[i] = livesetText('L' + i, []);
    }
    const page = librarianPage({ store });
    const patches = Array.from({ length: 35 }, (_, i) => {
        const cell = page.w.LibrarianCell.empty();
        cell.setName('TONE ' + (i + 1));
        return page.plain(cell.toJSON());
    });
    let info = null;
    page.files.set('/home/u/Big.lvx', livesetText('Big', patches));
    page.services.importLivesetFile('/home/u/Big.lvx', (l, i) => { info = i; });
    const l = page.services.livesets()[0];
    assert.deepEqual([l.name, l.patches.length, page.services.livesets().length], ['Big', 30, 50]);
    assert.equal(info.left.length, 5);
    assert.equal(page.view.visible.get('importChanged').definition.text, '"Big.lvx" has 35 patches, and a liveset holds 30. ' +
        'The librarian has room for no more livesets (50 at most), so patches 31\u201335 were left out: ' +
        '31 "TONE 31", 32 "TONE 32", 33 "TONE 33", 34 "TONE 34", 35 "TONE 35". Delete a liveset and open the file again to get them.');
});

test('a file name in any script names the liveset; one with nothing a name can hold leaves the name inside', () => {
    const page = librarianPage();
    importFrom(page, '/home/u/\u30bb\u30c3\u30c8 \u{1F3B8}.lvx', livesetText('\u2018Set\u2019', []));
    assert.equal(page.services.livesets()[0].name, '\u30bb\u30c3\u30c8 \u{1F3B8}');
    importFrom(page, '/home/u/\u0001.lvx', livesetText('\u2018Set\u2019 \u00dcn\u00efc\u00f8d\u00e9', []));
    assert.equal(page.services.livesets()[0].name, '\u2018Set\u2019 \u00dcn\u00efc\u00f8d\u00e9');
    assert.deepEqual(page.view.kinds(), [], 'nothing to tell');
});

test('patch names of a file that the amplifier cannot show are folded as typed ones, and the user is told which', () => {
    const page = librarianPage();
    const named = (hex) => {
        const cell = page.plain(page.w.LibrarianCell.empty().toJSON());
        cell.paramSet['PATCH%PATCH_COM'] = hex.match(/../g);
        return cell;
    };
    importFrom(page, '/home/u/odd.lvx', livesetText('ODD', [
        named('4C454144' + '00'.repeat(12)), // LEAD, then NUL bytes
        named('434C457F414E' + '20'.repeat(10)), // CLEAN with a DEL inside
        named('41424344' + '20'.repeat(12))
    ]));
    const l = page.services.livesets()[0];
    assert.deepEqual(page.plain(l.patches.map((c) => c.name())), ['LEAD            ', 'CLEAN           ', 'ABCD            ']);
    assert.equal(page.view.visible.get('importChanged').definition.text,
        'Patch names were changed to what the TK-30 can show: 1 "LEAD????????????" became "LEAD", 2 "CLE?AN" became "CLEAN".');
});

test('a hand-made file with short and missing blocks is completed from the initial image', () => {
    const page = librarianPage();
    const init = (bid) => page.plain(page.w.Parameter.initialImage(bid));
    const amp = init('PATCH%AMP');
    importFrom(page, '/tmp/hand.lvx', livesetText('HAND', [
        { memo: { memo: 'x', isHarborPatch: true }, paramSet: { 'PATCH%AMP': ['7f', '01'], 'PATCH%NS': ['01', '02', '03', '04', '05'] } },
        {}
    ]));
    const [first, second] = page.services.livesets()[0].patches;
    const expectedAmp = amp.slice();
    expectedAmp[0] = '7F';
    expectedAmp[1] = '01';
    assert.deepEqual(page.plain(first.paramSet['PATCH%AMP']), expectedAmp);
    // Longer than its block: cut.
    assert.deepEqual(page.plain(first.paramSet['PATCH%NS']), ['01', '02', '03']);
    for (const bid of page.w.LibrarianSetting.UserPatch.blocks) {
        if (bid !== 'PATCH%AMP' && bid !== 'PATCH%NS') {
            assert.deepEqual(page.plain(first.paramSet[bid]), init(bid), bid);
        }
        assert.deepEqual(page.plain(second.paramSet[bid]), init(bid), bid);
    }
    assert.equal(second.name(), 'INIT MEMORY     ');
    assert.deepEqual(page.plain(second.memo), { memo: '', isHarborPatch: false });
});

test('broken files are refused as unsupported data and change nothing', () => {
    const page = librarianPage();
    const good = JSON.parse(livesetText('GOOD', [{ memo: '', paramSet: {} }]));
    const variant = (f) => {
        const v = JSON.parse(JSON.stringify(good));
        f(v);
        return JSON.stringify(v);
    };
    const garbage = Buffer.alloc(10 * 1024 * 1024);
    const rnd = random(3);
    for (let i = 0; i < garbage.length; i++) {
        garbage[i] = 32 + Math.floor(rnd() * 95);
    }
    const cases = {
        truncated: JSON.stringify(good).slice(0, -7),
        empty: '',
        array: '[1,2,3]',
        'no name': variant((v) => delete v.name),
        'no formatRev': variant((v) => delete v.formatRev),
        'no data': variant((v) => delete v.data),
        'name a number': variant((v) => { v.name = 5; }),
        'data an object': variant((v) => { v.data = {}; }),
        'patches an object': variant((v) => { v.data = [{}]; }),
        'patch a string': variant((v) => { v.data[0][0] = 'x'; }),
        'paramSet an array': variant((v) => { v.data[0][0].paramSet = []; }),
        'block a string': variant((v) => { v.data[0][0].paramSet['PATCH%AMP'] = '00'; }),
        'byte a number': variant((v) => { v.data[0][0].paramSet['PATCH%AMP'] = [0, 1]; }),
        'byte not hex': variant((v) => { v.data[0][0].paramSet['PATCH%AMP'] = ['0G']; }),
        'byte above 7F': variant((v) => { v.data[0][0].paramSet['PATCH%AMP'] = ['F7']; }),
        'memo a number': variant((v) => { v.data[0][0].memo = 3; }),
        '10 MB of garbage': garbage.toString('latin1')
    };
    const before = page.snapshot();
    for (const [label, text] of Object.entries(cases)) {
        importFrom(page, '/tmp/bad.lvx', text);
        assert.deepEqual(page.view.kinds(), ['unsupportedData'], label);
        assert.equal(page.snapshot(), before, label);
        page.view.press('unsupportedData', 'OK');
    }
    assert.equal(page.services.livesets().length, 1);
});

test('a file that cannot be read or written shows FILE ERROR with the file and the reason', () => {
    const page = librarianPage();
    const before = page.snapshot();
    page.services.importFile();
    page.answer('/nowhere/missing.lvx');
    assert.deepEqual(page.view.kinds(), ['file']);
    assert.equal(page.view.visible.get('file').definition.text,
        '"/nowhere/missing.lvx" could not be read: No such file or directory. Nothing was changed.');
    assert.equal(page.snapshot(), before);
    page.view.press('file', 'OK');
    page.fsState.failWrites = true;
    let failed = false;
    page.services.exportFile(page.services.livesets()[0], null, () => { failed = true; });
    page.answer('/ro/x.lvx');
    assert.equal(failed, true);
    assert.deepEqual(page.view.kinds(), ['file']);
    assert.equal(page.view.visible.get('file').definition.text, '"/ro/x.lvx" could not be written: Permission denied. Nothing was changed.');
});

test('export suggests the name with the replaced characters and the lvx extension', () => {
    const page = librarianPage();
    const l = page.services.createLiveset('a\\b|c/d:e?f*g.h"i<j>k', []);
    page.services.exportFile(l);
    assert.deepEqual(page.plain(page.dialogs[0]), { kind: 'save', args: ['a_b_c_d_e_f_g_h_i_j_k', 'lvx', 'Save the liveset "' + l.name + '" as a file'] });
});

test('round trip: liveset -> file -> liveset is equal (random livesets)', () => {
    for (let seed = 1; seed <= 25; seed++) {
        const page = librarianPage();
        const rnd = random(seed);
        const count = Math.floor(rnd() * 31);
        // Liveset names are kept whole, whatever their script.
        const pool = Array.from('abcXYZ 09!"#\u00c4\u00e9\u00df\u2013\u65e5\u672c\u{1F3B8}\u0416');
        const name = Array.from({ length: 1 + Math.floor(rnd() * 64) }, () => pool[Math.floor(rnd() * pool.length)]).join('');
        const original = page.services.createLiveset(name, []);
        const patches = Array.from({ length: count }, () => randomCell(page, rnd));
        original.patches = page.w.LibrarianFormat.livesetFromStorage(original.id, livesetText(name, patches)).patches;
        page.services.saveToStorage2(original);
        page.services.exportFile(original);
        page.answer('/tmp/out.lvx');
        const text = page.files.get('/tmp/out.lvx');
        assert.equal(text, page.store.get(String(original.id)), 'the file and the stored entry are the same text');
        // Back in under the name inside the file (the file's own name holds nothing a name can).
        page.files.set('/tmp/\u0007.lvx', text);
        page.services.importFile();
        page.answer('/tmp/\u0007.lvx');
        const back = page.services.livesets()[0];
        assert.notEqual(back.id, original.id);
        assert.deepEqual(page.plain(back.toJSON()), page.plain(original.toJSON()), 'seed ' + seed);
        assert.deepEqual(JSON.parse(text).data[0], patches, 'seed ' + seed);
    }
});

test('round trip of the backup form: image -> file -> blocks is equal (random images)', () => {
    const page = librarianPage();
    const w = page.w;
    for (let seed = 1; seed <= 10; seed++) {
        const rnd = random(seed * 31);
        const bids = w.AllData.bids();
        for (const bid of bids) {
            const size = w.Parameter.getblock(bid).size;
            w.Parameter.setdata(bid, Array.from({ length: size }, () => hex2(Math.floor(rnd() * 128))));
        }
        const text = w.AllDataModel.toText();
        const json = JSON.parse(text);
        assert.deepEqual(Object.keys(json).sort(), ['device', 'formatRev', 'system', 'userPatch']);
        assert.equal(json.userPatch.length, 28);
        assert.deepEqual(Object.keys(json.userPatch[5]), page.plain(w.LibrarianSetting.UserPatch.blocks));
        const back = w.LibrarianFormat.backupFromFile(text);
        assert.deepEqual(page.plain(back.system), page.plain(w.Parameter.getblock('SYSTEM%SYS').data));
        for (let r = 0; r < 28; r++) {
            for (const bid of w.LibrarianSetting.UserPatch.blocks) {
                assert.deepEqual(page.plain(back.userPatch[r][bid]), page.plain(w.Parameter.getblock(w._bid(bid, r)).data));
            }
        }
    }
});

test('backup files: checks and completions', () => {
    const page = librarianPage();
    const w = page.w;
    const parse = (v) => w.LibrarianFormat.backupFromFile(JSON.stringify(v));
    const refused = (v) => assert.throws(() => parse(v), (e) => e instanceof w.LibrarianFormat.UnsupportedData, JSON.stringify(v).slice(0, 80));
    const base = { formatRev: '0000', device: 'TK-30', system: {}, userPatch: [] };
    refused({ ...base, device: 'TK-50' });
    refused({ device: 'TK-30', system: {}, userPatch: [] });
    refused({ ...base, system: [] });
    refused({ ...base, userPatch: {} });
    refused({ ...base, userPatch: ['x'] });
    refused({ ...base, system: { 'SYSTEM%SYS': 'abc' } });
    refused({ ...base, userPatch: [{ 'PATCH%AMP': [1] }] });
    assert.throws(() => w.LibrarianFormat.backupFromFile('{"formatRev":'), w.LibrarianFormat.UnsupportedData);
    // No system block: none to write. Missing patches: null. A missing block: the initial image.
    const data = parse({ ...base, userPatch: [null, { 'PATCH%AMP': ['01'] }] });
    assert.equal(data.system, null);
    assert.equal(data.userPatch.length, 28);
    assert.equal(data.userPatch[0], null);
    assert.equal(data.userPatch[27], null);
    const amp = page.plain(w.Parameter.initialImage('PATCH%AMP'));
    amp[0] = '01';
    assert.deepEqual(page.plain(data.userPatch[1]['PATCH%AMP']), amp);
    assert.deepEqual(page.plain(data.userPatch[1]['PATCH%EQ']), page.plain(w.Parameter.initialImage('PATCH%EQ')));
    const sys = parse({ ...base, system: { 'SYSTEM%SYS': ['01', '02'] } }).system;
    assert.equal(sys.length, 45);
    assert.deepEqual(page.plain(sys.slice(0, 2)), ['01', '02']);
});

test('with 50 livesets a file import stops at LIBRARY FULL before any dialog', () => {
    const store = { ID_LIST: JSON.stringify({ list: [...Array(50).keys()] }) };
    for (let i = 0; i < 50; i++) {
        store[i] = livesetText('L' + i, []);
    }
    const page = librarianPage({ store });
    page.services.importFile();
    assert.deepEqual(page.view.kinds(), ['libraryFull']);
    assert.equal(page.dialogs.length, 0);
});
