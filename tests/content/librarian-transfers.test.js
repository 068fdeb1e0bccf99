'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage } = require('./lib/librarian');
const { sevenBit } = require('./lib/fakeAmp');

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

// Fills every user patch of the amplifier with random 7-bit bytes.
function randomMemory(page, seed) {
    const rnd = random(seed);
    return (memory) => {
        for (let r = 0; r < 28; r++) {
            for (const bid of page.w.LibrarianSetting.UserPatch.blocks) {
                const block = page.w.Parameter.getblock(page.w._bid(bid, r));
                for (let i = 0; i < block.size; i++) {
                    memory.set(block.address + i, Math.floor(rnd() * 128));
                }
            }
        }
    };
}

function connected(options = {}) {
    // The address map is the same on every page: a first page tells where the blocks are.
    const probe = librarianPage({ load: false });
    return librarianPage({ connect: true, memory: randomMemory(probe, options.seed || 1), ...options });
}

function ampBlock(page, bid) {
    const block = page.w.Parameter.getblock(bid);
    return Array.from({ length: block.size }, (_, i) => hex2(page.amp.memory.get(block.address + i) || 0));
}

function ampRow(page, row) {
    const out = {};
    for (const bid of page.w.LibrarianSetting.UserPatch.blocks) {
        out[bid] = ampBlock(page, page.w._bid(bid, row));
    }
    return out;
}

// The linear ranges of a row's 17 blocks.
function rowRanges(page, row) {
    return page.w.LibrarianSetting.UserPatch.blocks.map((bid) => {
        const b = page.w.Parameter.getblock(page.w._bid(bid, row));
        return [b.address, b.address + b.size];
    });
}

function rowOf(page, address) {
    for (let r = 0; r < 28; r++) {
        if (rowRanges(page, r).some(([a, b]) => address >= a && address < b)) {
            return r;
        }
    }
    return -1;
}

function messagesFrom(page, start) {
    return page.amp.received.slice(start).filter((t) => t.startsWith('F07D10000000021E')).map((t) => ({
        command: t.substr(16, 2),
        address: t.substr(18, 8),
        linear: page.w.nibble(t.substr(18, 8))
    }));
}

function run(page, start) {
    const outcome = { done: false, ok: null };
    start(() => { outcome.done = true; outcome.ok = true; }, () => { outcome.done = true; outcome.ok = false; });
    return outcome;
}

test('import from the amplifier: user patches 1 ... 27 into a new liveset at the front', () => {
    const page = connected();
    const w = page.w;
    const mark = page.amp.received.length;
    const outcome = run(page, (ok, err) => page.services.importInst(new w.LibrarianModel('FROM AMP'), page.services.allRows(), 0, 'insert', ok, err));
    assert.deepEqual(page.libView.kinds(), ['progress']);
    assert.equal(page.libView.visible.get('progress').title, 'IMPORT');
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, true);
    assert.deepEqual(page.libView.kinds(), []);
    const requests = messagesFrom(page, mark).filter((m) => m.command === '11' && m.address !== '00000000');
    // One request per block, rows 1 ... 27, row 0 never.
    assert.equal(requests.length, 27 * 17);
    const rows = new Set(requests.map((m) => rowOf(page, m.linear)));
    assert.deepEqual([...rows].sort((a, b) => a - b), Array.from({ length: 27 }, (_, i) => i + 1));
    const percents = page.libView.percents;
    assert.ok(percents.every((p, i) => i === 0 || p >= percents[i - 1]));
    const l = page.services.livesets()[0];
    assert.equal(l.name, 'FROM AMP');
    assert.equal(l.patches.length, 27);
    const stored = JSON.parse(page.store.get(String(l.id)));
    for (let k = 0; k < 27; k++) {
        assert.deepEqual(stored.data[0][k].paramSet, ampRow(page, k + 1), 'patch ' + k);
        assert.deepEqual(stored.data[0][k].memo, { memo: '', isHarborPatch: false });
    }
    assert.deepEqual(JSON.parse(page.store.get('ID_LIST')).list, [l.id, 0]);
});

test('a patch dragged from the amplifier into a liveset is read and inserted there', () => {
    const page = connected({ seed: 5 });
    const l = page.services.livesets()[0];
    l.patches.push(page.w.LibrarianCell.empty(), page.w.LibrarianCell.empty());
    page.services.saveToStorage2(l);
    const outcome = run(page, (ok, err) => page.services.importInst(l, [9], 1, 'insert', ok, err));
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, true);
    const stored = JSON.parse(page.store.get(String(l.id))).data[0];
    assert.equal(stored.length, 3);
    assert.deepEqual(stored[1].paramSet, ampRow(page, 9));
    // Overwrite from a start position.
    const again = run(page, (ok, err) => page.services.importInst(l, [3, 4], 2, 'overwrite', ok, err));
    page.clock.until(() => again.done);
    const after = JSON.parse(page.store.get(String(l.id))).data[0];
    assert.equal(after.length, 4);
    assert.deepEqual(after[1].paramSet, ampRow(page, 9));
    assert.deepEqual(after[2].paramSet, ampRow(page, 3));
    assert.deepEqual(after[3].paramSet, ampRow(page, 4));
});

test('a cancelled import leaves the stored livesets as they were', () => {
    const page = connected();
    const before = page.snapshot();
    const outcome = run(page, (ok, err) => page.services.importInst(new page.w.LibrarianModel('X'), page.services.allRows(), 0, 'insert', ok, err));
    page.clock.advance(3000);
    assert.equal(outcome.done, false);
    page.libView.press('progress', 'CANCEL');
    assert.equal(outcome.done, true);
    assert.equal(outcome.ok, false);
    page.clock.advance(3000);
    assert.equal(page.snapshot(), before);
    assert.equal(page.services.livesets().length, 1);
    assert.equal(page.w.librarianServices.engine().isRunning(), false);
});

test('an export cancelled half way ends after the patch being written and says what the amplifier holds', () => {
    const page = connected({ seed: 12 });
    const l = randomLiveset(page, 'SIX', 6, 17);
    const before = [5, 6].map((r) => ampRow(page, r));
    const outcome = run(page, (ok, err) => page.services.exportInst(ok, err));
    // Past the read of the rows and into the writes: cancel while row 4 is being sent. Rows go
    // one by one, each read back before the next: rows 1 to 3 are written and checked.
    const writesOf = (row) => messagesFrom(page, 0).filter((m) => m.command === '12' && rowOf(page, m.linear) === row).length;
    page.clock.until(() => writesOf(4) > 3, 60000);
    page.libView.press('progress', 'CANCEL');
    // The bar stays while the patch is finished and checked.
    assert.deepEqual(page.libView.kinds(), ['progress']);
    assert.match(page.libView.steps.at(-1), /^Stopping after user patch 05 \(4 of 6\)$/);
    page.clock.until(() => outcome.done, 20000);
    assert.equal(outcome.ok, false);
    assert.deepEqual(page.view.kinds(), ['interrupted']);
    assert.equal(page.view.visible.get('interrupted').definition.text,
        'EXPORT was stopped.<br>Written and checked: user patches 02\u201305.<br>Not written, as before: user patches 06\u201307.');
    for (let k = 0; k < 4; k++) {
        assert.deepEqual(ampRow(page, k + 1), page.plain(l.patches[k].paramSet), 'user patch ' + (k + 2) + ' is new');
    }
    assert.deepEqual([5, 6].map((r) => ampRow(page, r)), before, 'user patches 06 and 07 are as they were');
    // And the librarian's list of the amplifier's patches shows them so.
    assert.deepEqual([5, 6].map((r) => page.plain(page.w.instLiveset.cell(r).paramSet)), before);
    assert.equal(writesOf(5), 0);
    assert.equal(l.patches.length, 6, 'the liveset is as it was');
    // Kept until seen: OK forgets it.
    assert.equal(JSON.parse(page.store.get('TRANSFER')).state, 'stopped');
    page.view.press('interrupted', 'OK');
    assert.equal(page.store.get('TRANSFER'), '');
});

test('an import that times out: COMMUNICATION ERROR, RETRY reads the same rows again', () => {
    const page = connected();
    const w = page.w;
    const before = page.snapshot();
    const dropped = sevenBit(w.Parameter.getblock('PATCH(11)%REVERB').address);
    page.amp.drop.set(dropped, 3);
    const outcome = run(page, (ok, err) => page.services.importInst(new w.LibrarianModel('T'), [8, 9, 10, 11], 0, 'insert', ok, err));
    page.clock.until(() => page.view.kinds().length > 0, 60000);
    assert.deepEqual(page.view.kinds(), ['communication']);
    assert.equal(page.view.visible.get('communication').definition.text,
        'No answer from the TK-30 while reading user patch 11 REVERB. Try again.');
    assert.deepEqual(page.libView.kinds(), []);
    assert.equal(page.snapshot(), before);
    const mark = page.amp.received.length;
    page.view.press('communication', 'RETRY');
    assert.deepEqual(page.libView.kinds(), ['progress']);
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, true);
    const rows = new Set(messagesFrom(page, mark).filter((m) => m.command === '11').map((m) => rowOf(page, m.linear)));
    assert.deepEqual([...rows].sort((a, b) => a - b), [8, 9, 10, 11]);
    assert.equal(page.services.livesets()[0].patches.length, 4);
    // CANCEL instead leaves everything as it was.
    const second = page.snapshot();
    page.amp.drop.set(dropped, 3);
    const failed = run(page, (ok, err) => page.services.importInst(new w.LibrarianModel('U'), [10], 0, 'insert', ok, err));
    page.clock.until(() => page.view.kinds().length > 0, 60000);
    page.view.press('communication', 'CANCEL');
    assert.equal(failed.ok, false);
    assert.equal(page.snapshot(), second);
});

test('exporting a liveset of 3 patches writes user patches 1, 2 and 3 and nothing else', () => {
    const page = connected({ seed: 9 });
    const w = page.w;
    const rnd = random(99);
    const l = page.services.createLiveset('THREE', []);
    for (let k = 0; k < 3; k++) {
        const cell = w.LibrarianCell.empty();
        for (const bid of w.LibrarianSetting.UserPatch.blocks) {
            cell.paramSet[bid] = cell.paramSet[bid].map(() => hex2(Math.floor(rnd() * 128)));
        }
        l.patches.push(cell);
    }
    page.services.saveToStorage2(l);
    const memoryBefore = new Map(page.amp.memory);
    const mark = page.amp.received.length;
    const outcome = run(page, (ok, err) => page.services.exportInst(ok, err));
    assert.equal(page.libView.visible.get('progress').title, 'EXPORT');
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, true);
    const messages = messagesFrom(page, mark);
    const writes = messages.filter((m) => m.command === '12');
    assert.equal(writes.length, 3 * 17);
    assert.deepEqual([...new Set(writes.map((m) => rowOf(page, m.linear)))], [1, 2, 3]);
    // The target rows are read before they are written; the names are read after.
    const firstWrite = messages.indexOf(writes[0]);
    const readsBefore = messages.slice(0, firstWrite).filter((m) => m.command === '11');
    assert.deepEqual([...new Set(readsBefore.map((m) => rowOf(page, m.linear)))], [1, 2, 3]);
    const lastWrite = messages.indexOf(writes[writes.length - 1]);
    const namesAfter = messages.slice(lastWrite).filter((m) => m.command === '11' && m.address.endsWith('0000'));
    assert.ok(namesAfter.length >= 28);
    for (let k = 0; k < 3; k++) {
        assert.deepEqual(ampRow(page, k + 1), page.plain(l.patches[k].paramSet));
    }
    for (const [address, value] of page.amp.memory) {
        const r = rowOf(page, address);
        if (r < 1 || r > 3) {
            assert.equal(value, memoryBefore.get(address), 'address ' + address + ' (row ' + r + ')');
        }
    }
    // The amplifier's list follows.
    assert.equal(w.instLiveset.patchName(2), l.patches[1].name());
});

// A liveset of n patches of random bytes, stored.
function randomLiveset(page, name, n, seed) {
    const w = page.w;
    const rnd = random(seed);
    const l = page.services.createLiveset(name, []);
    for (let k = 0; k < n; k++) {
        const cell = w.LibrarianCell.empty();
        for (const bid of w.LibrarianSetting.UserPatch.blocks) {
            cell.paramSet[bid] = cell.paramSet[bid].map(() => hex2(Math.floor(rnd() * 128)));
        }
        l.patches.push(cell);
    }
    page.services.saveToStorage2(l);
    return l;
}

test('patch changes on the amplifier during an export re-read the temporary patch; every block still arrives once', () => {
    const page = connected({ seed: 5 });
    const w = page.w;
    const l = randomLiveset(page, 'ALL', 27, 31);
    const first = page.amp.requests.length;
    const outcome = run(page, (ok, err) => page.services.exportInst(ok, err));
    // Well into the writes, two patch changes 0.7 s apart: the second cancels the re-read the
    // first one started.
    page.clock.until(() => page.amp.dataSets.length > 100);
    const mark = page.amp.received.length;
    page.amp.notify('00000000', '05');
    page.clock.advance(700);
    // The second one comes while a data set of the export waits in the queue.
    const engine = w.librarianServices.engine();
    page.clock.until(() => w.midiController.queue.some((m) => m.owner === engine.run), 5000, 1);
    page.p.post('midi', 'message', 'F07D10000000021E12' + '00000000' + '06' + '7AF7', '0');
    page.clock.until(() => outcome.done, 200000);
    assert.equal(outcome.ok, true);
    assert.deepEqual(page.view.kinds(), []);
    const tempReads = messagesFrom(page, mark).filter((m) => m.command === '11' && m.linear === w.Parameter.getblock('PATCH%PATCH_COM').address);
    assert.ok(tempReads.length >= 2, 'both patch changes started a re-read');
    for (let k = 0; k < 27; k++) {
        assert.deepEqual(ampRow(page, k + 1), page.plain(l.patches[k].paramSet), 'user patch ' + (k + 1));
        for (const bid of w.LibrarianSetting.UserPatch.blocks) {
            const address = w.Parameter.getblock(w._bid(bid, k + 1)).address;
            // Read, sent once, read back once: nothing was lost and had to be sent again.
            assert.equal(page.amp.dataSets.filter((d) => d.address === address).length, 1, w._bid(bid, k + 1));
            // (The names are read once more at the end.)
            const reads = page.amp.requests.slice(first).filter((r) => r.address === address).length;
            assert.equal(reads, bid === 'PATCH%PATCH_COM' ? 3 : 2, w._bid(bid, k + 1));
        }
    }
});

test('a block the amplifier does not keep: WRITE ERROR names the patch and block; RETRY writes again', () => {
    const page = connected({ seed: 6 });
    const w = page.w;
    const l = randomLiveset(page, 'TWO', 2, 41);
    const comp = w.Parameter.getblock('PATCH(2)%COMP').address;
    page.amp.lose.set(sevenBit(comp), 3);
    const outcome = run(page, (ok, err) => page.services.exportInst(ok, err));
    page.clock.until(() => page.view.kinds().length > 0, 60000);
    assert.deepEqual(page.view.kinds(), ['writeCheck']);
    assert.equal(page.view.visible.get('writeCheck').definition.title, 'WRITE ERROR');
    assert.equal(page.view.visible.get('writeCheck').definition.text,
        'The TK-30 did not keep what was written to user patch 02 COMP. Try again.<br>Written and checked: none.<br>' +
        'May be mixed (part new, part old): user patch 02, 17 of its 17 blocks sent. Write it again to be sure of it.<br>' +
        'Not written, as before: user patch 03.');
    assert.equal(outcome.done, false, 'no success reported');
    page.view.press('writeCheck', 'RETRY');
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, true);
    assert.deepEqual(ampRow(page, 2), page.plain(l.patches[1].paramSet));

    // CANCEL fails the transfer; so does a try whose temporary patch block is lost. (A block
    // lost that the amplifier held already is no failure: the read-back finds it right.)
    page.amp.memory.set(comp, (parseInt(l.patches[1].paramSet['PATCH%COMP'][0], 16) + 1) % 128);
    page.amp.lose.set(sevenBit(comp), 3);
    const failed = run(page, (ok, err) => page.services.exportInst(ok, err));
    page.clock.until(() => page.view.kinds().length > 0, 60000);
    page.view.press('writeCheck', 'CANCEL');
    assert.equal(failed.ok, false);
    // Given up half way: the user is told what the amplifier was sent.
    assert.deepEqual(page.view.kinds(), ['interrupted']);
    assert.equal(page.view.visible.get('interrupted').definition.text,
        'EXPORT was interrupted.<br>Written and checked: none.<br>May be mixed (part new, part old): user patch 02, ' +
        '17 of its 17 blocks sent. Write it again to be sure of it.<br>Not written, as before: user patch 03.');
    page.view.press('interrupted', 'OK');
    page.amp.lose.set(sevenBit(w.Parameter.getblock('PATCH%AMP').address), 3);
    w.librarianServices.tryPatch(l.patches[0]);
    page.clock.until(() => page.view.kinds().length > 0, 60000);
    assert.match(page.view.visible.get('writeCheck').definition.text, /to temporary patch AMP\./);
    page.view.press('writeCheck', 'CANCEL');
    assert.equal(w.librarianServices.canTransfer(), true);
});

test('after a patch change no transfer can start until the temporary patch is read again, and the page is told', () => {
    const page = connected();
    const w = page.w;
    const told = [];
    w.ReadWriteLogic.activity.add({ notify: () => told.push([page.clock.now, w.librarianServices.canTransfer()]) });
    assert.equal(w.librarianServices.canTransfer(), true);
    const changed = page.clock.now;
    page.amp.notify('00000000', '03');
    page.clock.advance(20);
    // Waiting the half second before the re-read: queued, so already busy.
    assert.equal(w.librarianServices.canTransfer(), false);
    assert.ok(told.length >= 1 && told[0][1] === false, 'told when the re-read was queued');
    page.clock.advance(400);
    assert.equal(w.librarianServices.canTransfer(), false);
    page.clock.until(() => w.librarianServices.canTransfer(), 5000, 5);
    assert.ok(page.clock.now - changed > 500);
    assert.equal(told[told.length - 1][1], true, 'told when it ended');
    assert.ok(told.some(([t, can]) => t > changed + 450 && !can), 'told when the read started');
    // The end of a librarian transfer is told too (a backup ends with no engine left running).
    const backup = run(page, (ok, err) => w.allBackupController.backupToFile(ok, err));
    page.answer('/home/u/TK-30.alb');
    page.clock.until(() => backup.done);
    assert.equal(backup.ok, true);
    assert.deepEqual(told[told.length - 1].slice(1), [true]);
});

test('a backup refused because the line is busy says why instead of doing nothing', () => {
    const page = connected();
    const w = page.w;
    page.amp.notify('00000000', '03'); // a patch change: the temporary patch is read again
    page.clock.advance(20);
    assert.equal(w.librarianServices.canTransfer(), false);
    let why = null;
    w.allBackupController.backupToFile(() => assert.fail('no backup while busy'), (text) => { why = text; });
    assert.match(why, /^The backup did not start: the TK-30 is not connected or is busy/);
    page.clock.until(() => w.librarianServices.canTransfer(), 5000, 5);
});

test('a disconnect cancels a running import and closes the librarian dialogs', () => {
    const page = connected();
    const before = page.snapshot();
    const outcome = run(page, (ok, err) => page.services.importInst(new page.w.LibrarianModel('X'), page.services.allRows(), 0, 'insert', ok, err));
    page.clock.advance(2000);
    page.p.post('midi', 'error');
    assert.equal(outcome.ok, false);
    assert.deepEqual(page.libView.kinds(), []);
    assert.deepEqual(page.view.kinds(), ['disconnected']);
    page.clock.advance(20000);
    assert.equal(page.snapshot(), before);
    assert.equal(page.services.canTransfer(), false);
});

test('trying a patch: the temporary patch is written, then the patch number asked and the temporary patch read', () => {
    const page = connected();
    const w = page.w;
    const cell = w.LibrarianCell.empty();
    cell.setName('TRY ME');
    cell.paramSet['PATCH%AMP'][0] = '11';
    const mark = page.amp.received.length;
    let done = false;
    w.librarianServices.tryPatch(cell, () => { done = true; });
    page.clock.until(() => done);
    const messages = messagesFrom(page, mark);
    const writes = messages.filter((m) => m.command === '12');
    const temp = (bid) => w.Parameter.getblock(bid).address;
    assert.deepEqual(writes.map((m) => m.linear), page.plain(w.LibrarianSetting.UserPatch.blocks.map(temp)));
    const afterWrites = messages.slice(messages.indexOf(writes[writes.length - 1]) + 1);
    // Each written block is read back, then the patch number is asked for.
    assert.deepEqual(afterWrites.slice(0, 17).map((m) => m.command + ':' + m.linear), writes.map((m) => '11:' + m.linear));
    assert.equal(afterWrites[17].command + afterWrites[17].address, '1100000000');
    assert.ok(afterWrites.filter((m) => m.command === '11' && m.linear === temp('PATCH%DRIVE')).length >= 1);
    // The amplifier kept what was sent, and the image shows it.
    assert.equal(ampBlock(page, 'PATCH%AMP')[0], '11');
    assert.equal(w.Parameter.getblock('PATCH%AMP').data[0], '11');
    assert.equal(w.ParameterCodec.decode(16, 0, w.Parameter.getblock('PATCH%PATCH_COM').data), 'TRY ME          ');
});

test('backup, change the amplifier, restore: the amplifier holds the backup again', () => {
    const page = connected({ seed: 21 });
    const w = page.w;
    const sys = w.Parameter.getblock('SYSTEM%SYS');
    for (let i = 0; i < sys.size; i++) {
        page.amp.memory.set(sys.address + i, (i * 7) % 100);
    }
    const ampSnapshot = () => {
        const out = { system: ampBlock(page, 'SYSTEM%SYS'), rows: [] };
        for (let r = 0; r < 28; r++) {
            out.rows.push(ampRow(page, r));
        }
        return out;
    };
    const original = ampSnapshot();
    const backup = run(page, (ok, err) => w.allBackupController.backupToFile(ok, err));
    assert.deepEqual(page.plain(page.dialogs.at(-1)), { kind: 'save', args: ['TK-30', 'alb', 'Save a backup of the TK-30'] });
    page.answer('/home/u/TK-30.alb');
    assert.equal(page.libView.visible.get('progress').title, 'BACKUP');
    page.clock.until(() => backup.done);
    assert.equal(backup.ok, true);
    const file = JSON.parse(page.files.get('/home/u/TK-30.alb'));
    assert.equal(file.device, 'TK-30');
    assert.equal(file.formatRev, '0000');
    assert.deepEqual(file.system['SYSTEM%SYS'], original.system);
    assert.deepEqual(file.userPatch, original.rows);

    randomMemory(page, 77)(page.amp.memory);
    for (let i = 0; i < sys.size; i++) {
        page.amp.memory.set(sys.address + i, 1);
    }
    assert.notDeepEqual(ampSnapshot(), original);

    const restore = run(page, (ok, err) => w.allBackupController.restoreFromFile(ok, err));
    assert.deepEqual(page.plain(page.dialogs.at(-1)), { kind: 'open', args: ['["alb"]', 'Choose a backup to restore into the TK-30'] });
    page.answer('/home/u/TK-30.alb');
    assert.deepEqual(page.libView.kinds(), ['confirm']);
    assert.match(page.libView.visible.get('confirm').text, /replaced by the backup \/home\/u\/TK-30\.alb\.$/);
    assert.equal(page.libView.visible.get('confirm').dontAsk, false, 'a restore is asked every time');
    page.libView.press('confirm', 'OK', false);
    assert.equal(page.libView.visible.get('progress').title, 'RESTORE');
    page.clock.until(() => restore.done);
    assert.equal(restore.ok, true);
    assert.deepEqual(ampSnapshot(), original);
    assert.equal(w.instLiveset.patchName(4), String.fromCharCode(...original.rows[4]['PATCH%PATCH_COM'].map((h) => parseInt(h, 16))));
});

test('restore: null patches are skipped and a missing system block is not written', () => {
    const page = connected();
    const w = page.w;
    page.services.confirmFlag(false);
    const amp = page.plain(w.Parameter.initialImage('PATCH%AMP'));
    amp[3] = '42';
    page.files.set('/tmp/part.alb', JSON.stringify({ formatRev: '0000', device: 'TK-30', system: {}, userPatch: [null, null, { 'PATCH%AMP': amp }] }));
    const mark = page.amp.received.length;
    const restore = run(page, (ok, err) => w.allBackupController.restoreFromFile(ok, err));
    page.answer('/tmp/part.alb');
    // "Do not ask again" of other confirmations does not cover a restore.
    page.libView.press('confirm', 'OK', false);
    page.clock.until(() => restore.done);
    assert.equal(restore.ok, true);
    const writes = messagesFrom(page, mark).filter((m) => m.command === '12');
    assert.equal(writes.length, 17);
    assert.ok(writes.every((m) => rowOf(page, m.linear) === 2));
    assert.deepEqual(ampBlock(page, 'PATCH(3)%AMP'), amp);
    // The other blocks of that patch are the initial image.
    assert.deepEqual(ampBlock(page, 'PATCH(3)%EQ'), page.plain(w.Parameter.initialImage('PATCH%EQ')));
});

test('a backup that cannot be written shows FILE ERROR; a foreign backup is refused', () => {
    const page = connected();
    const w = page.w;
    page.fsState.failWrites = true;
    const backup = run(page, (ok, err) => w.allBackupController.backupToFile(ok, err));
    page.answer('/ro/TK-30.alb');
    page.clock.until(() => backup.done);
    assert.equal(backup.ok, false);
    assert.deepEqual(page.view.kinds(), ['file']);
    page.view.press('file', 'OK');
    page.files.set('/tmp/other.alb', JSON.stringify({ formatRev: '0000', device: 'TK-50', system: {}, userPatch: [] }));
    const mark = page.amp.received.length;
    const restore = run(page, (ok, err) => w.allBackupController.restoreFromFile(ok, err));
    page.answer('/tmp/other.alb');
    assert.equal(restore.ok, false);
    assert.deepEqual(page.view.kinds(), ['unsupportedData']);
    page.clock.advance(1000);
    assert.equal(messagesFrom(page, mark).filter((m) => m.command === '12').length, 0);
});
