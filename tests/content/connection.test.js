'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, endpoint, recordingDialogView } = require('./lib/harness');
const { FakeAmp } = require('./lib/fakeAmp');

const AMP_IN = endpoint('TK-30', 'out');
const AMP_OUT = endpoint('TK-30', 'in');
const OTHER_IN = endpoint('Keys', 'out');
const OTHER_OUT = endpoint('Keys', 'in');

// The read sets the amplifier was asked for, told apart by a block only that set reads.
function readsOf(amp, from = 0) {
    const marks = { '30100000': 'PatchName', '30001000': 'TempPatch', '20000000': 'System' };
    return amp.received.slice(from).filter((t) => t.substr(16, 2) === '11' && marks[t.substr(18, 8)])
        .map((t) => marks[t.substr(18, 8)]);
}

function start(options = {}) {
    const p = loadPage();
    const view = recordingDialogView();
    p.window.Dialogs.setView(view);
    p.bridge.inputs = options.inputs || [AMP_IN];
    p.bridge.outputs = options.outputs || [AMP_OUT];
    if (options.storage !== undefined) {
        p.bridge.storage = options.storage;
    }
    if (options.settings) {
        Object.assign(p.window.ProductSetting, options.settings);
    }
    const amp = new FakeAmp(p, options.amp || {});
    const events = [];
    p.run('EditorEvents.on("connection", function (s) { window.__connection.push(s); })');
    p.window.__connection = events;
    p.window.deviceNotification.start();
    p.window.midiConnectionController.attach();
    p.window.midiConnectionController.startInitSetting();
    return { p, view, amp, events, mcc: p.window.midiConnectionController };
}

function storedObject(p) {
    return JSON.parse(p.bridge.storage || '{}');
}

test('first start shows the choice dialog; OK connects, claims and reads', () => {
    const { p, view, amp, mcc } = start();
    assert.deepEqual(view.kinds(), ['chooseDevice']);
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
    // The reads of the connect, then the re-read that the current patch number's reply sets off.
    assert.deepEqual(readsOf(amp), ['PatchName', 'TempPatch', 'System', 'TempPatch']);
    const connects = p.bridge.calls.filter((c) => c.method.endsWith('connect')).map((c) => [c.method, JSON.parse(c.args[0])]);
    assert.deepEqual(connects, [['inconnect', AMP_IN], ['outconnect', AMP_OUT]]);
    assert.deepEqual(storedObject(p).input, AMP_IN);
    assert.deepEqual(storedObject(p).output, AMP_OUT);
    // Identity, level, release-then-read of the mode, claim, in this order.
    const sent = amp.received.map((t) => t.substr(16, 10));
    assert.equal(amp.received[0], 'F07E7F0601F7');
    assert.deepEqual(sent.slice(1, 5), ['117F000000', '127F000001', '117F000001', '127F000001']);
    assert.equal(amp.received[2].substr(26, 2), '00');
    assert.equal(amp.received[4].substr(26, 2), '01');
    assert.equal(amp.mode, 1);
    assert.deepEqual(view.kinds(), []);
    // After the reads: the wireless controller and the current patch number are asked for.
    assert.ok(amp.received.some((t) => t.substr(16, 10) === '117F000700'));
    assert.ok(amp.received.some((t) => t.substr(16, 10) === '1100000000'));
});

test('the next start connects by itself from app storage', () => {
    const storage = JSON.stringify({ input: AMP_IN, output: AMP_OUT, guid: 'X' });
    const { p, view, mcc } = start({ storage, inputs: [OTHER_IN, AMP_IN], outputs: [OTHER_OUT, AMP_OUT] });
    assert.deepEqual(view.kinds(), []);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
    assert.equal(storedObject(p).guid, 'X', 'the other keys are kept');
});

test('app storage that is empty or not a JSON object counts as empty', () => {
    for (const storage of ['', 'not json', '[1,2]', 'null', '{"input":']) {
        const { view } = start({ storage });
        assert.deepEqual(view.kinds(), ['chooseDevice'], storage);
    }
});

test('CANCEL of the choice dialog enters offline mode', () => {
    const { view, events, mcc } = start();
    view.press('chooseDevice', 'CANCEL');
    assert.deepEqual(view.kinds(), ['offline']);
    assert.match(view.visible.get('offline').definition.text, /^TK-30 is not connected to a computer\.<br>LIBRARIAN is available, however, patch data can't be saved\.$/);
    assert.equal(mcc.isOffline(), true);
    assert.deepEqual(events, ['offline']);
});

test('no ports: DEVICE NOT FOUND, TROUBLESHOOTING opens the manual there, REFRESH starts over', () => {
    const { p, view } = start({ inputs: [], outputs: [] });
    assert.deepEqual(view.kinds(), ['deviceNotFound']);
    const notFound = view.visible.get('deviceNotFound').definition;
    assert.equal(notFound.title, 'DEVICE NOT FOUND');
    // No driver to install here: the buttons and texts say what to check on this system, and
    // the third button opens the manual's troubleshooting section, leaving the dialog open.
    assert.deepEqual([...notFound.buttons], ['OFFLINE MODE', 'REFRESH', 'TROUBLESHOOTING']);
    p.window.location = { href: 'file:///home/u/.local/share/Tarvik/tk30-editor/html/index.html' };
    view.press('deviceNotFound', 'TROUBLESHOOTING');
    assert.deepEqual(p.bridge.calls.filter((c) => c.module === 'fs').map((c) => [c.method, ...c.args]),
        [['exec', 'file:///home/u/.local/share/Tarvik/tk30-editor/html/doc/manual.html#troubleshooting']]);
    assert.deepEqual(view.kinds(), ['deviceNotFound']);
    assert.doesNotMatch(notFound.texts.join(' '), /driver/i);
    assert.match(notFound.texts.join(' '), /aconnect -l/);
    // How a network amplifier is found, in the README's words.
    const network = notFound.texts.find((t) => /on the network/.test(t));
    assert.ok(network, notFound.texts.join('\n'));
    const readme = fs.readFileSync(path.join(__dirname, '..', '..', 'README.md'), 'utf8').replace(/`/g, '').replace(/\s+/g, ' ');
    assert.ok(readme.includes(network), `the README says: ${network}`);
    p.bridge.inputs = [AMP_IN];
    p.bridge.outputs = [AMP_OUT];
    view.press('deviceNotFound', 'REFRESH');
    assert.deepEqual(view.kinds(), ['chooseDevice']);
});

test('no identity reply: WRONG DEVICE after 15 s, RETRY connects the chosen device', () => {
    const { p, view, amp, mcc } = start({ amp: { identity: false } });
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(14900);
    assert.deepEqual(view.kinds(), []);
    p.clock.advance(200);
    assert.deepEqual(view.kinds(), ['wrongDevice']);
    assert.equal(storedObject(p).input, null);
    assert.ok(p.bridge.calls.some((c) => c.method === 'indisconnect' && c.args.length === 0));
    amp.identity = true;
    view.press('wrongDevice', 'RETRY', AMP_IN);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
});

test('the identity reply from device id 11 makes every later message use 11', () => {
    const { p, view, amp, mcc } = start({ amp: { deviceId: '11' } });
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
    const later = amp.received.slice(1);
    assert.ok(later.length >= 8);
    for (const t of later) {
        if (t !== 'F07E7F0601F7') {
            assert.equal(t.substr(4, 2), '11', t);
        }
    }
});

test('a held amplifier: DEVICE IS ALREADY CONNECTED WITH ANOTHER EDITOR', () => {
    const { p, view, amp, mcc } = start({ amp: { held: true } });
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    assert.deepEqual(view.kinds(), ['alreadyConnected']);
    assert.equal(view.visible.get('alreadyConnected').definition.title, 'DEVICE IS ALREADY CONNECTED WITH ANOTHER EDITOR');
    amp.held = false;
    view.press('alreadyConnected', 'RETRY', AMP_IN);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
});

test('protocol level checks when developmentMode is off', () => {
    const cases = [
        [{ communicationLevel: 2 }, 1, 'OLD VERSION OF TK-30'],
        [{ communicationLevel: 2 }, 3, 'OLD VERSION OF TK-30 EDITOR'],
        [{ communicationLevel: 2 }, 2, null]
    ];
    for (const [settings, level, title] of cases) {
        const { p, view, mcc } = start({ settings: Object.assign({ developmentMode: false }, settings), amp: { level } });
        view.press('chooseDevice', 'OK', AMP_IN);
        p.clock.advance(5000);
        if (title === null) {
            assert.equal(mcc.isConnected(), true);
            continue;
        }
        const kind = view.kinds()[0];
        assert.equal(view.visible.get(kind).definition.title, title);
        view.press(kind, 'OK');
        assert.deepEqual(view.kinds(), ['offline']);
    }
    // With developmentMode on, any level is accepted.
    const { p, view, mcc } = start({ amp: { level: 9 } });
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
});

test('a missing reply: COMMUNICATION ERROR; RETRY starts again and succeeds', () => {
    const { p, view, amp, mcc } = start();
    amp.drop.set('7F000001', 3); // the request and both repeats
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(15100);
    assert.deepEqual(view.kinds(), ['communication']);
    assert.equal(p.window.midiController.pending.length, 0);
    view.press('communication', 'RETRY');
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
});

test('a read that times out also ends in COMMUNICATION ERROR', () => {
    const { p, view, amp, mcc } = start();
    amp.drop.set('30100000', 3);
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(16000);
    assert.deepEqual(view.kinds(), ['communication']);
    view.press('communication', 'CANCEL');
    assert.equal(mcc.isConnected(), false);
    assert.equal(storedObject(p).input, null);
});

test('unplugging the amplifier: DISCONNECTED; another device coming is only a refresh', () => {
    const { p, view, mcc } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    p.bridge.inputs = [AMP_IN, OTHER_IN];
    p.post('midi', 'changed');
    assert.equal(mcc.isConnected(), true);
    assert.deepEqual(view.kinds(), []);
    p.bridge.inputs = [OTHER_IN];
    p.post('midi', 'changed');
    assert.equal(mcc.isConnected(), false);
    assert.deepEqual(view.kinds(), ['disconnected']);
    view.press('disconnected', 'CANCEL');
    assert.deepEqual(view.kinds(), ['offline']);
});

test('output error and connect failure events', () => {
    let { p, view, mcc } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    p.post('midi', 'error', '7');
    assert.equal(mcc.isConnected(), false);
    assert.deepEqual(view.kinds(), ['disconnected']);

    ({ p, view, mcc } = start());
    view.press('chooseDevice', 'OK', AMP_IN);
    p.post('midi', 'connectfailed', JSON.stringify(AMP_IN));
    assert.deepEqual(view.kinds(), ['midiConnection']);
    // The abandoned connect attempt must not surface later as another dialog.
    p.clock.advance(40000);
    assert.deepEqual(view.kinds(), ['midiConnection']);
});

test('a silent amplifier is probed after 15 s and dropped 15 s later', () => {
    const { p, view, amp, mcc } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
    // A talking amplifier keeps the link: the probe is answered.
    const before = amp.received.length;
    p.clock.advance(16000);
    assert.equal(amp.received.slice(before).filter((t) => t === 'F07E7F0601F7').length, 1);
    assert.equal(mcc.isConnected(), true);
    amp.silent = true;
    const silentFrom = p.clock.now;
    p.clock.advance(16000);
    assert.equal(mcc.isConnected(), true);
    p.clock.advance(16000);
    const probe = amp.received.filter((t) => t === 'F07E7F0601F7').length;
    assert.equal(probe, 5, 'one connect identity, the answered probe, the unanswered one asked three times');
    assert.equal(mcc.isConnected(), false);
    assert.deepEqual(view.kinds(), ['disconnected']);
    assert.ok(p.clock.now - silentFrom <= 32000);
});

test('a lost identity answer is asked for again: the connect and the link watch go on', () => {
    const { p, view, amp, mcc } = start();
    amp.drop.set('identity', 1);
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(3000);
    assert.equal(mcc.isConnected(), true, 'no 15 s wait for WRONG DEVICE');
    // The amplifier silent for a while (an export's data sets have no answer); the probe and
    // its first repeat lost.
    const before = amp.received.length;
    amp.drop.set('identity', 2);
    p.clock.advance(15000 + 8000);
    assert.equal(amp.received.slice(before).filter((t) => t === 'F07E7F0601F7').length, 3);
    p.clock.advance(20000);
    assert.equal(mcc.isConnected(), true);
    assert.deepEqual(view.kinds(), []);
    assert.equal(p.window.midiController.pending.length, 0, 'nothing of the probe left waiting');
});

test('exit releases the amplifier and quits after 500 ms, also when not connected', () => {
    let { p, view, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    p.post('app', 'command', 'exit', '');
    p.clock.advance(490);
    assert.equal(p.bridge.calls.filter((c) => c.method === 'exit').length, 0);
    assert.equal(amp.mode, 0, 'released before quitting');
    p.clock.advance(20);
    assert.equal(p.bridge.calls.filter((c) => c.method === 'exit').length, 1);

    ({ p } = start({ inputs: [], outputs: [] }));
    p.post('app', 'command', 'exit', '');
    p.clock.advance(510);
    assert.equal(p.bridge.calls.filter((c) => c.method === 'exit').length, 1);
    assert.equal(p.bridge.sent.length, 0);
});

test('wakeup while connected disconnects and shows DISCONNECTED', () => {
    const { p, view, mcc } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    p.post('app', 'command', 'wakeup', 'PBT_APMRESUMESUSPEND');
    assert.equal(mcc.isConnected(), false);
    assert.deepEqual(view.kinds(), ['disconnected']);
});

test('error dialogs open by priority, and opening one closes the others', () => {
    const { p, view } = start({ inputs: [], outputs: [] });
    const D = p.window.Dialogs;
    view.visible.clear();
    assert.equal(D.open('communication', {}), true);
    assert.equal(D.open('alreadyConnected', {}), false, 'a higher number waits');
    assert.equal(D.open('disconnected', {}), true, 'a lower number wins');
    assert.deepEqual(view.kinds(), ['disconnected']);
    assert.equal(D.open('wrongDevice', {}), true);
    assert.deepEqual(view.kinds(), ['wrongDevice']);
    view.press('wrongDevice', 'CANCEL');
    assert.equal(D.open('offline', {}), true);
});

test('patch number notifications re-read the temporary patch 500 ms later, the newest wins', () => {
    const { p, view, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    const numbers = [];
    p.run('EditorEvents.on("patchNumber", function (n) { window.__numbers.push(n); })');
    p.window.__numbers = numbers;
    const from = amp.received.length;
    amp.notify('00000000', '03');
    p.clock.advance(300);
    amp.notify('00000000', '04');
    p.clock.advance(400);
    assert.deepEqual(readsOf(amp, from), []);
    p.clock.advance(1500);
    assert.deepEqual(readsOf(amp, from), ['TempPatch']);
    assert.deepEqual(numbers, [3, 4]);
    const nameRequests = amp.received.filter((t) => t.substr(16, 10) === '1130000000' && t.substr(26, 8) === '00000010');
    assert.ok(nameRequests.length >= 2);
});

test('tuner, battery and wireless controller notifications reach the pages', () => {
    const { p, view, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    const seen = [];
    p.run(`EditorEvents.on("tuner", function (s) { window.__seen.push(["tuner", s.name, s.pitch, s.inTune]); });
           EditorEvents.on("battery", function (n) { window.__seen.push(["battery", n]); });
           EditorEvents.on("wirelessController", function (f) { window.__seen.push(["wl", f]); });
           EditorEvents.on("runningMode", function (m) { window.__seen.push(["mode", m]); });`);
    p.window.__seen = seen;
    amp.notify('7F000300', '450103080701'); // note 69 (A), pitch 0x1387 = 4999, in tune
    amp.notify('7F000502', '03');
    amp.notify('7F000700', '01');
    amp.notify('7F000002', '01');
    p.clock.advance(20);
    assert.deepEqual(JSON.parse(JSON.stringify(seen)), [['tuner', 'A', 4999, true], ['battery', 3], ['wl', true], ['mode', 1]]);
});

test('write under a name: PATCH_WRITE, the name, PATCH_SELECT, the name again', () => {
    const { p, view, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    // The fake answers PATCH_WRITE and PATCH_SELECT at their own addresses.
    const original = amp.onMessage.bind(amp);
    amp.onMessage = (t) => {
        original(t);
        const at = t.substr(16, 10);
        if (at === '127F000104' || at === '127F000100') {
            amp.notify(at.substr(2), t.substring(26, t.length - 4));
        }
    };
    p.bridge.onSend = amp.onMessage;
    const from = amp.received.length;
    p.window.deviceCommand.writePatch(2, 'CLEAN');
    p.clock.advance(5000);
    const dt1 = amp.received.slice(from).filter((t) => t.substr(16, 2) === '12').map((t) => t.substring(18, t.length - 4));
    const name = Buffer.from('CLEAN           ').toString('hex').toUpperCase();
    assert.deepEqual(dt1.slice(0, 4), ['7F0001040002', '30300000' + name, '7F0001000002', '30300000' + name]);
});

test('a written patch is read back; a block the amplifier did not store as shown is sent again', () => {
    const { p, view, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    const P = p.window.Parameter;
    const blocks = p.window.EditorSetting.TempPatch.blocks;
    // The fake stores the temporary patch into the user patch on PATCH_WRITE, as the amplifier does.
    const original = amp.onMessage.bind(amp);
    amp.onMessage = (t) => {
        original(t);
        const at = t.substr(16, 10);
        if (at === '127F000104') {
            const nn = parseInt(t.substr(28, 2), 16);
            for (const bid of blocks) {
                const from = P.getblock(bid);
                const to = P.getblock(p.window._bid(bid, nn));
                for (let i = 0; i < from.size; i++) {
                    amp.memory.set(to.address + i, amp.memory.get(from.address + i) || 0);
                }
            }
        }
        if (at === '127F000104' || at === '127F000100') {
            amp.notify(at.substr(2), t.substring(26, t.length - 4));
        }
    };
    p.bridge.onSend = amp.onMessage;
    const userAmp = P.getblock('PATCH(5)%AMP');
    for (const lost of [false, true]) {
        // An edit of the temporary patch whose data set the amplifier may never have got.
        amp.lose.set(require('./lib/fakeAmp').sevenBit(P.getblock('PATCH%AMP').address + 1), lost ? 1 : 0);
        P.setValue('PATCH%AMP%1', 'INTEGER1x7', 0, lost ? 77 : 66);
        p.clock.advance(100);
        const from = amp.received.length;
        p.window.deviceCommand.writePatch(4, 'CHECKED');
        p.clock.advance(5000);
        const sent = amp.received.slice(from).filter((t) => t.startsWith('F07D10000000021E'));
        const reads = sent.filter((t) => t.substr(16, 2) === '11').map((t) => p.window.nibble(t.substr(18, 8)));
        for (const bid of blocks) {
            assert.ok(reads.includes(P.getblock(p.window._bid(bid, 4)).address), bid + ' read back');
        }
        const resent = sent.filter((t) => t.substr(16, 2) === '12' && p.window.nibble(t.substr(18, 8)) === userAmp.address);
        assert.equal(resent.length, lost ? 1 : 0, lost ? 'the lost edit reaches the user patch' : 'nothing sent again');
        assert.equal(amp.byte(userAmp.address + 1), lost ? '4D' : '42');
        assert.deepEqual(view.kinds(), []);
    }
});

// An amplifier that stores the temporary patch on PATCH_WRITE and answers it, and on PATCH_SELECT
// reports the new current patch, as the real one does. selects: the patches it answers a select
// of (all when not given).
function writingAmp(p, amp, selects) {
    const P = p.window.Parameter;
    const blocks = p.window.EditorSetting.TempPatch.blocks;
    const original = amp.onMessage.bind(amp);
    amp.current = 0;
    amp.onMessage = (t) => {
        original(t);
        const at = t.substr(16, 10);
        const value = t.substring(26, t.length - 4);
        if (at === '127F000104') {
            const nn = parseInt(value.substr(2, 2), 16);
            for (const bid of blocks) {
                const from = P.getblock(bid);
                const to = P.getblock(p.window._bid(bid, nn));
                for (let i = 0; i < from.size; i++) {
                    amp.memory.set(to.address + i, amp.memory.get(from.address + i) || 0);
                }
            }
            amp.notify('7F000104', value);
        } else if (at === '127F000100') {
            const nn = parseInt(value.substr(2, 2), 16);
            if (!selects || selects.includes(nn)) {
                amp.current = nn;
                amp.notify('00000000', value.substr(2, 2));
            }
        }
    };
    p.bridge.onSend = amp.onMessage;
}

// The patch numbers the page sent PATCH_SELECT for, from the index of the received texts.
function selectsOf(amp, from) {
    return amp.received.slice(from).filter((t) => t.substr(16, 10) === '127F000100').map((t) => parseInt(t.substr(28, 2), 16));
}

test('a patch chosen while a write runs is selected once the write, its select and its reads have ended', () => {
    const { p, view, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    writingAmp(p, amp);
    const dc = p.window.deviceCommand;
    const seen = [];
    p.window.__seen = seen;
    p.run('EditorEvents.on("patchWriting", function (f) { window.__seen.push("writing " + f); })');
    const from = amp.received.length;
    assert.equal(dc.writePatch(8, 'HELD', () => seen.push('done'), () => seen.push('failed')), true);
    assert.equal(dc.writing(), true);
    assert.equal(dc.writePatch(2, 'OTHER'), false, 'one write at a time');
    // Two choices during the write: the last one counts. Also after the write's own select.
    assert.equal(dc.afterWrite(() => dc.selectPatch(5)), true);
    p.clock.advance(3);
    assert.equal(dc.afterWrite(() => { seen.push('held'); dc.selectPatch(3); }), true);
    p.clock.until(() => amp.current === 8);
    assert.deepEqual(selectsOf(amp, from), [8]);
    p.clock.until(() => !dc.writing());
    assert.deepEqual(seen, ['writing true', 'writing false', 'done', 'held']);
    p.clock.advance(2000);
    assert.deepEqual(selectsOf(amp, from), [8, 3]);
    // The held select goes out after the write's last read, the patch names.
    const names = amp.received.map((t, i) => [t, i]).filter(([t, i]) => i >= from && t.substr(16, 10) === '1130100000');
    const held = amp.received.findIndex((t, i) => i >= from && t.substr(16, 10) === '127F000100' && t.substr(28, 2) === '03');
    assert.ok(names.length > 0 && names[names.length - 1][1] < held, 'after the names are read');
    assert.equal(amp.current, 3);
    assert.equal(p.window.deviceNotification.currentPatch(), 3);
    assert.equal(dc.afterWrite(() => {}), false, 'nothing is held once no write runs');
    assert.deepEqual(view.kinds(), []);
});

test('a write that stops drops the patch chosen meanwhile; RETRY keeps it', () => {
    const cases = [
        { name: 'CANCEL of COMMUNICATION ERROR', end: (ctx) => ctx.view.press('communication', 'CANCEL'), held: false },
        { name: 'the amplifier unplugged', end: (ctx) => { ctx.p.bridge.inputs = [OTHER_IN]; ctx.p.post('midi', 'changed'); }, held: false },
        { name: 'RETRY answered', end: (ctx) => { ctx.answer(); ctx.view.press('communication', 'RETRY'); }, held: true }
    ];
    for (const c of cases) {
        const { p, view, amp } = start();
        view.press('chooseDevice', 'OK', AMP_IN);
        p.clock.advance(5000);
        // The write's select of patch 09 goes unanswered until the case says.
        const selects = [3];
        writingAmp(p, amp, selects);
        const dc = p.window.deviceCommand;
        const seen = [];
        const from = amp.received.length;
        dc.writePatch(8, 'STOPPED', () => seen.push('done'), () => seen.push('failed'));
        dc.afterWrite(() => dc.selectPatch(3));
        p.clock.advance(16000);
        assert.deepEqual(view.kinds(), ['communication'], c.name);
        assert.equal(dc.writing(), true, c.name + ': the error dialog still holds the write');
        c.end({ p, view, answer: () => selects.push(8) });
        p.clock.advance(5000);
        assert.equal(dc.writing(), false, c.name);
        assert.deepEqual(seen, [c.held ? 'done' : 'failed'], c.name);
        assert.deepEqual(selectsOf(amp, from), c.held ? [8, 8, 3] : [8], c.name);
        assert.equal(dc.afterWrite(() => {}), false, c.name);
    }
});

// The amplifier's ports go (nothing sent reaches it) and come back, as a killed and restarted
// simulator's do.
function unplug(p) {
    p.bridge.inputs = [];
    p.bridge.outputs = [];
    p.bridge.onSend = () => {};
}

function plugIn(p, amp) {
    p.bridge.inputs = [AMP_IN];
    p.bridge.outputs = [AMP_OUT];
    p.bridge.onSend = (t) => amp.onMessage(t);
}

test('DISCONNECTED connects by itself when the lost amplifier is listed again, with or without a change event', () => {
    for (const announced of [true, false]) {
        const { p, view, mcc, amp } = start();
        view.press('chooseDevice', 'OK', AMP_IN);
        p.clock.advance(5000);
        unplug(p);
        p.post('midi', 'changed');
        assert.deepEqual(view.kinds(), ['disconnected']);
        p.clock.advance(3000);
        assert.deepEqual(view.kinds(), ['disconnected'], 'nothing to connect while it is away');
        plugIn(p, amp);
        if (announced) {
            p.post('midi', 'changed');
        }
        p.clock.until(() => mcc.isConnected(), 8000);
        assert.deepEqual(view.kinds(), [], 'the dialog closed by itself');
        assert.equal(amp.mode, 1, 'claimed again');
    }
});

test('a lost amplifier that stays listed (silent, or its error came first) is not connected again by itself', () => {
    const { p, view, mcc } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    p.post('midi', 'error', '68');
    assert.deepEqual(view.kinds(), ['disconnected']);
    const before = p.bridge.calls.filter((c) => c.method === 'inconnect').length;
    p.clock.advance(10000);
    assert.deepEqual(view.kinds(), ['disconnected']);
    assert.equal(p.bridge.calls.filter((c) => c.method === 'inconnect').length, before);
    // OK connects it, also with the lost amplifier's record from the list as it was first shown.
    view.press('disconnected', 'OK', view.visible.get('disconnected').inputs[0]);
    p.clock.until(() => mcc.isConnected(), 8000);
});

test('OK of DISCONNECTED while the lists are a poll behind connects the amplifier that is back', () => {
    const { p, view, mcc, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    unplug(p);
    p.post('midi', 'changed');
    plugIn(p, amp);
    // No change event yet, and the list shown still empty: nothing is selected.
    view.press('disconnected', 'OK', undefined);
    p.clock.until(() => mcc.isConnected(), 8000);
    assert.deepEqual(view.kinds(), []);
});

test('changes made while the amplifier was away are sent when it is back and read back; offline says they were not sent', () => {
    for (const back of [true, false]) {
        const { p, view, mcc, amp } = start();
        const held = [];
        p.window.EditorEvents.on('heldEdits', (count, sent) => held.push([count, sent]));
        view.press('chooseDevice', 'OK', AMP_IN);
        p.clock.advance(5000);
        const P = p.window.Parameter;
        const TEMP_AMP = P.getblock('PATCH%AMP').address;
        P.setValue('PATCH%AMP%1', 'INTEGER1x7', 0, 20);
        p.clock.advance(200);
        assert.equal(amp.byte(TEMP_AMP + 1), '14', 'sent while connected');
        // The amplifier goes before the poll says so: this edit leaves into nothing.
        unplug(p);
        P.setValue('PATCH%AMP%1', 'INTEGER1x7', 0, 30);
        p.clock.advance(200);
        p.post('midi', 'changed');
        assert.deepEqual(view.kinds(), ['disconnected']);
        assert.equal(amp.byte(TEMP_AMP + 1), '14');
        if (!back) {
            view.press('disconnected', 'CANCEL');
            assert.deepEqual(held, [[1, false]]);
            continue;
        }
        plugIn(p, amp);
        p.post('midi', 'changed');
        p.clock.until(() => mcc.isConnected(), 8000);
        p.clock.advance(3000);
        assert.equal(amp.byte(TEMP_AMP + 1), '1E', 'the edit reached the amplifier after the reconnect');
        assert.equal(P.value('PATCH%AMP%1', 'INTEGER1x7', 0), 30, 'and the page shows it, not the value read at the connect');
        assert.ok(amp.requests.some((r) => r.address === TEMP_AMP + 1 && r.size === 1), 'read back');
        assert.deepEqual(held, [[1, true]]);
        assert.deepEqual(view.kinds(), []);
    }
});

test('a re-read cut short by the loss is dropped: no COMMUNICATION ERROR after the reconnect', () => {
    const { p, view, mcc, amp } = start();
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.advance(5000);
    amp.notify('00000000', '03');
    p.clock.advance(520); // the re-read of the temporary patch has begun
    unplug(p);
    p.clock.advance(50);
    p.post('midi', 'changed');
    assert.deepEqual(view.kinds(), ['disconnected']);
    // Away long enough for the re-read's repeats to have gone, not for its time-out, which then
    // falls into the reconnect.
    p.clock.advance(14500);
    plugIn(p, amp);
    p.post('midi', 'changed');
    p.clock.until(() => mcc.isConnected(), 8000);
    p.clock.advance(20000);
    assert.deepEqual(view.kinds(), []);
    assert.equal(mcc.isConnected(), true);
});

test('the device lists are watched only while the choice is open; a connected page at rest keeps only its link watch', () => {
    const { p, view, mcc } = start();
    let listed = 0;
    const list = p.bridge.$$midi.inendpoints;
    p.bridge.$$midi.inendpoints = (...args) => { listed++; return list(...args); };
    const listings = () => listed;
    const before = listings();
    p.clock.advance(3000);
    assert.ok(listings() >= before + 2, 'the open choice follows the ports');
    view.press('chooseDevice', 'OK', AMP_IN);
    p.clock.until(() => mcc.isConnected(), 8000);
    p.clock.advance(5000);
    const watched = listings();
    p.clock.advance(10000);
    assert.equal(listings(), watched, 'no listing once the choice has closed');
    assert.equal(p.window.midiController.timer, null, 'no send clock with nothing to send');
    // What is left: the link watch's one time-out, which a message from the amplifier resets.
    const due = [...p.clock.timers.values()];
    assert.equal(due.length, 1, JSON.stringify(due.map((t) => ({ in: t.due - p.clock.now, every: t.every }))));
    assert.equal(due[0].every, 0);
});
