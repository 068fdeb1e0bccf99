'use strict';
// Writes into the amplifier's patches that are cut short: by the editor's end (a kill), by a lost
// line, by closing the window. The amplifier must never hold more than one patch that is part
// new, part old, and the editor must always say which patches were written, which may be mixed
// and which were not, also at the next start.
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage } = require('./lib/librarian');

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

// The address map is the same on every page: one page tells where the blocks are.
const probe = librarianPage({ load: false });
const BLOCKS = probe.w.LibrarianSetting.UserPatch.blocks;
const block = (bid) => probe.w.Parameter.getblock(bid);
const rowBid = (bid, row) => probe.w._bid(bid, row);

function randomMemory(seed) {
    const rnd = random(seed);
    return (memory) => {
        for (let r = 0; r < 28; r++) {
            for (const bid of BLOCKS) {
                const b = block(rowBid(bid, r));
                for (let i = 0; i < b.size; i++) {
                    memory.set(b.address + i, Math.floor(rnd() * 128));
                }
            }
        }
        const sys = block('SYSTEM%SYS');
        for (let i = 0; i < sys.size; i++) {
            memory.set(sys.address + i, Math.floor(rnd() * 100));
        }
    };
}

function connected(options = {}) {
    return librarianPage({ connect: true, memory: randomMemory(options.seed || 1), ...options });
}

function ampBlock(amp, bid) {
    const b = block(bid);
    return Array.from({ length: b.size }, (_, i) => hex2(amp.memory.get(b.address + i) || 0)).join('');
}

// Row r of the amplifier as {block: hexadecimal text}.
function ampRow(amp, row) {
    return Object.fromEntries(BLOCKS.map((bid) => [bid, ampBlock(amp, rowBid(bid, row))]));
}

function cellRow(cell) {
    return Object.fromEntries(BLOCKS.map((bid) => [bid, cell.paramSet[bid].join('')]));
}

// How many blocks of the row hold `want` (a row as ampRow gives it).
function blocksLike(amp, row, want) {
    const have = ampRow(amp, row);
    return BLOCKS.filter((bid) => have[bid] === want[bid]).length;
}

// The user patch row of a linear address, or -1.
function rowOf(address) {
    for (let r = 0; r < 28; r++) {
        if (BLOCKS.some((bid) => {
            const b = block(rowBid(bid, r));
            return address >= b.address && address < b.address + b.size;
        })) {
            return r;
        }
    }
    return -1;
}

function randomLiveset(page, name, n, seed) {
    const w = page.w;
    const rnd = random(seed);
    const patches = [];
    for (let k = 0; k < n; k++) {
        const cell = w.LibrarianCell.empty();
        for (const bid of BLOCKS) {
            cell.paramSet[bid] = cell.paramSet[bid].map(() => hex2(Math.floor(rnd() * 128)));
        }
        cell.setName('NEW ' + (k + 2));
        patches.push(cell);
    }
    const l = page.services.createLiveset(name, patches);
    page.services.select(l.id);
    return l;
}

// Each message the page sends, as the amplifier gets it: {command, row, address}.
function watchLine(page, each) {
    const amp = page.amp;
    const forward = page.p.bridge.onSend;
    page.p.bridge.onSend = (text) => {
        if (text.startsWith(amp.header())) {
            const address = page.w.nibble(text.substr(18, 8));
            each({ command: text.substr(16, 2), address, row: rowOf(address) });
        }
        forward(text);
    };
}

function stored(page) {
    const text = page.store.get('TRANSFER') || '';
    return text === '' ? null : JSON.parse(text);
}

function dialogText(page, kind) {
    const shown = page.view.visible.get(kind);
    assert.ok(shown, kind + ' is shown (shown: ' + page.view.kinds() + ')');
    return shown.definition.text;
}

function exits(page) {
    return page.p.bridge.calls.filter((c) => c.module === 'app' && c.method === 'exit').length;
}

test('rows are written one by one, each read back before the next, and the record is stored before the first block of each', () => {
    const page = connected({ seed: 3 });
    const l = randomLiveset(page, 'FIVE', 5, 8);
    const seen = []; // per data set of a user patch: [row, the stored record then]
    const order = [];
    watchLine(page, (m) => {
        if (m.row < 1) {
            return;
        }
        order.push(m.command + ':' + m.row);
        if (m.command === '12') {
            seen.push([m.row, stored(page)]);
        }
    });
    let done = false;
    page.services.exportInst(() => { done = true; });
    page.clock.until(() => done);
    assert.deepEqual(page.view.kinds(), []);
    // Reads of the five rows first; then per row its 17 data sets and its 17 read-backs.
    const writes = order.slice(order.indexOf('12:1'));
    const expected = [];
    for (let r = 1; r <= 5; r++) {
        expected.push(...Array(17).fill('12:' + r), ...Array(17).fill('11:' + r));
    }
    assert.deepEqual(writes.slice(0, expected.length), expected);
    for (const [row, record] of seen) {
        assert.ok(record, 'a record is stored when row ' + row + ' is written');
        assert.equal(record.title, 'EXPORT');
        assert.deepEqual(record.items, [1, 2, 3, 4, 5]);
        assert.equal(record.current, row, 'the row being written is the one named');
        assert.deepEqual(record.done, [1, 2, 3, 4, 5].filter((r) => r < row), 'the rows before it read back whole');
        assert.equal(record.state, 'running');
    }
    assert.equal(page.store.get('TRANSFER'), '', 'a write that ended well leaves no record');
    for (let k = 0; k < 5; k++) {
        assert.deepEqual(ampRow(page.amp, k + 1), cellRow(l.patches[k]));
    }
});

// The editor killed at a point of an export or a restore: a new page on the same storage and
// amplifier. cut(page) is true at the moment of the kill.
const cuts = [
    ['export: the first block of the first row', 'export', (p, n) => n.writes >= 1],
    ['export: row 5 half sent', 'export', (p, n) => n.rowWrites(5) >= 9],
    // (Row 9 is read 17 times before the writes begin.)
    ['export: row 9 sent whole, its read-back running', 'export', (p, n) => n.rowWrites(9) >= 17 && n.rowReads(9) >= 17 + 4],
    ['export: row 12 read back, row 13 not begun', 'export', (p) => (stored(p) || { done: [] }).done.includes(12)],
    ['export: still reading the target rows', 'export', (p, n) => n.reads >= 30 && n.writes === 0],
    ['restore: the system settings sent', 'restore', (p, n) => n.system >= 1],
    ['restore: user patch 04 half sent', 'restore', (p, n) => n.rowWrites(3) >= 8]
];

for (const [name, kind, cut] of cuts) {
    test('killed during a write (' + name + '): the next start names what was written, what may be mixed and what was not', () => {
        const page = connected({ seed: 11 });
        const w = page.w;
        const original = Array.from({ length: 28 }, (_, r) => ampRow(page.amp, r));
        const originalSystem = ampBlock(page.amp, 'SYSTEM%SYS');
        const counts = { writes: 0, reads: 0, system: 0, rows: new Map() };
        counts.rowWrites = (r) => (counts.rows.get('12:' + r) || 0);
        counts.rowReads = (r) => (counts.rows.get('11:' + r) || 0);
        watchLine(page, (m) => {
            const key = m.command + ':' + m.row;
            counts.rows.set(key, (counts.rows.get(key) || 0) + 1);
            if (m.command === '12' && m.row >= 0) {
                counts.writes++;
            } else if (m.command === '12' && m.address === block('SYSTEM%SYS').address) {
                counts.system++;
            } else if (m.command === '11' && m.row >= 0) {
                counts.reads++;
            }
        });
        let target; // row -> what the write puts there
        let targetSystem = null;
        if (kind === 'export') {
            const l = randomLiveset(page, 'ALL', 27, 5);
            target = new Map(l.patches.map((c, k) => [k + 1, cellRow(c)]));
            page.services.exportInst();
        } else {
            const rows = Array.from({ length: 28 }, (_, r) => ampRow(page.amp, (r + 7) % 28));
            targetSystem = Array.from({ length: 45 }, (_, i) => hex2((i * 3) % 100)).join('');
            page.files.set('/tmp/b.alb', JSON.stringify({
                formatRev: '0000', device: 'TK-30', system: { 'SYSTEM%SYS': targetSystem.match(/../g) },
                userPatch: rows.map((row) => Object.fromEntries(Object.entries(row).map(([bid, hex]) => [bid, hex.match(/../g)])))
            }));
            target = new Map(rows.map((row, r) => [r, row]));
            w.allBackupController.restoreFromFile();
            page.answer('/tmp/b.alb');
            page.libView.press('confirm', 'OK', false);
        }
        page.clock.until(() => cut(page, counts), 200000, 1);
        // Killed: nothing more runs on this page. The amplifier keeps what reached it.
        const memory = new Map(page.amp.memory);
        const next = librarianPage({ connect: true, store: Object.fromEntries(page.store), memory: (m) => memory.forEach((v, k) => m.set(k, v)) });
        const record = stored(page);
        if (counts.writes === 0 && counts.system === 0) {
            assert.equal(record, null, 'nothing written: nothing to tell');
            assert.deepEqual(next.view.kinds(), []);
            return;
        }
        assert.deepEqual(next.view.kinds(), ['interrupted']);
        const text = dialogText(next, 'interrupted').split('<br>');
        const title = kind === 'export' ? 'EXPORT' : 'RESTORE';
        assert.equal(text[0], title + ' into the TK-30 was cut short: the editor ended while it ran.');
        // What the record says is what the amplifier holds.
        const report = next.w.TransferJournal.report();
        assert.equal(report.fromLastRun, true);
        assert.ok(report.mixed.length <= 1, 'one patch at most may be mixed');
        for (const item of report.written) {
            if (item === 'system') {
                assert.equal(ampBlock(next.amp, 'SYSTEM%SYS'), targetSystem);
            } else {
                assert.deepEqual(ampRow(next.amp, item), target.get(item), 'user patch ' + (item + 1) + ' is written');
            }
        }
        for (const item of report.notWritten) {
            if (item === 'system') {
                assert.equal(ampBlock(next.amp, 'SYSTEM%SYS'), originalSystem);
            } else {
                assert.deepEqual(ampRow(next.amp, item), original[item], 'user patch ' + (item + 1) + ' is as it was');
            }
        }
        // Every other row the write touched is named; the mixed one is the one it was in.
        const named = new Set([...report.written, ...report.mixed, ...report.notWritten]);
        for (let r = 0; r < 28; r++) {
            const changed = blocksLike(next.amp, r, original[r]) < 17;
            if (changed) {
                assert.ok(named.has(r), 'user patch ' + (r + 1) + ' changed and is named');
                assert.ok(!report.notWritten.includes(r), 'user patch ' + (r + 1) + ' changed: not "not written"');
            }
        }
        if (report.mixed.length) {
            const m = report.mixed[0];
            assert.equal(text[2].indexOf('May be mixed (part new, part old): ' + (m === 'system' ? 'the system settings' : 'user patch ' +
                String(m + 1).padStart(2, '0')) + '.'), 0, text[2]);
        }
        // OK: seen, forgotten; the next connect says nothing more.
        next.view.press('interrupted', 'OK');
        assert.equal(next.store.get('TRANSFER'), '');
        next.p.post('midi', 'error');
        next.view.press('disconnected', 'OK');
        next.clock.until(() => next.w.midiConnectionController.isConnected());
        next.clock.advance(100);
        assert.deepEqual(next.view.kinds(), []);
    });
}

// The amplifier stops taking anything in while row 4 is half sent (the cable pulled).
function deafAtRow4(page) {
    const l = randomLiveset(page, 'TEN', 10, 21);
    const original = Array.from({ length: 28 }, (_, r) => ampRow(page.amp, r));
    let row4 = 0;
    watchLine(page, (m) => {
        // After the 9th data set: it takes that one, and nothing from the 10th on.
        if (m.command === '12' && m.row === 4 && ++row4 === 10) {
            page.amp.deaf = true;
        }
    });
    page.services.exportInst();
    return { l, original };
}

const LISTS = 'Written and checked: user patches 02\u201304.<br>' +
    'May be mixed (part new, part old): user patch 05, 17 of its 17 blocks sent. Write it again to be sure of it.<br>' +
    'Not written, as before: user patches 06\u201311.';

for (const cancelFirst of [true, false]) {
    test('a line lost in the middle of an export: COMMUNICATION ERROR' + (cancelFirst ? ', its CANCEL' : '') +
        ' and DISCONNECTED name the lists, and the next connect says them again', () => {
        const page = connected({ seed: 4 });
        const { l, original } = deafAtRow4(page);
        page.clock.until(() => page.view.kinds().length > 0, 60000);
        assert.deepEqual(page.view.kinds(), ['communication']);
        assert.equal(dialogText(page, 'communication'),
            'No answer from the TK-30 while reading back user patch 05 PATCH_COM. Try again.<br>' + LISTS);
        if (cancelFirst) {
            page.view.press('communication', 'CANCEL');
            assert.deepEqual(page.view.kinds(), ['interrupted']);
            assert.equal(dialogText(page, 'interrupted'), 'EXPORT was interrupted.<br>' + LISTS);
        }
        // The link watch gives the silent amplifier up.
        page.clock.until(() => page.view.kinds().includes('disconnected'), 60000);
        assert.deepEqual(page.view.kinds(), ['disconnected']);
        assert.equal(dialogText(page, 'disconnected'),
            'Check the pairing device and connecting device again.<br><br>EXPORT was interrupted.<br>' + LISTS);
        // What the amplifier holds is what was said.
        for (let r = 1; r <= 3; r++) {
            assert.deepEqual(ampRow(page.amp, r), cellRow(l.patches[r - 1]), 'user patch ' + (r + 1));
        }
        assert.equal(blocksLike(page.amp, 4, cellRow(l.patches[3])), 9, 'user patch 05: 9 blocks new');
        assert.equal(blocksLike(page.amp, 4, original[4]), 8, 'user patch 05: 8 blocks old');
        for (let r = 5; r <= 10; r++) {
            assert.deepEqual(ampRow(page.amp, r), original[r], 'user patch ' + (r + 1));
        }
        // Dismissed (offline), then connected again: the report is said once more until OK.
        page.view.press('disconnected', 'CANCEL');
        page.clock.advance(10);
        assert.equal(JSON.parse(page.store.get('TRANSFER')).current, 4);
        page.amp.deaf = false;
        page.w.midiConnectionController.connectDevice(page.w.midiConnectionController.inputs()[0]);
        page.clock.until(() => page.w.midiConnectionController.isConnected(), 60000);
        page.clock.advance(10);
        assert.deepEqual(page.view.kinds(), ['interrupted']);
        assert.equal(dialogText(page, 'interrupted'), 'EXPORT was interrupted.<br>' + LISTS);
        page.view.press('interrupted', 'OK');
        assert.equal(page.store.get('TRANSFER'), '');
    });
}

test('RETRY after a lost line goes on from the patch that may be mixed', () => {
    const page = connected({ seed: 6 });
    const { l } = deafAtRow4(page);
    page.clock.until(() => page.view.kinds().length > 0, 60000);
    page.amp.deaf = false;
    const shown = page.libView.percents.length;
    const marks = [];
    watchLine(page, (m) => { if (m.command === '12' && m.row > 0) marks.push(m.row); });
    page.view.press('communication', 'RETRY');
    page.clock.until(() => !page.w.LibrarianTransfer.busy(), 60000);
    assert.deepEqual(page.view.kinds(), []);
    assert.deepEqual([...new Set(marks)], [4, 5, 6, 7, 8, 9, 10], 'rows 1-3 are not written again');
    for (let r = 1; r <= 10; r++) {
        assert.deepEqual(ampRow(page.amp, r), cellRow(l.patches[r - 1]), 'user patch ' + (r + 1));
    }
    assert.equal(page.store.get('TRANSFER'), '');
    // The bar goes on from the three patches written: 50 % + 3/10 of the writing half.
    const after = page.libView.percents.slice(shown);
    assert.equal(after[0], 65);
    assert.ok(after.every((p, i) => i === 0 || p >= after[i - 1]), 'and only grows');
});

test('the progress counts patches written and checked, and says which one', () => {
    const page = connected({ seed: 8 });
    randomLiveset(page, 'EIGHT', 8, 2);
    const w = page.w;
    const seen = [];
    const forward = page.libView.progress;
    page.libView.progress = (percent) => {
        forward(percent);
        const record = w.TransferJournal.report();
        seen.push({ percent, done: record ? record.written.length : null, step: page.libView.steps.at(-1) });
    };
    let done = false;
    page.services.exportInst(() => { done = true; });
    page.clock.until(() => done);
    const writing = seen.filter((s) => s.done !== null);
    assert.ok(writing.length > 8 * 30);
    for (const s of writing) {
        // 50-100 % is the eight patches, each written and read back.
        // (The bar's whole percentages round a little each way.)
        const patches = (s.percent - 50) * 8 / 50;
        assert.ok(patches >= s.done - 0.2 && patches <= s.done + 1, JSON.stringify(s));
    }
    const steps = new Set(page.libView.steps);
    assert.ok(steps.has('Reading user patch 02 (1 of 8)'));
    assert.ok(steps.has('Writing user patch 05 (4 of 8)'));
    assert.ok(steps.has('Checking user patch 09 (8 of 8)'));
    assert.ok(steps.has('Reading the patch names'));
    assert.equal(page.libView.percents.at(-1), 100);
});

// The host's close button: "app", "command", "exit".
function closeWindow(page) {
    page.p.post('app', 'command', 'exit');
}

test('closing the window while nothing is written quits at once; during an export it asks first', () => {
    const page = connected({ seed: 2 });
    closeWindow(page);
    page.clock.advance(600);
    assert.equal(exits(page), 1, 'no question while idle');
    assert.deepEqual(page.view.kinds(), []);

    // CANCEL keeps the editor and the export running.
    const l = randomLiveset(page, 'SIX', 6, 9);
    let done = false;
    page.services.exportInst(() => { done = true; });
    page.clock.until(() => page.amp.dataSets.some((d) => rowOf(d.address) === 2));
    closeWindow(page);
    assert.deepEqual(page.view.kinds(), ['quitBusy']);
    assert.match(dialogText(page, 'quitBusy'), /^EXPORT is under way \(Writing user patch 03 \(2 of 6\)\)\. Quitting now could leave/);
    page.clock.advance(3000);
    assert.equal(exits(page), 1);
    page.view.press('quitBusy', 'CANCEL');
    page.clock.until(() => done);
    page.clock.advance(1000);
    assert.equal(exits(page), 1, 'CANCEL: the editor stays');
    for (let r = 1; r <= 6; r++) {
        assert.deepEqual(ampRow(page.amp, r), cellRow(l.patches[r - 1]));
    }

    // QUIT WHEN DONE: the whole export, then the quit.
    done = false;
    page.services.exportInst(() => { done = true; });
    page.clock.until(() => page.amp.dataSets.length > 17 * 8);
    closeWindow(page);
    page.view.press('quitBusy', 'QUIT WHEN DONE');
    page.clock.until(() => done);
    assert.equal(exits(page), 1, 'not before the end');
    page.clock.advance(600);
    assert.equal(exits(page), 2);
    assert.equal(page.store.get('TRANSFER'), '');
});

test('STOP AND QUIT ends the export once the patch being written is checked, then quits: no patch is mixed', () => {
    for (const at of [1, 40, 17 * 2 * 3 + 5]) {
        const page = connected({ seed: 13 });
        const original = Array.from({ length: 28 }, (_, r) => ampRow(page.amp, r));
        const l = randomLiveset(page, 'ALL', 27, 4);
        let failed = false;
        page.services.exportInst(() => {}, () => { failed = true; });
        const sets = page.amp.dataSets.length;
        page.clock.until(() => page.amp.dataSets.length >= sets + at, 200000);
        closeWindow(page);
        page.view.press('quitBusy', 'STOP AND QUIT');
        const pressed = page.clock.now;
        page.clock.until(() => exits(page) === 1, 20000);
        assert.ok(page.clock.now - pressed < 5000, 'stopped within a patch: ' + (page.clock.now - pressed) + ' ms');
        assert.equal(failed, true);
        // Every row holds all of the new patch or all of the old one, and the new ones come first.
        const states = [];
        for (let r = 1; r <= 27; r++) {
            const isNew = blocksLike(page.amp, r, cellRow(l.patches[r - 1])) === 17;
            const isOld = blocksLike(page.amp, r, original[r]) === 17;
            assert.ok(isNew || isOld, 'user patch ' + (r + 1) + ' is mixed');
            states.push(isNew ? 'new' : 'old');
        }
        const firstOld = states.indexOf('old');
        assert.ok(firstOld > 0 && states.slice(firstOld).every((s) => s === 'old'), states.join(' '));
        // The report of the stop is kept for the next start, naming nothing as mixed.
        const record = stored(page);
        assert.equal(record.state, 'stopped');
        assert.equal(record.current, null);
        assert.deepEqual(record.done, Array.from({ length: firstOld }, (_, k) => k + 1));
    }
});

test('closing during the export\'s first reads stops at once; while its COMMUNICATION ERROR is open it quits at once', () => {
    const page = connected({ seed: 7 });
    randomLiveset(page, 'FOUR', 4, 3);
    const sets = page.amp.dataSets.length;
    page.services.exportInst();
    page.clock.advance(100);
    assert.equal(page.amp.dataSets.length, sets);
    closeWindow(page);
    page.view.press('quitBusy', 'STOP AND QUIT');
    page.clock.advance(600);
    assert.equal(exits(page), 1);
    assert.equal(page.amp.dataSets.filter((d) => rowOf(d.address) > 0).length, 0);
    assert.equal(stored(page), null, 'nothing written, nothing to tell');

    const second = connected({ seed: 7 });
    deafAtRow4(second);
    second.clock.until(() => second.view.kinds().length > 0, 60000);
    assert.deepEqual(second.view.kinds(), ['communication']);
    closeWindow(second);
    assert.ok(!second.view.kinds().includes('quitBusy'));
    second.clock.advance(600);
    assert.equal(exits(second), 1);
    assert.equal(stored(second).current, 4, 'the patch that may be mixed is told at the next start');
});

test('closing during a WRITE asks, and QUIT WHEN DONE quits after it', () => {
    const page = connected({ seed: 1 });
    const w = page.w;
    // An amplifier that stores the temporary patch on PATCH_WRITE and answers it and the select.
    const amp = page.amp;
    const takes = amp.onMessage.bind(amp);
    page.p.bridge.onSend = (t) => {
        takes(t);
        const at = t.substr(16, 10);
        const value = t.substring(26, t.length - 4);
        if (at === '127F000104') {
            const nn = parseInt(value.substr(2, 2), 16);
            for (const bid of w.EditorSetting.TempPatch.blocks) {
                const from = block(bid);
                const to = block(rowBid(bid, nn));
                for (let i = 0; i < from.size; i++) {
                    amp.memory.set(to.address + i, amp.memory.get(from.address + i) || 0);
                }
            }
            amp.notify('7F000104', value);
        } else if (at === '127F000100') {
            amp.notify('00000000', value.substr(2, 2));
        }
    };
    let written = false;
    w.deviceCommand.writePatch(5, 'QUIT TEST', () => { written = true; });
    page.clock.advance(5);
    closeWindow(page);
    assert.deepEqual(page.view.kinds(), ['quitBusy']);
    assert.match(dialogText(page, 'quitBusy'), /^WRITE is storing the temporary patch/);
    page.view.press('quitBusy', 'QUIT WHEN DONE');
    page.clock.until(() => written, 20000);
    assert.equal(exits(page), 0);
    page.clock.advance(600);
    assert.equal(exits(page), 1);
});
