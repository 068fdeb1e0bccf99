'use strict';
// The editor and tk30-virtual-amp on one JACK server with the dummy driver: connecting, every
// failure dialog of the connect sequence, the link watch, and what the editor put on the wire.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, run, waitFor, scaled } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');
const { checkWire } = require('./lib/wire');

const TIMEOUT_MS = 15000; // ProductSetting.timeout
const IDENTITY_REQUEST = 'F07E7F0601F7';

// One server for the file; each case brings its own home, display, amplifier and editor, and
// ends them before the next case starts.
let jack;
before(async () => {
    // Real-time where allowed, so that the dump's frame times keep to the clock.
    jack = await JackServer.start({ realtime: true });
});
after(async () => {
    if (jack) {
        await jack.stop();
    }
});

let serial = 0;

async function setUp(t, { ampArgs = [], amp = true, windowManager = false } = {}) {
    const ctx = { peers: [] };
    t.after(async () => {
        // The editor quits rather than being killed, so that the shared server loses no
        // client uncleanly; then its peers go.
        for (const editor of ctx.env ? ctx.env.editors : []) {
            if (editor.driver && editor.isRunning())
                await editor.exit().catch(() => {});
        }
        for (const peer of ctx.peers)
            await peer.stop();
        if (ctx.env)
            await ctx.env.close();
    });
    ctx.env = await TestEnvironment.create({ windowManager });
    // A name of its own: libjack binds its client sockets by client name alone, machine-wide.
    ctx.name = `TK-30-${process.pid}-${++serial}`;
    if (amp)
        ctx.amp = await startAmp(ctx, ampArgs);
    return ctx;
}

async function startAmp(ctx, args = []) {
    const amp = await VirtualAmp.start({ env: jack.env(), args: ['--name', ctx.name, ...args] });
    ctx.peers.unshift(amp);
    return amp;
}

async function launch(ctx) {
    const editor = await ctx.env.launch({ env: jack.env() });
    await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
        'typeof midiConnectionController === "object"'), { what: 'the editor page' });
    return editor;
}

// The dialog now shown: its kind and title, or null.
function dialog(editor) {
    return editor.exec(`
        var el = $('.ui-dialog:visible').last();
        return el.length ? { kind: el.attr('data-dialog'), title: el.find('.ui-dialog-title').text() } : null;`);
}

async function waitForDialog(editor, kind, timeout = 10000) {
    return waitFor(async () => {
        const shown = await dialog(editor);
        return shown && shown.kind === kind ? shown : null;
    }, { timeout, what: `the dialog ${kind}` });
}

async function press(editor, kind, label) {
    const pressed = await editor.exec(`
        var label = arguments[1];
        var button = $('.ui-dialog[data-dialog="' + arguments[0] + '"] .ui-dialog-buttonpane button')
            .filter(function () { return $(this).text() === label; });
        button.trigger('click');
        return button.length;`, kind, label);
    assert.equal(pressed, 1, `${label} of ${kind}`);
}

async function choose(editor) {
    await waitForDialog(editor, 'chooseDevice');
    await press(editor, 'chooseDevice', 'OK');
}

function connected(editor, timeout = 15000) {
    return waitFor(() => editor.exec('return midiConnectionController.isConnected()'),
        { timeout, what: 'the connection' });
}

function isConnected(editor) {
    return editor.exec('return midiConnectionController.isConnected()');
}

// jack_midi_dump as one more output of the editor, open before the connect starts: the editor
// sends every message to each output it has open.
async function tap(ctx, editor) {
    const dump = await jack.midiDump();
    ctx.peers.unshift(dump);
    const found = await editor.exec('var port = arguments[0]; var e = $native.midi.output.endpoints()' +
        '.filter(function (e) { return e.MIDIEndpointIndexKey === port; })[0];' +
        ' if (e) { $native.midi.output.connect(e); } return !!e;', dump.port);
    assert.ok(found, 'the dump is listed');
    return dump;
}

// Resolves once the amplifier has had nothing for half a second.
async function quiet(amp) {
    let last = -1;
    await waitFor(async () => {
        const { received } = await amp.state();
        const still = received === last;
        last = received;
        return still;
    }, { interval: 500, what: 'the line to go quiet' });
}

test('first start asks for the device and reads it; the close button releases it; the next start connects by itself', async (t) => {
    const ctx = await setUp(t, { windowManager: true });
    await ctx.amp.command(`set 30500000 ${Buffer.from('E2E NAME'.padEnd(16)).toString('hex').toUpperCase()}`);
    let editor = await launch(ctx);
    const shown = await waitForDialog(editor, 'chooseDevice');
    assert.equal(shown.title, 'SELECT DEVICE');
    assert.deepEqual(await editor.exec('return $(".dialog-devices:visible option").map(function () {' +
        ' return $(this).text(); }).get()'), [ctx.name]);
    await press(editor, 'chooseDevice', 'OK');
    await connected(editor);
    assert.equal(await dialog(editor), null);
    const state = await ctx.amp.state();
    assert.equal(state.mode, 1, 'claimed');
    // The patch names were read: the list shows the one the amplifier was given.
    assert.equal(await editor.exec('return EditorPages.patchNames()[4]'), 'E2E NAME');
    const stored = await editor.exec('return [appStorage.get("input"), appStorage.get("output")]');
    assert.equal(stored[0].MIDIEndpointIndexKey, `${ctx.name}:out`);
    assert.equal(stored[1].MIDIEndpointIndexKey, `${ctx.name}:in`);

    // The close button (Alt+F4 through the window manager): release, then the editor quits.
    const window = await waitFor(() => ctx.env.display.editorWindow(), { what: 'the window' });
    const key = await run('xdotool', ['windowactivate', '--sync', window.id, 'key', '--clearmodifiers', 'alt+F4'],
        { env: { ...process.env, DISPLAY: ctx.env.display.name } });
    assert.equal(key.status, 0, key.stderr);
    await editor.ended();
    assert.equal((await ctx.amp.state()).mode, 0, 'released on exit');

    editor = await launch(ctx);
    await connected(editor);
    assert.equal(await dialog(editor), null);
    assert.equal((await ctx.amp.state()).mode, 1);
});

test('no ports: DEVICE NOT FOUND, and REFRESH finds an amplifier plugged in since', async (t) => {
    const ctx = await setUp(t, { amp: false });
    const editor = await launch(ctx);
    const shown = await waitForDialog(editor, 'deviceNotFound');
    assert.equal(shown.title, 'DEVICE NOT FOUND');
    await startAmp(ctx);
    await press(editor, 'deviceNotFound', 'REFRESH');
    await choose(editor);
    await connected(editor);
});

for (const [name, ampArgs, kind, title, retry] of [
    ['no identity reply', ['--no-identity'], 'wrongDevice', 'WRONG DEVICE', null],
    ['held by another editor', ['--held'], 'alreadyConnected', 'DEVICE IS ALREADY CONNECTED WITH ANOTHER EDITOR', 'held 0'],
    // The request and both of its repeats go unanswered.
    ['a dropped reply during the connect', ['--drop', '7F000001:3'], 'communication', 'COMMUNICATION ERROR', ''],
]) {
    test(`${name}: ${title}${retry !== null ? ', and RETRY connects' : ''}`, async (t) => {
        const ctx = await setUp(t, { ampArgs });
        const editor = await launch(ctx);
        await choose(editor);
        const shown = await waitForDialog(editor, kind, TIMEOUT_MS + 5000);
        assert.equal(shown.title, title);
        assert.equal(await isConnected(editor), false);
        if (retry === null)
            return;
        if (retry)
            await ctx.amp.command(retry);
        await press(editor, kind, 'RETRY');
        await connected(editor);
        assert.equal((await ctx.amp.state()).mode, 1);
    });
}

test('two replies lost during the connect: the request is asked again and the connect goes on', async (t) => {
    const ctx = await setUp(t, { ampArgs: ['--drop', '7F000001:2'] });
    const editor = await launch(ctx);
    await choose(editor);
    const started = Date.now();
    await connected(editor);
    assert.ok(Date.now() - started < TIMEOUT_MS, 'well before the time-out');
    assert.equal(await editor.exec('return Dialogs.shown()'), null);
    assert.equal((await ctx.amp.state()).mode, 1);
});

test('with the level check on: OLD VERSION OF the amplifier or of the editor, and a matching level connects', async (t) => {
    const ctx = await setUp(t);
    const editor = await launch(ctx);
    await waitForDialog(editor, 'chooseDevice');
    // A copy of the settings that checks the protocol level, in place of the page's own.
    const settings = path.join(ctx.env.home.contentFolder, 'js', 'config', 'ProductSetting.js');
    const original = fs.readFileSync(settings, 'utf8');
    const checked = original.replace('developmentMode: true', 'developmentMode: false')
        .replace('communicationLevel: 0', 'communicationLevel: 1');
    assert.notEqual(checked, original);
    fs.writeFileSync(settings, checked);

    for (const [level, kind, title] of [
        [0, 'oldInstrument', 'OLD VERSION OF TK-30'],
        [2, 'oldApplication', 'OLD VERSION OF TK-30 EDITOR'],
    ]) {
        await ctx.amp.command(`level ${level}`);
        await editor.driver.navigate().refresh();
        await choose(editor);
        const shown = await waitForDialog(editor, kind);
        assert.equal(shown.title, title);
        assert.equal(await isConnected(editor), false);
        assert.equal((await ctx.amp.state()).mode, 0, 'not claimed');
        await press(editor, kind, 'OK');
        await waitForDialog(editor, 'offline');
    }
    await ctx.amp.command('level 1');
    await editor.driver.navigate().refresh();
    await choose(editor);
    await connected(editor);
});

test('the amplifier going away while connected: DISCONNECTED', async (t) => {
    const ctx = await setUp(t);
    const editor = await launch(ctx);
    await choose(editor);
    await connected(editor);
    await ctx.amp.stop();
    const shown = await waitForDialog(editor, 'disconnected');
    assert.equal(shown.title, 'DISCONNECTED');
    assert.equal(await isConnected(editor), false);
});

test('a silent amplifier is probed after 15 s and dropped 15 s later', async (t) => {
    const ctx = await setUp(t);
    const editor = await launch(ctx);
    await waitForDialog(editor, 'chooseDevice');
    const dump = await tap(ctx, editor);
    await press(editor, 'chooseDevice', 'OK');
    await connected(editor);
    // The requests after connecting and the re-read they set off have been answered.
    await quiet(ctx.amp);
    await ctx.amp.command('silent 0');
    const silent = Date.now();
    const sent = dump.messages.length;
    await waitFor(() => dump.messages.indexOf(IDENTITY_REQUEST, sent) >= 0,
        { timeout: TIMEOUT_MS + 5000, interval: 100, what: 'the probe' });
    const probed = Date.now() - silent;
    // Late by a busy machine's timers at most, which the time scale allows for.
    assert.ok(probed >= TIMEOUT_MS - 1000 && probed <= TIMEOUT_MS + scaled(2000), `probed after ${probed} ms`);
    assert.equal(await isConnected(editor), true);
    const shown = await waitForDialog(editor, 'disconnected', TIMEOUT_MS + 5000);
    const dropped = Date.now() - silent;
    assert.equal(shown.title, 'DISCONNECTED');
    assert.ok(dropped >= 2 * TIMEOUT_MS - 1000, `dropped after ${dropped} ms`);
    assert.equal(await isConnected(editor), false);
});

test('device id 11: every later message uses it; each left with a right checksum and no sooner than the pacing allows', async (t) => {
    const ctx = await setUp(t, { ampArgs: ['--device-id', '11'] });
    const editor = await launch(ctx);
    await waitForDialog(editor, 'chooseDevice');
    const logFrom = jack.log.length;
    const dump = await tap(ctx, editor);
    await press(editor, 'chooseDevice', 'OK');
    await connected(editor);
    await quiet(ctx.amp);
    const received = (await ctx.amp.state()).received;
    await dump.waitFor(received);
    const { messages } = dump;
    assert.equal(messages.length, received, 'the dump saw what the amplifier got');
    assert.ok(messages.length > 30, `${messages.length} messages`);

    assert.equal(messages[0], IDENTITY_REQUEST, 'the identity request first');
    assert.ok(messages.slice(1).every((m) => m.startsWith('F07D11')), 'device id 11 throughout');
    const wire = checkWire(dump, { deviceId: 0x11, late: jack.xruns(logFrom) });
    assert.deepEqual(wire.malformed, []);
    assert.deepEqual(wire.early, [], `${wire.excused.length} gap(s) excused by late cycles`);
    const state = await ctx.amp.state();
    assert.equal(state.dropped, 0, 'the amplifier took every message at its rate');
    assert.equal(state.refused, 0, 'every request inside one block');
    t.diagnostic(`closest to the pacing: ${wire.margin.toFixed(1)} ms; ${jack.xruns(logFrom).length} late cycle(s)`);
});
