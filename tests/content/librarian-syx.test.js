'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage } = require('./lib/librarian');
const { FakeAmp, dt1Frame, sevenBit, linear, MODEL } = require('./lib/fakeAmp');
const { checksumOk } = require('./lib/harness');
const { random, testSeed, randomPatch, hex2 } = require('./lib/random');

// The file's messages, split here on F0 ... F7 without the content's reader.
function messagesOf(buffer) {
    const out = [];
    let start = 0;
    for (let i = 0; i < buffer.length; i++) {
        if (buffer[i] === 0xF7) {
            assert.equal(buffer[start], 0xF0, 'messages from F0 to F7 only');
            out.push(buffer.subarray(start, i + 1).toString('hex').toUpperCase());
            start = i + 1;
        }
    }
    assert.equal(start, buffer.length, 'nothing after the last F7');
    return out;
}

// Every message a DT1 of this model with a right checksum over address, data and checksum.
function assertDataSets(messages) {
    for (const m of messages) {
        assert.equal(m.substr(0, 16), 'F07D10' + MODEL, m);
        assert.equal(m.substr(16, 2), '12', m);
        assert.ok(checksumOk(m, 9, m.length / 2 - 2), 'checksum of ' + m);
    }
}

// What an amplifier holds after taking in the file's messages.
function played(page, messages) {
    const amp = new FakeAmp(page.p, {});
    messages.forEach((m) => amp.onMessage(m));
    return amp;
}

function ampBlock(page, amp, bid) {
    const block = page.w.Parameter.getblock(bid);
    return Array.from({ length: block.size }, (_, i) => hex2(amp.memory.get(block.address + i) || 0));
}

function saveAs(page, path, what) {
    let result = null;
    page.services.exportSyx(what, (p, info) => { result = { path: p, info }; });
    page.answer(path);
    return result;
}

function importFrom(page, path, bytes) {
    page.files.set(path, bytes);
    let created = null;
    page.services.importSyxFile(path, (l) => { created = l; });
    return created;
}

test('a liveset as .syx writes each patch into the user patch EXPORT ALL would, and reads back the same', () => {
    const seed = testSeed('liveset');
    const rnd = random(seed);
    const page = librarianPage();
    const w = page.w;
    const patches = Array.from({ length: 30 }, () => randomPatch(w, rnd));
    const source = page.services.createLiveset('RANDOM', patches.map((p) => w.LibrarianFormat.livesetFromFile(
        JSON.stringify({ name: 'x', formatRev: '0000', device: 'TK-30', data: [[p]] })).patches[0]));
    const saved = saveAs(page, '/home/u/random.syx', { kind: 'liveset', liveset: source });
    assert.deepEqual(page.plain(page.dialogs[0].args.slice(0, 2)), ['RANDOM', 'syx']);
    assert.deepEqual(page.plain(saved.info), { count: 27, left: 3 });

    const messages = messagesOf(page.files.get('/home/u/random.syx'));
    assertDataSets(messages);
    const amp = played(page, messages);
    // Patch i of the liveset in user patch i + 2 (row i + 1), nothing in row 0 nor beyond.
    for (let i = 0; i < 27; i++) {
        for (const bid of w.LibrarianSetting.UserPatch.blocks) {
            assert.deepEqual(ampBlock(page, amp, w._bid(bid, i + 1)), patches[i].paramSet[bid], `patch ${i} ${bid} (seed ${seed})`);
        }
    }
    const written = new Set(messages.map((m) => w.AddressMap.locate(linear(m.substr(18, 8))).bid.split('%')[0]));
    assert.deepEqual([...written].sort(), Array.from({ length: 27 }, (_, i) => `PATCH(${i + 2})`).sort());

    const back = importFrom(page, '/home/u/random.syx', page.files.get('/home/u/random.syx'));
    assert.equal(back.name, 'random');
    assert.equal(back.patches.length, 27);
    back.patches.forEach((cell, i) => assert.deepEqual(page.plain(cell.paramSet), patches[i].paramSet, `patch ${i} (seed ${seed})`));
    assert.equal(page.services.livesets()[0], back);
});

test('a patch and the temporary patch as .syx are the data sets TRY would send, and read back whole', () => {
    const seed = testSeed('patch');
    const rnd = random(seed);
    const page = librarianPage();
    const w = page.w;
    for (let round = 0; round < 5; round++) {
        const patch = randomPatch(w, rnd);
        const cell = w.LibrarianFormat.livesetFromFile(JSON.stringify({ name: 'x', formatRev: '0000', device: 'TK-30', data: [[patch]] })).patches[0];
        saveAs(page, '/tmp/one.syx', { kind: 'patch', cell });
        const messages = messagesOf(page.files.get('/tmp/one.syx'));
        assertDataSets(messages);
        const tasks = w.ReadWriteLogic.writeTasks(w.LibrarianSetting.UserPatch.blocks, (bid) => cell.paramSet[bid]);
        assert.deepEqual(messages, Array.from(tasks, (t) => dt1Frame('10', sevenBit(t.address), t.data)));
        const read = w.SyxFile.read(page.files.get('/tmp/one.syx').toString('hex'));
        assert.equal(read.length, 1);
        assert.equal(read[0].userPatch, null);
        assert.deepEqual(page.plain(read[0].cell.paramSet), patch.paramSet, `round ${round} (seed ${seed})`);
    }

    // The temporary patch: all 18 blocks, DRIVE too; the librarian keeps the other 17.
    const image = {};
    for (const bid of w.EditorSetting.TempPatch.blocks) {
        const size = w.Parameter.getblock(bid).size;
        image[bid] = Array.from({ length: size }, () => hex2(Math.floor(rnd() * 128)));
        w.Parameter.setdata(bid, image[bid]);
    }
    w.Parameter.setdata('PATCH%PATCH_COM', Array.from('My Tone / 2', (c) => hex2(c.charCodeAt(0))).concat(Array(5).fill('20')));
    image['PATCH%PATCH_COM'] = page.plain(w.Parameter.getblock('PATCH%PATCH_COM').data);
    saveAs(page, '/tmp/temp.syx', { kind: 'temporary' });
    assert.equal(page.dialogs[page.dialogs.length - 1].args[0], 'My Tone _ 2');
    const messages = messagesOf(page.files.get('/tmp/temp.syx'));
    assertDataSets(messages);
    const amp = played(page, messages);
    for (const bid of w.EditorSetting.TempPatch.blocks) {
        assert.deepEqual(ampBlock(page, amp, bid), image[bid], bid);
    }
    const back = importFrom(page, '/tmp/My Tone.syx', page.files.get('/tmp/temp.syx'));
    assert.equal(back.patches.length, 1);
    for (const bid of w.LibrarianSetting.UserPatch.blocks) {
        assert.deepEqual(page.plain(back.patches[0].paramSet[bid]), image[bid], bid);
    }
});

test('a file of data sets from elsewhere: any device id, partial blocks, any order, one patch per target', () => {
    const page = librarianPage();
    const w = page.w;
    const at = (bid, offset) => sevenBit(w.Parameter.getblock(bid).address + offset);
    const file = Buffer.from([
        dt1Frame('11', at('PATCH(5)%AMP', 3), '7F0102'),
        dt1Frame('7F', at('PATCH%PATCH_COM', 0), Buffer.from('TEMP ONE        ').toString('hex').toUpperCase()),
        dt1Frame('11', at('PATCH(5)%DRIVE', 0), '0101'),
        dt1Frame('11', at('PATCH(5)%PATCH_COM', 0), Buffer.from('FIVE').toString('hex').toUpperCase()),
        dt1Frame('00', at('PATCH(5)%AMP', 0), '05')
    ].join(''), 'hex');
    const l = importFrom(page, '/tmp/foreign.syx', file);
    assert.deepEqual(Array.from(l.patches, (c) => c.name()), ['FIVE MEMORY     ', 'TEMP ONE        ']);
    const amp = page.plain(l.patches[0].paramSet['PATCH%AMP']);
    const init = page.plain(w.Parameter.initialImage('PATCH%AMP'));
    assert.deepEqual(amp, ['05'].concat(init.slice(1, 3), ['7F', '01', '02'], init.slice(6)));
    assert.deepEqual(page.plain(l.patches[1].paramSet['PATCH%AMP']), init);
});

test('files that are not data sets of patches for this model are refused with the reason, and nothing changes', () => {
    const page = librarianPage();
    const w = page.w;
    const at = (bid, offset = 0) => sevenBit(w.Parameter.getblock(bid).address + offset);
    const good = dt1Frame('10', at('PATCH%AMP'), '0102');
    const bad = (s, i, v) => s.substr(0, i * 2) + v + s.substr(i * 2 + 2);
    const cases = [
        ['empty', '', /is empty/],
        ['a text file', Buffer.from('{"name":"x"}').toString('hex'), /not a system-exclusive file/],
        ['a data request', 'F07D10' + MODEL + '11' + at('PATCH%AMP') + '0000000A' + '00F7', /message 1 is not a data set/],
        ['an identity reply', 'F07E100602' + '7D1E020000' + '04000100000000F7', /message 1 is not for the TK-30/],
        ['another model', 'F07D10' + '000000021F' + good.substr(16), /message 1 is not for the TK-30/],
        ['another maker', bad(good, 1, '41'), /message 1 is not for the TK-30/],
        ['a wrong checksum', good + bad(good, good.length / 2 - 2, '00'), /message 2 has a wrong checksum/],
        ['cut short', good + good.slice(0, -2), /message 2 is cut short/],
        ['a byte between messages', good + '00' + good, /bytes outside a message after message 1/],
        ['the system settings', dt1Frame('10', at('SYSTEM%SYS'), '05'), /message 1 writes address 20000000, which is not a patch/],
        ['a command', dt1Frame('10', '7F000104', '0001'), /message 1 writes address 7F000104/],
        ['past the end of a block', dt1Frame('10', at('PATCH%NS', 2), '000000'), /message 1 runs past the end of a block/],
        ['no data', dt1Frame('10', at('PATCH%AMP'), ''), /message 1 carries no data/],
        ['too large', good.repeat(Math.ceil((1024 * 1024 + 1) / (good.length / 2))), /too large/]
    ];
    const before = page.snapshot();
    for (const [label, hex, reason] of cases) {
        const created = importFrom(page, '/tmp/bad.syx', Buffer.from(hex, 'hex'));
        assert.equal(created, null, label);
        assert.deepEqual(page.view.kinds(), ['unsupportedData'], label);
        const text = page.view.visible.get('unsupportedData').definition.text;
        assert.match(text, reason, label);
        assert.match(text, /^"bad.syx" cannot be imported: .* Nothing was changed\.$/, label);
        page.view.press('unsupportedData', 'OK');
        assert.equal(page.snapshot(), before, label);
    }
    // A file that cannot be read at all: FILE ERROR.
    page.services.importSyxFile('/tmp/missing.syx');
    assert.deepEqual(page.view.kinds(), ['file']);
    assert.equal(page.snapshot(), before);
});
