'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, checksumOk } = require('./lib/harness');

function page() {
    return loadPage();
}

test('7-bit notation and linear numbers convert both ways', () => {
    const p = page();
    const cases = [[0x00000000, 0], [0x7F000001, 127 * 0x200000 + 1], [0x30700000, 0x30 * 0x200000 + 0x70 * 0x4000],
        [0x31000000, 0x31 * 0x200000], [0x00000100, 128], [0x7F7F7F7F, 0x0FFFFFFF]];
    for (const [seven, lin] of cases) {
        assert.equal(p.window.nibble(seven), lin, seven.toString(16));
        assert.equal(p.window._7bitize(lin), seven, lin.toString(16));
    }
});

test('checksum makes the covered bytes a multiple of 128', () => {
    const p = page();
    const cases = [
        ['7F00000000000001', '00'],  // 7F + 01 = 128: a multiple of 128 gives 00
        ['7F000001', '00'],          // same sum, as a data set's address
        ['00000000', '00'],
        ['30000000', '50'],
        ['1000000005', '6B'],
        ['7F7F7F7F7F', '05']
    ];
    for (const [hex, sum] of cases) {
        assert.equal(p.window.checksum(hex), sum, hex);
    }
});

test('RQ1 and DT1 frames carry header, 7-bit address, size or data, checksum', () => {
    const p = page();
    const c = p.window.midiController;
    assert.equal(c.rq1Message(p.window.nibble(0x7F000000), 1), 'F07D10000000021E117F0000000000000100F7');
    assert.equal(c.rq1Message(p.window.nibble(0x30000000), 16), 'F07D10000000021E11300000000000001040F7');
    // Address bytes plus data adding up to 128 exactly: the checksum is 00.
    const frame = c.dt1Message(p.window.nibble(0x7F000001), '00');
    assert.equal(frame, 'F07D10000000021E127F00000100' + '00' + 'F7');
    assert.equal(c.dt1Message(p.window.nibble(0x7F000100), '0005'), 'F07D10000000021E127F00010000057BF7');
    for (const f of [frame, c.rq1Message(200, 300)]) {
        assert.ok(checksumOk(f, 9, f.length / 2 - 2), f);
    }
    assert.equal(c.rq1Message(200, 300).length / 2, 19);
    assert.equal(c.dt1Message(0, 'ABCD').length / 2, 17);
});

test('the queue sends one message per tick, paced by length and interval', () => {
    const p = page();
    const c = p.window.midiController;
    const start = p.clock.now;
    c.rq1(0, 1);                  // 19 bytes: 6.08 ms + 20 ms
    c.dt1(0, '00');               // 16 bytes: 5.12 ms + 20 ms
    c.send('F07E7F0601F7');       // 6 bytes
    assert.equal(p.bridge.sent.length, 0, 'nothing leaves before the first tick');
    p.clock.advance(200);
    const times = p.bridge.sent.map((s) => s.time - start);
    assert.equal(p.bridge.sent.length, 3);
    assert.equal(times[0], 10);
    // Each leaves no sooner than the one before allows, and at most a tick later.
    assert.ok(times[1] >= times[0] + 19 * 1000 / 3125 + 20, String(times));
    assert.ok(times[1] - times[0] <= 19 * 1000 / 3125 + 20 + 10, String(times));
    assert.ok(times[2] >= times[1] + 16 * 1000 / 3125 + 20, String(times));
    assert.equal(p.window.MIDIController.holdTime('00'.repeat(19)), 19 * 1000 / 3125 + 20);
});

test('a message waiting for the line leaves the moment the line is free', () => {
    const p = page();
    const c = p.window.midiController;
    for (let i = 0; i < 4; i++) {
        c.rq1(i, 1);
    }
    p.clock.advance(300);
    const times = p.bridge.sent.map((s) => s.time);
    assert.equal(times.length, 4);
    // 19 bytes hold the line 26.08 ms, and the clock's 1 ms step is added (the send may have
    // been late within its millisecond): the next one leaves at 28 ms, not at the 30 ms tick.
    for (let i = 1; i < times.length; i++) {
        assert.equal(times[i] - times[i - 1], 28, String(times));
    }
});

test('a data set serves the first pending request of its address only', () => {
    const p = page();
    const c = p.window.midiController;
    const served = [];
    const received = [];
    c.addReceiver({ receive: (t) => received.push(t) });
    c.rq1(p.window.nibble(0x30000000), 2, (d) => served.push(['first', d]));
    c.rq1(p.window.nibble(0x30000000), 2, (d) => served.push(['second', d]));
    c.rq1(p.window.nibble(0x20000000), 1, (d) => served.push(['other', d]));
    const reply = 'F07D10000000021E12300000004142' + '4DF7';
    c.receive(reply);
    assert.deepEqual(served, [['first', '4142']]);
    c.receive(reply);
    assert.deepEqual(served, [['first', '4142'], ['second', '4142']]);
    assert.equal(received.length, 2);
    assert.equal(c.pending.length, 1);
});

test('a transaction that answers true stays pending', () => {
    const p = page();
    const c = p.window.midiController;
    let n = 0;
    c.rq1(0, 1, () => { n++; return n < 2; });
    c.receive('F07D10000000021E120000000005' + '7BF7');
    c.receive('F07D10000000021E120000000005' + '7BF7');
    c.receive('F07D10000000021E120000000005' + '7BF7');
    assert.equal(n, 2);
});

test('unasked-for replies reach receivers only; foreign messages are filtered', () => {
    const p = page();
    const c = p.window.midiController;
    const received = [];
    let called = 0;
    c.rq1(p.window.nibble(0x20000000), 1, () => { called++; });
    c.addReceiver({ receive: (t) => received.push(t) });
    const cases = [
        ['F07D10000000021E12100000000101' + '6EF7', true],   // unasked-for data set
        ['F07D7F000000021E12100000000101' + '6EF7', true],   // any-device form
        ['F07D11000000021E12200000000101' + '5EF7', false],  // another device id
        ['F041100000000212200000000101' + '5EF7', false],     // another maker
        ['F07E100602' + '7D1E0400010000F7', true],             // universal: always through
        ['903C7F', true],
        ['F8', false],
        ['FE', false]
    ];
    for (const [text] of cases) {
        c.receive(text);
    }
    assert.deepEqual(received, cases.filter((k) => k[1]).map((k) => k[0]));
    assert.equal(called, 0);
});

test('a receiver removed while others are served is not called', () => {
    const p = page();
    const c = p.window.midiController;
    const calls = [];
    const second = { receive: () => calls.push('second') };
    const first = { receive: () => { calls.push('first'); c.removeReceiver(second); } };
    c.addReceiver(first);
    c.addReceiver(first);
    c.addReceiver(second);
    c.receive('903C7F');
    assert.deepEqual(calls, ['first']);
});

test('waitForRQ1Reply times out after 15 s and a late reply finds nothing pending', () => {
    const p = page();
    const outcome = [];
    p.window.util.waitForRQ1Reply(0x7F000000, 1, {
        success: (d) => outcome.push(['success', d]),
        error: () => outcome.push(['error', p.clock.now])
    });
    const start = p.clock.now;
    p.clock.advance(14990);
    assert.deepEqual(outcome, []);
    p.clock.advance(100);
    assert.equal(outcome.length, 1);
    assert.equal(outcome[0][0], 'error');
    assert.ok(outcome[0][1] - start > 15000 && outcome[0][1] - start <= 15020);
    assert.equal(p.window.midiController.pending.length, 0);
    p.window.midiController.receive('F07D10000000021E127F0000000001F7');
    assert.equal(outcome.length, 1);
});

test('waitForMIDIMsgReply ends on the first accepted message; cancel stops it', () => {
    const p = page();
    const outcome = [];
    p.window.util.waitForDT1Reply(0x7F000104, '0003', {
        isSucceeded: (t) => t.indexOf('7F000104') >= 0,
        success: (t) => outcome.push(t),
        error: () => outcome.push('error')
    });
    p.clock.advance(50);
    assert.equal(p.bridge.sent[0].text, 'F07D10000000021E127F000104000379F7');
    p.window.midiController.receive('903C7F');
    p.window.midiController.receive('F07D10000000021E127F00010400037AF7');
    p.window.midiController.receive('F07D10000000021E127F00010400037AF7');
    p.clock.advance(20000);
    assert.deepEqual(outcome, ['F07D10000000021E127F00010400037AF7']);

    const cancel = p.window.util.waitForRQ1Reply(0, 1, { success: () => outcome.push('late'), error: () => outcome.push('error2') });
    cancel();
    p.clock.advance(20000);
    assert.equal(outcome.length, 1);
});

test('cancel(owner) takes back only that owner\'s queued messages and pending requests', () => {
    const p = page();
    const c = p.window.midiController;
    const a = {};
    const b = {};
    c.dt1(1, '01', a);
    c.rq1(2, 1, () => {}, a);
    c.dt1(3, '03', b);
    c.rq1(4, 1, () => {}, b);
    c.send('F07E7F0601F7');
    c.change(5, '05');
    c.cancel(a);
    const label = (m) => (m.text.startsWith('F07E') ? 'identity' : m.text.substr(18, 8));
    assert.deepEqual([...c.queue].map(label), ['00000003', '00000004', 'identity', '00000005']);
    assert.deepEqual([...c.pending].map((r) => r.address), ['00000004']);
    c.cancel(undefined);
    assert.equal(c.queue.length, 4, 'no owner given: nothing taken back');
});

test('an overdue request is asked again twice at most; a repeat not yet sent is dropped when the reply comes', () => {
    const p = page();
    const c = p.window.midiController;
    const rq = (address) => p.bridge.sent.filter((m) => m.text === c.rq1Message(address, 1)).length;
    const served = [];
    c.rq1(10, 1, (d) => { served.push(d); });
    c.rq1(11, 1); // no transaction: nothing to wait for, never repeated
    p.clock.advance(5000);
    assert.equal(rq(10), 3);
    assert.equal(rq(11), 1);
    const delay = p.window.MIDIController.repeatDelay(c.rq1Message(10, 1), 1);
    assert.ok(delay > 100 && delay < 200, String(delay));

    // The reply arrives while the repeat waits for the line (a long message holds it): the
    // repeat does not leave.
    c.rq1(12, 1, (d) => { served.push(d); });
    p.clock.advance(10);
    assert.equal(rq(12), 1);
    p.clock.advance(Math.floor(p.window.MIDIController.repeatDelay(c.rq1Message(12, 1), 1)) - 20);
    c.send('F0' + '00'.repeat(300) + 'F7');
    p.clock.advance(40);
    assert.equal(c.queue.length, 1, 'the repeat waits');
    c.receive('F07D10000000021E12' + '0000000C' + '42' + '00F7');
    assert.deepEqual(served, ['42']);
    assert.equal(c.queue.length, 0);
    p.clock.advance(1000);
    assert.equal(rq(12), 1);
    assert.equal(c.pending.length, 1, 'only the request never answered is left');
});

test('the late answer to a repeat is dropped when it brings what the first answer did', () => {
    const p = page();
    const c = p.window.midiController;
    const received = [];
    const served = [];
    c.addReceiver({ receive: (t) => received.push(t) });
    c.rq1(12, 1, (d) => { served.push(d); });
    p.clock.advance(1000); // asked three times
    const reply = (data) => 'F07D10000000021E12' + '0000000C' + data + '00F7';
    c.receive(reply('42'));
    c.receive(reply('42')); // an echo: dropped
    c.receive(reply('43')); // other data: a new data set of the amplifier
    c.receive(reply('42')); // after other data the echoes are over
    assert.deepEqual(served, ['42']);
    assert.deepEqual(received, [reply('42'), reply('43'), reply('42')]);
    // A request answered at its first ask leaves no echo behind.
    c.rq1(13, 1, () => {});
    p.clock.advance(30);
    c.receive(reply('42').replace('0000000C', '0000000D'));
    c.receive(reply('42').replace('0000000C', '0000000D'));
    assert.equal(received.length, 5);
});

test('an answer that looks like an echo goes to another request waiting for the same address', () => {
    const p = page();
    const c = p.window.midiController;
    const received = [];
    const served = [];
    c.addReceiver({ receive: (t) => received.push(t) });
    const reply = 'F07D10000000021E12' + '0000000C' + '42' + '00F7';
    c.rq1(12, 1, (d) => { served.push('a' + d); });
    p.clock.advance(1000); // asked three times
    c.receive(reply); // two echoes of it may follow
    // Another caller asks for the same block; its answer brings the same data.
    c.rq1(12, 1, (d) => { served.push('b' + d); });
    p.clock.advance(20);
    c.receive(reply);
    assert.deepEqual(served, ['a42', 'b42']);
    assert.equal(c.pending.length, 0);
    c.receive(reply); // nobody waits: an echo again, dropped
    assert.equal(received.length, 2);
});

test('when answers come late for all, repeats wait longer', () => {
    const p = page();
    const c = p.window.midiController;
    const reply = (a) => 'F07D10000000021E12' + a + '42' + '00F7';
    // Ten answers, each 300 ms after its request left.
    for (let i = 0; i < 10; i++) {
        c.rq1(20 + i, 1, () => {});
        p.clock.advance(30);
        p.clock.advance(300);
        c.receive(reply(('0000000' + (20 + i).toString(16).toUpperCase()).slice(-8)));
    }
    assert.ok(c.roundTrip > 250, String(c.roundTrip));
    c.rq1(40, 1, () => {});
    p.clock.advance(600);
    assert.equal(p.bridge.sent.filter((m) => m.text === c.rq1Message(40, 1)).length, 1, 'not repeated after 600 ms');
    p.clock.advance(7000);
    assert.equal(p.bridge.sent.filter((m) => m.text === c.rq1Message(40, 1)).length, 3, 'but still repeated');
});

test('each repeat waits four times as long as the ask before it; all of them leave within half the time-out', () => {
    // [what, round trip seen so far, size asked for, first wait]: the first wait is four times
    // the request and its answer on the cable, or four round trips when answers come later.
    const cases = [
        ['a quick line', 0, 1, 124.8],
        ['a large block', 0, 256, 451.2],
        ['answers 300 ms late', 300, 1, 1200],
        ['answers 1 s late: held so that both repeats leave by 7.5 s', 1000, 1, 1500]
    ];
    for (const [what, roundTrip, size, first] of cases) {
        const p = page();
        const c = p.window.midiController;
        c.roundTrip = roundTrip;
        c.rq1(10, size, () => {});
        p.clock.advance(15000);
        const asks = p.bridge.sent.filter((m) => m.text === c.rq1Message(10, size)).map((m) => m.time);
        assert.equal(asks.length, 3, what);
        // An ask leaves at the first 10 ms tick after its wait.
        const gaps = [asks[1] - asks[0], asks[2] - asks[1]];
        assert.ok(gaps[0] > first && gaps[0] <= first + 10, what + ': ' + gaps);
        assert.ok(gaps[1] > 4 * first && gaps[1] <= 4 * first + 10, what + ': ' + gaps);
        assert.ok(asks[2] - asks[0] <= 7500 + 20, what + ': ' + gaps);
    }
});

test('hold keeps the changes no answer has confirmed and every later one, the newest value of each, until release', () => {
    const p = page();
    const c = p.window.midiController;
    const plainList = (list) => JSON.parse(JSON.stringify(list));
    const sent = () => p.bridge.sent.map((s) => s.text);
    c.change(100, '01');
    p.clock.advance(100);
    // An answer to a request that left after it: that change arrived.
    c.rq1(200, 1, () => false);
    p.clock.advance(100);
    const request = sent().at(-1);
    c.receive(p.window.MIDIController.dt1Text(200, '00'));
    c.change(101, '02');
    c.change(102, '0304');
    p.clock.advance(100);
    c.change(103, '05'); // still queued behind the line's pacing
    const before = sent().length;
    c.hold([{ address: 102, data: '0000' }, { address: 104, data: '06' }]);
    c.change(101, '07');
    c.change(105, '08');
    p.clock.advance(500);
    assert.equal(sent().length, before, 'nothing more leaves while held');
    assert.equal(request.substr(16, 2), '11');
    // 100 was confirmed; of 102 the cut-short write's value is older than the one that left.
    assert.deepEqual(plainList(c.release()).sort((a, b) => a.address - b.address), [
        { address: 101, data: '07' }, { address: 102, data: '0304' }, { address: 103, data: '05' },
        { address: 104, data: '06' }, { address: 105, data: '08' }
    ]);
    assert.equal(c.isHolding(), false);
    c.change(106, '09');
    p.clock.advance(100);
    assert.equal(sent().length, before + 1, 'changes leave again');
});

test('the send clock runs only while a message is queued or a request may still be asked again', () => {
    const p = page();
    const c = p.window.midiController;
    const base = p.clock.timers.size;
    const ticking = () => c.timer !== null;
    assert.equal(ticking(), false, 'an idle page has no send clock');

    // A message starts it; once it has left and the queue is empty it stops.
    c.send('F07E7F0601F7');
    assert.equal(ticking(), true);
    p.clock.advance(100);
    assert.equal(p.bridge.sent.length, 1);
    assert.equal(ticking(), false);
    assert.equal(p.clock.timers.size, base, 'no timer of the clock is left behind');

    // A new send restarts it and still keeps the line's pacing of the last message.
    const lastLeft = p.bridge.sent[0].time;
    c.send('F07E7F0601F7');
    p.clock.advance(100);
    assert.equal(p.bridge.sent.length, 2);
    assert.ok(p.bridge.sent[1].time >= lastLeft + p.window.MIDIController.holdTime('F07E7F0601F7'));
    assert.equal(ticking(), false);

    // A request keeps it after leaving, until its answer comes.
    const served = [];
    c.rq1(0, 1, (d) => { served.push(d); });
    p.clock.advance(50);
    assert.equal(c.queue.length, 0);
    assert.equal(ticking(), true, 'the request waits for its answer');
    c.receive('F07D10000000021E120000000005' + '7BF7');
    p.clock.advance(20);
    assert.deepEqual(served, ['05']);
    assert.equal(ticking(), false);

    // Unanswered: it ticks through the repeats and stops after the last one has left; the
    // caller's time-out still comes by its own timer.
    let timedOut = false;
    p.window.util.waitForRQ1Reply(1, 1, { success: () => { timedOut = 'answered'; }, error: () => { timedOut = true; } });
    p.clock.until(() => !ticking(), 15000);
    const asks = p.bridge.sent.filter((m) => m.text === c.rq1Message(1, 1)).length;
    assert.equal(asks, 1 + p.window.MIDIController.REPEATS);
    assert.equal(timedOut, false);
    p.clock.advance(16000);
    assert.equal(timedOut, true);
    assert.equal(ticking(), false);
    assert.equal(p.clock.timers.size, base);
});
