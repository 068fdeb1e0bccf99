// The read and write engine, the editor's read sets, the librarian's rows and readEditor.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { storePage, plain } = require('./lib/harness');
const { FakeAmp, dataSet } = require('./lib/fakeAmp');

function setup(options) {
    const p = storePage();
    const amp = new FakeAmp(p, options);
    const notices = [];
    const watch = (engine) => engine.addObserver({ notify: (msg, arg) => notices.push([msg, arg]) });
    return { p, amp, notices, watch };
}

test('reading TempPatch asks for each of its 18 blocks and reports 100 % before "end"', () => {
    const { p, amp, notices, watch } = setup();
    const P = p.window.Parameter;
    const blocks = p.window.EditorSetting.TempPatch.blocks;
    // The amplifier holds something else than the initial image.
    blocks.forEach((bid, k) => {
        const b = P.getblock(bid);
        for (let i = 0; i < b.size; i++) {
            amp.memory.set(b.address + i, (k + i) % 100);
        }
    });
    const editor = p.window.Editor.forSet(0);
    watch(editor);
    assert.equal(editor.read(), true);
    assert.equal(editor.read(), false, 'a second read while running does nothing');
    p.clock.until(() => notices.some((n) => n[1] === 'end'));

    assert.deepEqual(amp.requests, plain(blocks.map((bid) => ({ address: P.getblock(bid).address, size: P.getblock(bid).size }))));
    const progress = notices.filter((n) => typeof n[1] === 'number').map((n) => n[1]);
    assert.equal(progress.length, 18);
    assert.deepEqual(progress, [...progress].sort((a, b) => a - b));
    assert.equal(progress[17], 100);
    assert.deepEqual(notices[notices.length - 1], ['editor_read', 'end']);
    assert.ok(notices.every((n) => n[0] === 'editor_read'));
    blocks.forEach((bid, k) => {
        assert.equal(P.getblock(bid).data[0], (k % 100).toString(16).toUpperCase().padStart(2, '0'), bid);
    });
    assert.equal(editor.isRunning(), false);
});

test('a reply that never comes stops the read after 15 s with "timeout"', () => {
    const { p, amp, notices, watch } = setup({ silent: true });
    const editor = p.window.Editor.forSet('System');
    watch(editor);
    editor.read();
    p.clock.advance(15000);
    // Asked again twice, within a second; then the wait runs out.
    assert.equal(amp.requests.length, 3);
    const asked = p.bridge.sent.map((m) => m.time);
    assert.ok(asked[2] - asked[0] < 1000, String(asked));
    assert.ok(!notices.some((n) => n[1] === 'timeout'), 'not before 15 s');
    p.clock.advance(100);
    assert.deepEqual(notices, [['editor_read', 100], ['editor_read', 'timeout']]);
    assert.equal(editor.isRunning(), false);
    assert.equal(p.window.midiController.fifoIsEmpty(), true);
    // The late reply finds nothing pending, but still lands in the image.
    assert.equal(p.window.midiController.pending.length, 0);
    const sys = p.window.Parameter.getblock('SYSTEM%SYS');
    p.window.midiController.receive(dataSet(p, sys.address, ['07']));
    assert.equal(sys.data[0], '07');
    p.clock.advance(1000);
    assert.equal(notices.length, 2, 'the aborted run stays quiet');
    // The engine runs again afterwards.
    amp.silent = false;
    editor.read();
    p.clock.until(() => notices.length > 2 && notices[notices.length - 1][1] === 'end');
});

test('a lost reply is asked for again after a short wait; pacing holds for the repeats', () => {
    const { p, amp, notices, watch } = setup();
    const P = p.window.Parameter;
    const editor = p.window.Editor.forSet('TempPatch');
    watch(editor);
    const lost = [['PATCH%AMP', 1], ['PATCH%DELAY', 2]];
    for (const [bid, n] of lost) {
        amp.drop.set(require('./lib/fakeAmp').sevenBit(P.getblock(bid).address), n);
    }
    const started = p.clock.now;
    editor.read();
    p.clock.until(() => notices.some((n) => n[1] === 'end' || n[1] === 'timeout'));
    assert.deepEqual(notices[notices.length - 1], ['editor_read', 'end']);
    assert.ok(p.clock.now - started < 3000, 'no 15 s wait: ' + (p.clock.now - started) + ' ms');
    const count = (bid) => amp.requests.filter((r) => r.address === P.getblock(bid).address).length;
    assert.equal(count('PATCH%AMP'), 2);
    assert.equal(count('PATCH%DELAY'), 3);
    assert.equal(count('PATCH%CHORUS'), 1, 'answered requests are not repeated');
    assert.equal(amp.requests.length, 18 + 3);
    const sent = p.bridge.sent;
    for (let i = 1; i < sent.length; i++) {
        assert.ok(sent[i].time - sent[i - 1].time >= sent[i - 1].text.length / 2 * 1000 / 3125 + 20, 'pacing ' + i);
    }
});

test('an outage of the answers that takes a request and its first repeat is ridden out', () => {
    // The editor's input deaf for 4.5 first waits from the moment PATCH%AMP is asked for: asks
    // one wait apart, or with the waits doubling, would all be answered into it and the read
    // would end in "timeout".
    const { p, amp, notices, watch } = setup();
    const P = p.window.Parameter;
    const editor = p.window.Editor.forSet('TempPatch');
    watch(editor);
    const block = P.getblock('PATCH%AMP');
    const text = p.window.midiController.rq1Message(block.address, block.size);
    const wait = p.window.MIDIController.repeatDelay(text, block.size);
    const toAmp = p.bridge.onSend;
    p.bridge.onSend = (t) => {
        if (t === text && amp.outages.length === 0) {
            amp.outages.push([p.clock.now, p.clock.now + 4.5 * wait]);
        }
        toAmp(t);
    };
    const started = p.clock.now;
    editor.read();
    p.clock.until(() => notices.some((n) => n[1] === 'end' || n[1] === 'timeout'));
    assert.deepEqual(notices[notices.length - 1], ['editor_read', 'end']);
    assert.ok(p.clock.now - started < 3000, (p.clock.now - started) + ' ms');
    const asks = p.bridge.sent.filter((m) => m.text === text).map((m) => m.time);
    assert.equal(asks.length, 3);
    assert.equal(amp.missed.length, 2, 'the first two answers fell into the outage');
    assert.ok(asks[2] >= amp.outages[0][1], 'the second repeat left after it: ' + asks.map((t) => t - asks[0]));
});

test('sync writes every block of the set from the image, paced by the send queue', () => {
    const { p, amp, notices, watch } = setup();
    const editor = p.window.Editor.forSet('TempPatch');
    watch(editor);
    p.window.Parameter.setValue('PATCH%AMP%1', 'INTEGER1x7', 0, 77, false);
    editor.sync();
    p.clock.until(() => notices.some((n) => n[1] === 'end'));
    assert.equal(amp.dataSets.length, 18);
    const amp0 = p.window.Parameter.getblock('PATCH%AMP');
    assert.deepEqual(amp.dataSets[3], { address: amp0.address, data: plain(amp0.data) });
    assert.equal(amp.byte(amp0.address + 1), '4D');
    // The messages left no faster than the cable allows.
    const times = p.bridge.sent.map((m) => m.time);
    for (let i = 1; i < times.length; i++) {
        const bytes = p.bridge.sent[i - 1].text.length / 2;
        assert.ok(times[i] - times[i - 1] >= bytes * 1000 / 3125 + 20, 'pacing ' + i);
    }
    assert.equal(notices.filter((n) => typeof n[1] === 'number').pop()[1], 100);
});

test('a write reads every block back; one the amplifier lost is sent again, twice at most', () => {
    const { sevenBit } = require('./lib/fakeAmp');
    // [data sets of PATCH(5)%COMP lost, outcome, times it was sent]
    const cases = [[0, 'end', 1], [1, 'end', 2], [2, 'end', 3], [3, 'mismatch', 3]];
    for (const [lost, outcome, sends] of cases) {
        const { p, amp, notices, watch } = setup();
        const P = p.window.Parameter;
        const lib = new p.window.Librarian();
        watch(lib);
        const comp = P.getblock('PATCH(5)%COMP');
        lib.setRow(4, { 'PATCH%COMP': comp.data.map((_, i) => '0' + (i % 8)) });
        amp.lose.set(sevenBit(comp.address), lost);
        lib.write([4]);
        p.clock.until(() => notices.some((n) => typeof n[1] === 'string'));
        const label = 'lost ' + lost;
        assert.deepEqual(notices[notices.length - 1], ['librarian_write', outcome], label);
        assert.equal(amp.dataSets.filter((d) => d.address === comp.address).length, sends, label);
        // Every block was asked for once, the lost one once more per resend.
        assert.equal(amp.requests.length, 17 + sends - 1, label);
        const progress = notices.filter((n) => typeof n[1] === 'number').map((n) => n[1]);
        assert.deepEqual(progress, [...progress].sort((a, b) => a - b), label + ': progress only grows');
        assert.equal(progress[progress.length - 1], 100, label);
        assert.ok(progress.filter((v) => v <= 50).length >= 17, label + ': the read-back is half the work');
        const failures = plain(lib.failures().map((f) => f.address));
        assert.deepEqual(failures, outcome === 'mismatch' ? [comp.address] : [], label);
        if (outcome === 'end') {
            assert.equal(amp.byte(comp.address + 3), '03', label);
        }
    }
});

test('readEditor reads the sets in turn; a failed set does not stop the others', () => {
    const { p, amp } = setup();
    let done = null;
    p.window.readEditor([2, 0, 1], () => { done = 'complete'; }, () => { done = 'error'; });
    p.clock.until(() => done !== null);
    assert.equal(done, 'complete');
    assert.equal(amp.requests.length, 28 + 18 + 1);
    assert.equal(amp.requests[0].address, p.window.Parameter.getblock('PATCH(1)%PATCH_COM').address);
    assert.equal(amp.requests[46].address, p.window.Parameter.getblock('SYSTEM%SYS').address);

    // With the amplifier silent each set times out in turn and error runs at the end.
    amp.silent = true;
    done = null;
    const started = p.clock.now;
    p.window.readEditor([1, 1], () => { done = 'complete'; }, () => { done = 'error'; });
    p.clock.until(() => done !== null, 40000, 100);
    assert.equal(done, 'error');
    assert.ok(p.clock.now - started > 30000);
    assert.equal(amp.requests.length, 47 + 2 * 3);

    // The answer cancels: with a delay nothing starts, later nothing runs.
    amp.silent = false;
    done = null;
    const cancel = p.window.readEditor([0], () => { done = 'complete'; }, () => { done = 'error'; }, 500);
    p.clock.advance(400);
    cancel();
    p.clock.advance(2000);
    assert.equal(done, null);
    assert.equal(amp.requests.length, 53);
    // And while running, it stops the reader.
    const cancel2 = p.window.readEditor([0], () => { done = 'complete'; }, () => { done = 'error'; });
    p.clock.advance(100);
    cancel2();
    p.clock.advance(2000);
    assert.equal(done, null);
    assert.equal(p.window.Editor.forSet(0).isRunning(), false);
    assert.ok(amp.requests.length < 53 + 18);
});

test('a cancel notifies "editor_cancel" with null and takes back only its own messages', () => {
    const { p, amp, notices, watch } = setup();
    const { sevenBit } = require('./lib/fakeAmp');
    const c = p.window.midiController;
    const P = p.window.Parameter;
    const editor = p.window.Editor.forSet(0);
    const lib = new p.window.Librarian();
    watch(editor);
    watch(lib);
    // The editor's first request goes unanswered, so it is still pending when cancelled.
    amp.drop.set(sevenBit(P.getblock('PATCH%PATCH_COM').address), 3);
    editor.read();
    p.clock.advance(60);
    lib.write([3]);
    p.clock.advance(10);
    let other = null;
    p.window.util.waitForRQ1Reply(0x7F000000, 1, { success: (d) => { other = d; }, error: () => { other = 'error'; } });
    assert.ok(c.queue.some((m) => m.owner === lib.run), 'a data set of the write waits');
    const queued = c.queue.length;
    assert.ok(c.pending.some((r) => r.owner === editor.run), 'the editor waits for its reply');
    editor.cancel();
    assert.deepEqual(notices[notices.length - 1], ['editor_cancel', null]);
    assert.ok(!c.pending.some((r) => r.owner === editor.run) && !c.queue.some((m) => m.owner === editor.run));
    assert.ok(c.queue.some((m) => m.owner === lib.run), 'the write\'s data set stays queued');
    assert.ok(c.pending.some((r) => r.address === '7F000000'), 'the other wait stays pending');
    editor.cancel();
    assert.equal(notices.filter((n) => n[0] === 'editor_cancel').length, 1, 'idle cancel is quiet');
    p.clock.until(() => notices.some((n) => n[0] === 'librarian_write' && n[1] === 'end'));
    assert.equal(other, '00', 'another wait still got its reply');
    const written = new Set(amp.dataSets.map((d) => d.address));
    for (const bid of lib.rowBids(3)) {
        assert.ok(written.has(P.getblock(bid).address), bid + ' was written');
    }
});

test('toJSON and load carry the set\'s image', () => {
    const { p } = setup();
    const editor = p.window.Editor.forSet('System');
    p.window.Parameter.setValue('SYSTEM%SYS%0', 'INTEGER1x7', 0, 9, false);
    const text = JSON.stringify(editor);
    p.window.Parameter.initialize('SYSTEM%SYS');
    assert.equal(p.window.Parameter.value('SYSTEM%SYS%0', 'INTEGER1x7', 0), 5);
    editor.load(text);
    assert.equal(p.window.Parameter.value('SYSTEM%SYS%0', 'INTEGER1x7', 0), 9);
    assert.throws(() => editor.load('not json'));
});

test('librarian rows read and write the user patches, temporaryWrite the temporary patch', () => {
    const { p, amp, notices, watch } = setup();
    const lib = new p.window.Librarian();
    watch(lib);
    lib.read([1, 2]);
    p.clock.until(() => notices.some((n) => n[1] === 'end'));
    assert.equal(amp.requests.length, 34);
    assert.equal(amp.requests[0].address, p.window.Parameter.getblock('PATCH(2)%PATCH_COM').address);
    assert.equal(amp.requests[17].address, p.window.Parameter.getblock('PATCH(3)%PATCH_COM').address);
    assert.ok(!amp.requests.some((r) => r.address === p.window.Parameter.getblock('PATCH(2)%DRIVE').address));
    assert.deepEqual(notices.pop(), ['librarian_read', 'end']);

    const cell = { memo: '', paramSet: lib.row(4) };
    cell.paramSet['PATCH%AMP'] = ['05', '06'];
    lib.temporaryWrite(cell, 4);
    p.clock.until(() => notices.some((n) => n[0] === 'librarian_temporaryWrite' && n[1] === 'end'));
    assert.equal(amp.dataSets.length, 17);
    const tempAmp = p.window.Parameter.getblock('PATCH%AMP');
    const written = amp.dataSets.find((d) => d.address === tempAmp.address);
    assert.equal(written.data.length, 10, 'a short block is completed from its initial image');
    assert.deepEqual(written.data.slice(0, 3), ['05', '06', '32']);

    lib.setRow(3, { 'PATCH%PATCH_COM': ['41'] });
    assert.equal(p.window.Parameter.value('PATCH(4)%PATCH_COM%0', 16, 0), 'ANIT MEMORY     ');
    lib.write([3]);
    p.clock.until(() => notices.some((n) => n[0] === 'librarian_write' && n[1] === 'end'));
    assert.equal(amp.dataSets.length, 34);
    assert.equal(amp.byte(p.window.Parameter.getblock('PATCH(4)%PATCH_COM').address), '41');
});
