'use strict';
// MIDI in the real program: the editor on a JACK dummy server with the virtual amplifier and
// jack_midi_dump as its peers, driven through its page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');

async function setUp(t) {
    const jack = await JackServer.start();
    const peers = [];
    let env;
    // Peers and the editor go before their server, so that none talks to a dead one.
    t.after(async () => {
        for (const peer of peers)
            await peer.stop();
        if (env)
            await env.close();
        await jack.stop();
    });
    env = await TestEnvironment.create();
    const editor = await env.launch({ env: jack.env() });
    await editor.openProbe();
    return { jack, env, editor, peers };
}

async function midiEvents(editor, type, count) {
    const found = [];
    await waitFor(async () => {
        for (const text of await editor.events()) {
            const fields = text.split('\f');
            if (fields[0] === 'midi' && fields[1] === type)
                found.push(fields.slice(2));
        }
        return found.length >= count;
    }, { what: `${count} midi ${type} event(s)` });
    return found;
}

test('the editor lists the amplifier, but never its own ports, and talks with it', async (t) => {
    const { jack, editor, peers } = await setUp(t);
    const name = `TK-30-${process.pid}`;
    peers.push(await VirtualAmp.start({ env: jack.env(), args: ['--name', name] }));
    await midiEvents(editor, 'changed', 1);

    const lists = await editor.exec('return [$$midi.inendpoints(), $$midi.outendpoints()]');
    const inputs = JSON.parse(lists[0]);
    const outputs = JSON.parse(lists[1]);
    assert.deepEqual(inputs.map((e) => e.MIDIEndpointIndexKey), [`${name}:out`]);
    assert.deepEqual(outputs.map((e) => e.MIDIEndpointIndexKey), [`${name}:in`]);
    assert.deepEqual(inputs[0], {
        MIDIDeviceNameKey: name,
        MIDIEntityNameKey: name,
        MIDIEndpointUIDKey: `${name}${name}:out`,
        MIDIEndpointIndexKey: `${name}:out`,
    });

    await editor.exec(
        '$$midi.inconnect(JSON.stringify(arguments[0])); $$midi.outconnect(JSON.stringify(arguments[1]));',
        inputs[0], outputs[0]);
    // Open ports of our own exist now; the lists stay as they were.
    assert.equal((await jack.ports()).length, 4);
    assert.deepEqual(await editor.exec('return [$$midi.inendpoints(), $$midi.outendpoints()]'), lists);

    await editor.exec("$$midi.send('F07E7F0601F7')");
    const [[reply, tick]] = await midiEvents(editor, 'message', 1);
    assert.match(reply, /^F07E..0602.*F7$/);
    assert.match(tick, /^\d+$/);
});

test('what the page sends leaves as whole messages, and a vanished port is one error', async (t) => {
    const { jack, editor } = await setUp(t);
    const dump = await jack.midiDump();
    const endpoint = await editor.exec(
        'var port = arguments[0]; return JSON.parse($$midi.outendpoints()).filter(function (e) {' +
        ' return e.MIDIEndpointIndexKey === port; })[0]', dump.port);
    assert.ok(endpoint, 'the dump is listed');
    await editor.exec('$$midi.outconnect(JSON.stringify(arguments[0]))', endpoint);
    await editor.exec("$$midi.send('f07e'); $$midi.send('7f0601f7'); $$midi.send('903C403C00')");
    assert.deepEqual(await dump.waitFor(3), ['F07E7F0601F7', '903C40', '903C00']);

    await dump.stop();
    await waitFor(async () => !(await jack.ports()).includes(dump.port), { what: 'the port to go' });
    // A failed connect afterwards marks the end: its event comes after whatever the sends posted.
    await editor.exec(`$$midi.send('903C40'); $$midi.send('903C41');
        $$midi.inconnect(JSON.stringify({ MIDIDeviceNameKey: 'nowhere', MIDIEntityNameKey: 'nowhere',
            MIDIEndpointUIDKey: 'nowherenowhere:out', MIDIEndpointIndexKey: 'nowhere:out' }));`);
    const seen = [];
    await waitFor(async () => {
        // The port list's "changed" for the vanished dump may come too, at its own time.
        seen.push(...(await editor.events()).map((text) => text.split('\f'))
            .filter((f) => f[0] === 'midi' && (f[1] === 'error' || f[1] === 'connectfailed')));
        return seen.some((f) => f[1] === 'connectfailed');
    }, { what: 'the failed connect', seen: () => JSON.stringify(seen) });
    assert.deepEqual(seen.map((f) => f[1] === 'error' ? f.slice(1) : f[1]), [['error', '68'], 'connectfailed']);
});
