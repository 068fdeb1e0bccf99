'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage } = require('./lib/librarian');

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
        paramSet[bid] = Array.from({ length: size }, () => hex2(Math.floor(rnd() * 128)));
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
    assert.equal(page.view.visible.get('unsupportedData').definition.text, 'The file is not supported on TK-30.');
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

test('a file of 40 patches loads its first 30; the name comes from the file name', () => {
    const page = librarianPage();
    const rnd = random(7);
    const patches = Array.from({ length: 40 }, () => randomCell(page, rnd));
    importFrom(page, '/home/u/My Set 2.lvx', livesetText('INSIDE', patches));
    const l = page.services.livesets()[0];
    assert.equal(l.name, 'My Set 2');
    assert.equal(l.patches.length, 30);
    const stored = JSON.parse(page.store.get(String(l.id)));
    assert.deepEqual(stored.data[0], patches.slice(0, 30));
    assert.equal(page.store.get('ID_LIST'), JSON.stringify({ list: [l.id, 0] }));
});

test('a file name that is not printable ASCII leaves the name inside the file', () => {
    const page = librarianPage();
    importFrom(page, '/home/u/\u30bb\u30c3\u30c8.lvx', livesetText('\u2018Set\u2019', []));
    assert.equal(page.services.livesets()[0].name, '\'Set\'');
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

test('a file that cannot be read or written shows FILE ERROR', () => {
    const page = librarianPage();
    const before = page.snapshot();
    page.services.importFile();
    page.answer('/nowhere/missing.lvx');
    assert.deepEqual(page.view.kinds(), ['file']);
    assert.equal(page.snapshot(), before);
    page.view.press('file', 'OK');
    page.fsState.failWrites = true;
    let failed = false;
    page.services.exportFile(page.services.livesets()[0], null, () => { failed = true; });
    page.answer('/ro/x.lvx');
    assert.equal(failed, true);
    assert.deepEqual(page.view.kinds(), ['file']);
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
        const name = Array.from({ length: 1 + Math.floor(rnd() * 64) }, () => String.fromCharCode(32 + Math.floor(rnd() * 95))).join('');
        const original = page.services.createLiveset(name, []);
        const patches = Array.from({ length: count }, () => randomCell(page, rnd));
        original.patches = page.w.LibrarianFormat.livesetFromStorage(original.id, livesetText(name, patches)).patches;
        page.services.saveToStorage2(original);
        page.services.exportFile(original);
        page.answer('/tmp/out.lvx');
        const text = page.files.get('/tmp/out.lvx');
        assert.equal(text, page.store.get(String(original.id)), 'the file and the stored entry are the same text');
        // Back in under the name inside the file (a file name that is not ASCII).
        page.files.set('/tmp/\u00e9.lvx', text);
        page.services.importFile();
        page.answer('/tmp/\u00e9.lvx');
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
