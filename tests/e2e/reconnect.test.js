'use strict';
// The amplifier lost and back while the editor runs, as `make run` has it: the simulator with
// its network side beside its MIDI ports. Killed and started again, or its JACK server stopped
// and started again, five rounds each: DISCONNECTED opens, closes by itself once the same
// amplifier is listed again (or OK connects it at once), the connect works at the first try,
// and an edit made while it was away reaches it after the reconnect; the same for PipeWire
// stopped and started again. And the device choice offering a network amplifier that starts
// answering only while it is open.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { PipeWireServer } = require('./lib/pipewire');
const { VirtualAmp } = require('./lib/virtualAmp');

const ROUNDS = 5;
const TEMP_AMP_GAIN = 0x30003001; // 7-bit notation, as the simulator's memory takes it

async function setUp(t, { pipewire = false } = {}) {
    const ctx = { amp: null };
    t.after(async () => {
        if (ctx.env)
            await ctx.env.close();
        if (ctx.amp)
            await ctx.amp.stop();
        if (ctx.jack)
            await (ctx.jack.close ? ctx.jack.close() : ctx.jack.stop());
    });
    // Real-time where allowed: a killed client then holds the graph for milliseconds.
    ctx.jack = pipewire ? await PipeWireServer.start() : await JackServer.start({ realtime: true });
    ctx.env = await TestEnvironment.create();
    // A name of its own (libjack binds client sockets by name, machine-wide), and a fixed
    // discovery port, so that the simulator started again answers where the editor asks.
    ctx.name = `TK-30-${process.pid}`;
    ctx.args = ['--name', ctx.name, '--network', '--discovery-port', String(20000 + (process.pid % 20000))];
    ctx.amp = await startAmp(ctx);
    ctx.editor = await ctx.env.launch({
        env: { ...ctx.jack.env(), ORVANT_VORLO_DISCOVERY_TARGETS: `127.0.0.1:${ctx.args[4]}` }
    });
    const editor = ctx.editor;
    await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
        'typeof midiConnectionController === "object"'), { what: 'the editor page' });
    // Every dialog the connection logic opens, in order.
    await editor.exec(`window.__opened = [];
        ['open', 'openChoosing'].forEach(function (name) {
            var open = Dialogs[name];
            Dialogs[name] = function (kind) { window.__opened.push(kind); return open.apply(Dialogs, arguments); };
        });`);
    // The device choice lists both sides of the simulator; OK takes its MIDI port.
    await waitFor(async () => (await devices(editor, 'chooseDevice')).length === 2,
        { timeout: 15000, what: 'the MIDI port and the network amplifier in the device choice' });
    assert.deepEqual(await devices(editor, 'chooseDevice'), [ctx.name, `${ctx.name} (network 127.0.0.1)`]);
    await press(editor, 'chooseDevice', 'OK');
    await connected(ctx);
    return ctx;
}

async function startAmp(ctx) {
    ctx.amp = await VirtualAmp.start({ env: ctx.jack.env(), args: ctx.args, midi: true });
    return ctx.amp;
}

function devices(editor, kind) {
    return editor.exec(`return $('.ui-dialog[data-dialog="' + arguments[0] + '"]:visible .dialog-devices option')
        .map(function () { return $(this).text(); }).get();`, kind);
}

function shown(editor) {
    return editor.exec(`var el = $('.ui-dialog:visible').last(); return el.length ? el.attr('data-dialog') : null;`);
}

// Presses a button of a dialog that is shown; answers false when it is not (any more).
function press(editor, kind, label) {
    return editor.exec(`var label = arguments[1];
        var button = $('.ui-dialog[data-dialog="' + arguments[0] + '"]:visible .ui-dialog-buttonpane button')
            .filter(function () { return $(this).text() === label; });
        button.trigger('click'); return button.length === 1;`, kind, label);
}

// Connected through the MIDI ports, its reads done, no dialog left; a time-out says where it stood.
async function connected(ctx, timeout = 20000) {
    try {
        await waitFor(() => ctx.editor.exec('return midiConnectionController.isConnected() && ' +
            '!midiConnectionController.isOnNetwork() && !$("#patch-write").prop("disabled") && !$(".ui-dialog:visible").length'),
        { timeout, what: 'the connection' });
    } catch (error) {
        const state = await ctx.editor.exec('return { connected: midiConnectionController.isConnected(), ' +
            'network: midiConnectionController.isOnNetwork(), opened: window.__opened }');
        throw new Error(`${error.message}: dialog shown ${await shown(ctx.editor)}, ${JSON.stringify(state)}`);
    }
}

// The editor's lists no longer have the simulator's MIDI port.
function portGone(ctx) {
    return waitFor(() => ctx.editor.exec(`var port = arguments[0];
        return midiConnectionController.inputs().every(function (e) { return e.VorloDevice || e.MIDIEndpointIndexKey !== port; });`,
    `${ctx.name}:out`),
    { what: 'the lists without the amplifier\'s port' });
}

// One round: the amplifier goes (`lose`), an edit is made at once, DISCONNECTED opens, the
// amplifier comes back (`restore`); by itself or by OK (`ok`) the editor connects at the first
// try, and the edit is in the amplifier.
async function round(t, ctx, n, { lose, restore, ok }) {
    const editor = ctx.editor;
    await editor.exec('window.__opened = []');
    const gain = 20 + n;
    await lose();
    // As a knob does it: the image, then the data set, which finds no amplifier.
    await editor.exec(`Parameter.setValue('PATCH%AMP%1', 'INTEGER1x7', 0, ${gain})`);
    await waitFor(async () => (await shown(editor)) === 'disconnected', { timeout: 15000, what: 'DISCONNECTED' });
    assert.equal(await editor.exec('return midiConnectionController.isConnected()'), false);
    await portGone(ctx);
    const started = Date.now();
    await restore();
    if (ok)
        await press(editor, 'disconnected', 'OK'); // unless it has already connected by itself
    await connected(ctx);
    const took = Date.now() - started;
    assert.deepEqual(await editor.exec('return window.__opened'), ['disconnected'], `round ${n}: no other dialog`);
    assert.equal((await ctx.amp.state()).mode, 1, 'claimed again');
    const expected = gain.toString(16).toUpperCase().padStart(2, '0');
    await waitFor(async () => (await ctx.amp.read(TEMP_AMP_GAIN, 1)) === expected,
        { what: `round ${n}: the edit made while the amplifier was away, in the amplifier` });
    await waitFor(() => editor.exec('return /^The change made while the TK-30 was away was sent to it$/.test(Notice.last())'),
        { what: 'the notice that it was sent' });
    assert.equal(await editor.exec(`return Parameter.value('PATCH%AMP%1', 'INTEGER1x7', 0)`), gain, 'the page shows it');
    t.diagnostic(`round ${n}${ok ? ' (OK)' : ''}: connected ${took} ms after the amplifier was back`);
}

test('the simulator killed and started again, five times: DISCONNECTED, then connected again at the first try', async (t) => {
    const ctx = await setUp(t);
    for (let n = 1; n <= ROUNDS; n++) {
        await round(t, ctx, n, {
            lose: async () => {
                ctx.amp.child.kill('SIGKILL');
                await ctx.amp.exited;
            },
            restore: () => startAmp(ctx),
            ok: n % 2 === 1
        });
    }
});

test('the JACK server stopped and started again, five times: DISCONNECTED, then connected again at the first try', async (t) => {
    const ctx = await setUp(t);
    for (let n = 1; n <= ROUNDS; n++) {
        await round(t, ctx, n, {
            lose: async () => {
                await ctx.jack.stop();
                // The simulator does not follow its server: it is started again with it.
                await ctx.amp.stop();
            },
            restore: async () => {
                await ctx.jack.startAgain();
                await startAmp(ctx);
            },
            ok: n % 2 === 1
        });
    }
});

test('PipeWire stopped and started again, three times: DISCONNECTED, then connected again at the first try', async (t) => {
    const ctx = await setUp(t, { pipewire: true });
    for (let n = 1; n <= 3; n++) {
        await round(t, ctx, n, {
            lose: async () => {
                await ctx.jack.stop();
                await ctx.amp.stop();
            },
            restore: async () => {
                await ctx.jack.startAgain();
                await startAmp(ctx);
            },
            ok: n === 2
        });
    }
});

test('the device choice follows discovery while it is open: an amplifier that answers later is offered, and chosen, connects', async (t) => {
    const ctx = {};
    t.after(async () => {
        if (ctx.env)
            await ctx.env.close();
        for (const amp of [ctx.net, ctx.amp])
            if (amp)
                await amp.stop();
        if (ctx.jack)
            await ctx.jack.stop();
    });
    ctx.jack = await JackServer.start();
    ctx.env = await TestEnvironment.create();
    const name = `TK-30-${process.pid}-late`;
    const port = 20000 + ((process.pid + 7) % 20000);
    ctx.amp = await VirtualAmp.start({ env: ctx.jack.env(), args: ['--name', name] });
    const editor = await ctx.env.launch({ env: { ...ctx.jack.env(), ORVANT_VORLO_DISCOVERY_TARGETS: `127.0.0.1:${port}` } });
    await waitFor(async () => (await devices(editor, 'chooseDevice')).length === 1, { timeout: 15000, what: 'the device choice' });
    // The start's discovery has gone unanswered; the network side comes up only now.
    ctx.net = await VirtualAmp.start({ network: true, midi: false, args: ['--discovery-port', String(port)] });
    await waitFor(async () => (await devices(editor, 'chooseDevice')).length === 2,
        { timeout: 10000, what: 'the network amplifier joining the open device choice' });
    assert.deepEqual(await devices(editor, 'chooseDevice'), [name, 'TK-30 (network 127.0.0.1)']);
    await editor.exec(`var select = $('.ui-dialog[data-dialog="chooseDevice"] .dialog-devices');
        select.val(select.find('option').eq(1).val()).trigger('change');`);
    await press(editor, 'chooseDevice', 'OK');
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && midiConnectionController.isOnNetwork()'),
        { timeout: 20000, what: 'the connection over the network' });
    assert.equal((await ctx.net.state()).mode, 1, 'the network amplifier claimed');
    assert.equal((await ctx.amp.state()).mode, 0, 'the MIDI one left alone');
});
