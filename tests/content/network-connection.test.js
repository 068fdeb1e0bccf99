'use strict';
// The editor choosing and using an amplifier on the network, beside the MIDI ports, on the
// fake bridge with a fake $$vorlo whose sends reach the fake amplifier.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, endpoint, recordingDialogView, plain } = require('./lib/harness');
const { FakeAmp } = require('./lib/fakeAmp');

const AMP_IN = endpoint('TK-30', 'out');
const AMP_OUT = endpoint('TK-30', 'in');
const DEVICE = {
    VorloDeviceAddressKey: '127.0.0.1', VorloDeviceCapsKey: 3, VorloDeviceImageKey: 1,
    VorloDeviceManufacturerKey: 'Tarvik', VorloDeviceNameKey: 'TK-30', VorloDevicePortNoKey: 40000,
    VorloDeviceStatusKey: 0, VorloDeviceUIDKey: 'TK30AMP0-00030001', VorloDeviceVersionKey: '1.0'
};

function start(options = {}) {
    const calls = [];
    const record = (module, method) => (...args) => { calls.push([module, method, ...args]); };
    const vorlo = {
        discovery: record('vorlo', 'discovery'),
        connect: record('vorlo', 'connect'),
        disconnect: record('vorlo', 'disconnect'),
        send: (text) => {
            calls.push(['vorlo', 'send', text]);
            amp.onMessage(text);
        }
    };
    const audio = { output: record('player', 'output') };
    const recorder = { input: record('recorder', 'input') };
    const p = loadPage({ globals: { $$vorlo: vorlo, $$player: audio, $$recorder: recorder } });
    const view = recordingDialogView();
    p.window.Dialogs.setView(view);
    p.bridge.inputs = options.inputs || [];
    p.bridge.outputs = options.outputs || [];
    if (options.storage !== undefined) {
        p.bridge.storage = options.storage;
    }
    const amp = new FakeAmp(p, { module: 'vorlo' });
    p.bridge.onSend = (text) => { throw new Error('sent on the MIDI port: ' + text); };
    p.window.deviceNotification.start();
    p.window.midiConnectionController.attach();
    p.window.midiConnectionController.startInitSetting();
    return { p, view, amp, calls, mcc: p.window.midiConnectionController };
}

const of = (calls, method) => calls.filter((c) => c[1] === method);

test('a network amplifier is offered beside the MIDI ports and works like one', () => {
    const { p, view, amp, calls, mcc } = start({ inputs: [AMP_IN], outputs: [AMP_OUT] });
    assert.equal(of(calls, 'discovery').length, 1);
    assert.deepEqual(view.kinds(), ['chooseDevice']);
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    const network = mcc.inputs().filter((e) => e.VorloDevice);
    assert.equal(network.length, 1, 'one entry per uid');
    assert.equal(network[0].MIDIEntityNameKey, 'TK-30 (network 127.0.0.1)');
    assert.equal(mcc.inputs().length, 2);

    view.press('chooseDevice', 'OK', network[0]);
    assert.deepEqual(of(calls, 'connect').map((c) => JSON.parse(c[2])), [DEVICE]);
    assert.equal(p.bridge.calls.filter((c) => c.method.endsWith('inconnect')).length, 0, 'no MIDI port opened');
    p.clock.advance(1000);
    assert.equal(of(calls, 'send').length, 0, 'nothing is sent before the link is up');

    p.post('vorlo', 'connected', JSON.stringify(DEVICE));
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
    assert.equal(mcc.isOnNetwork(), true);
    assert.equal(amp.mode, 1, 'claimed over the link');
    const sent = of(calls, 'send').map((c) => c[2]);
    assert.equal(sent[0], 'F07E7F0601F7');
    assert.ok(sent.every((t) => /^F0[0-9A-F]*F7$/.test(t) && t.indexOf('F7') === t.length - 2),
        'one whole message per send');
    assert.deepEqual(plain(JSON.parse(p.bridge.storage).input.VorloDevice), DEVICE);
    assert.deepEqual(of(calls, 'output').map((c) => c[2]), [true]);
    assert.deepEqual(of(calls, 'input').map((c) => c[2]), [true]);

    // An edit goes over the link and lands in the amplifier.
    p.run('midiController.dt1(nibble(0x30003000), "2A")');
    p.clock.advance(100);
    assert.deepEqual(plain(amp.dataSets.at(-1).data), ['2A']);

    p.post('vorlo', 'closed', JSON.stringify(DEVICE));
    assert.deepEqual(view.kinds(), ['disconnected']);
    assert.equal(mcc.isConnected(), false);
    assert.equal(of(calls, 'disconnect').length, 1);
    assert.deepEqual(of(calls, 'output').map((c) => c[2]), [true, false]);
});

test('the next start finds the stored network amplifier again, or offers what there is', () => {
    const storage = JSON.stringify({ input: { MIDIEndpointUIDKey: 'vorlo:' + DEVICE.VorloDeviceUIDKey,
        VorloDevice: Object.assign({}, DEVICE, { VorloDeviceAddressKey: '127.0.0.9' }) } });
    let s = start({ storage });
    assert.deepEqual(s.view.kinds(), [], 'waits for discovery');
    s.p.clock.advance(1000);
    s.p.post('vorlo', 'found', JSON.stringify(DEVICE));
    assert.deepEqual(of(s.calls, 'connect').map((c) => JSON.parse(c[2]).VorloDeviceAddressKey), ['127.0.0.1'],
        'the address discovery gave now, not the stored one');

    s = start({ storage, inputs: [AMP_IN], outputs: [AMP_OUT] });
    s.p.clock.advance(3100);
    assert.deepEqual(s.view.kinds(), ['chooseDevice']);
    assert.equal(of(s.calls, 'connect').length, 0);

    s = start({ storage });
    s.p.clock.advance(3100);
    assert.deepEqual(s.view.kinds(), ['deviceNotFound']);
    s.p.post('vorlo', 'found', JSON.stringify(Object.assign({}, DEVICE, { VorloDeviceUIDKey: 'OTHER-1' })));
    assert.deepEqual(s.view.kinds(), ['chooseDevice'], 'a device found replaces DEVICE NOT FOUND');
});

test('a network link that fails is tried once more where discovery finds the amplifier now, then NETWORK CONNECTION ERROR', () => {
    const { p, view, calls, mcc } = start();
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    view.press('chooseDevice', 'OK', mcc.inputs()[0]);
    const asked = of(calls, 'discovery').length;
    p.post('vorlo', 'connectfailed', JSON.stringify(DEVICE));
    assert.deepEqual(view.kinds(), [], 'no dialog while discovery is asked');
    assert.equal(of(calls, 'discovery').length, asked + 1, 'asked where it is now');
    const moved = Object.assign({}, DEVICE, { VorloDevicePortNoKey: 40001 });
    p.post('vorlo', 'found', JSON.stringify(moved));
    assert.deepEqual(of(calls, 'connect').map((c) => JSON.parse(c[2]).VorloDevicePortNoKey), [40000, 40001]);
    // There neither: the failure is named as the network link's.
    p.post('vorlo', 'connectfailed', JSON.stringify(moved));
    assert.deepEqual(view.kinds(), ['networkConnection']);
    assert.equal(view.visible.get('networkConnection').definition.title, 'NETWORK CONNECTION ERROR');
    assert.equal(mcc.isOnNetwork(), false);
    const moreMoved = Object.assign({}, DEVICE, { VorloDevicePortNoKey: 40002 });
    p.post('vorlo', 'found', JSON.stringify(moreMoved));
    // A choice made in the list as it was first shown stands for the device as listed now.
    view.press('networkConnection', 'RETRY', view.visible.get('networkConnection').inputs[0]);
    assert.deepEqual(of(calls, 'connect').map((c) => JSON.parse(c[2]).VorloDevicePortNoKey), [40000, 40001, 40002]);

    // An amplifier that answers from where it was: the failure at once after the answer.
    p.post('vorlo', 'connectfailed', JSON.stringify(moreMoved));
    assert.deepEqual(view.kinds(), []);
    p.post('vorlo', 'found', JSON.stringify(moreMoved));
    assert.deepEqual(view.kinds(), ['networkConnection']);
    // And one that does not answer at all: after the answer's time.
    view.press('networkConnection', 'RETRY', mcc.inputs()[0]);
    p.post('vorlo', 'connectfailed', JSON.stringify(moreMoved));
    assert.deepEqual(view.kinds(), []);
    p.clock.advance(2000);
    assert.deepEqual(view.kinds(), ['networkConnection']);
});

test('the DEVICE page\'s connect takes a network entry to the link, a MIDI one to the ports', () => {
    const { p, calls, mcc } = start({ inputs: [AMP_IN], outputs: [AMP_OUT] });
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    mcc.connectDevice(mcc.inputs()[1]);
    assert.equal(of(calls, 'connect').length, 1);
    assert.equal(mcc.isOnNetwork(), true);
    p.bridge.onSend = null;
    mcc.connectDevice(mcc.inputs()[0]);
    assert.equal(mcc.isOnNetwork(), false);
    assert.equal(of(calls, 'disconnect').length, 1, 'the link is left for the MIDI port');
    assert.deepEqual(p.bridge.calls.filter((c) => c.method === 'inconnect').map((c) => JSON.parse(c.args[0])), [AMP_IN]);
});

test('while a device dialog is open, discovery is asked again: who answers late is offered, who stops answering is not', () => {
    const { p, view, calls, mcc } = start({ inputs: [AMP_IN], outputs: [AMP_OUT] });
    assert.deepEqual(view.kinds(), ['chooseDevice']);
    // The start's one ask went out before the amplifier on the network listened.
    p.clock.until(() => of(calls, 'discovery').length === 2, 5000);
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    assert.deepEqual(plain(mcc.inputs().map((e) => e.MIDIEntityNameKey)), ['TK-30', 'TK-30 (network 127.0.0.1)']);
    // It stops answering: gone from the list by the next ask's end.
    const asks = of(calls, 'discovery').length;
    p.clock.until(() => of(calls, 'discovery').length === asks + 1, 5000);
    p.clock.advance(2000);
    assert.deepEqual(plain(mcc.inputs().map((e) => e.MIDIEntityNameKey)), ['TK-30']);
    // Once the dialog is closed, nothing is asked any more.
    view.press('chooseDevice', 'CANCEL');
    const after = of(calls, 'discovery').length;
    p.clock.advance(10000);
    assert.equal(of(calls, 'discovery').length, after);
});

test('a network amplifier lost while connected is connected again by itself once discovery finds it again', () => {
    const { p, view, amp, calls, mcc } = start();
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    view.press('chooseDevice', 'OK', mcc.inputs()[0]);
    p.post('vorlo', 'connected', JSON.stringify(DEVICE));
    p.clock.advance(5000);
    assert.equal(mcc.isConnected(), true);
    p.post('vorlo', 'closed', JSON.stringify(DEVICE));
    assert.deepEqual(view.kinds(), ['disconnected']);
    // Unanswered asks take it off the list; then it answers again, on another port.
    p.clock.advance(5000);
    assert.equal(mcc.inputs().length, 0);
    assert.equal(of(calls, 'connect').length, 1);
    const back = Object.assign({}, DEVICE, { VorloDevicePortNoKey: 40002 });
    p.post('vorlo', 'found', JSON.stringify(back));
    assert.deepEqual(view.kinds(), []);
    assert.deepEqual(of(calls, 'connect').map((c) => JSON.parse(c[2]).VorloDevicePortNoKey), [40000, 40002]);
    p.post('vorlo', 'connected', JSON.stringify(back));
    p.clock.until(() => mcc.isConnected(), 8000);
    assert.equal(amp.mode, 1);
});

test('a lost network amplifier answering from a new address is connected again before the lists missed it; the same address is not', () => {
    const { p, view, calls, mcc } = start();
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    view.press('chooseDevice', 'OK', mcc.inputs()[0]);
    p.post('vorlo', 'connected', JSON.stringify(DEVICE));
    p.clock.advance(5000);
    p.post('vorlo', 'closed', JSON.stringify(DEVICE));
    assert.deepEqual(view.kinds(), ['disconnected']);
    // Still answering where it was (a link lost while the amplifier stays up): not by itself.
    p.post('vorlo', 'found', JSON.stringify(DEVICE));
    assert.deepEqual(view.kinds(), ['disconnected']);
    assert.equal(of(calls, 'connect').length, 1);
    // Restarted on a new lease at once: found there before any ask went unanswered.
    const moved = Object.assign({}, DEVICE, { VorloDeviceAddressKey: '10.0.0.21' });
    p.post('vorlo', 'found', JSON.stringify(moved));
    assert.deepEqual(view.kinds(), []);
    assert.deepEqual(of(calls, 'connect').map((c) => JSON.parse(c[2]).VorloDeviceAddressKey), ['127.0.0.1', '10.0.0.21']);
});
