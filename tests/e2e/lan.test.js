'use strict';
// The editor on a LAN of network namespaces of the test's own: three network amplifiers, two on
// a bridge and one behind a second interface on another subnet, found by broadcast (no
// discovery targets); the link under packet loss, through a partition, and after an amplifier
// came back on a new address; two editors on one amplifier.
const lan = require('./lib/lan');

if (!lan.inside())
    return lan.runInside(__filename);

const test = require('node:test');
const assert = require('node:assert/strict');
const { Key, By } = require('selenium-webdriver');
const { TestEnvironment, waitFor } = require('./lib/program');
const { VirtualAmp } = require('./lib/virtualAmp');
const { press } = require('./lib/dialogs');

const TEMP_AMP = 0x30003000;
const PATCH_BLOCKS = ['PATCH_COM', 'EFX_SW', 'EFX_KNOB', 'AMP', 'CHORUS', 'FLANGER', 'PHASER', 'TREMOLO',
    'HEAVY_OCT', 'DELAY', 'REVERB', 'COMP', 'T_WAH', 'EQ', 'NS', 'PDL_WAH', 'PDL_VOL'];

const AMPS = [
    { host: 'a', address: '10.77.1.11', name: 'TK-30 Stage', uid: 'TK30STGE', serial: '1A' },
    { host: 'b', address: '10.77.1.12', name: 'TK-30 Home', uid: 'TK30HOME', serial: '2B' },
    { host: 'c', address: '10.77.2.13', name: 'TK-30 Studio', uid: 'TK30STDO', serial: '3C', second: true }
];

function entryText(amp) {
    return `${amp.name} (network ${amp.address})`;
}

function uidOf(amp) {
    return `${amp.uid}-${amp.serial.padStart(8, '0')}`;
}

async function setUp(t, count = AMPS.length) {
    const net = await lan.Lan.create();
    const env = await TestEnvironment.create();
    const amps = [];
    t.after(async () => {
        await env.close();
        for (const a of amps)
            await a.sim.stop();
        net.close();
    });
    for (const plan of AMPS.slice(0, count)) {
        const host = net.host(plan.host, { address: plan.address, second: plan.second });
        const amp = { ...plan, host };
        amp.sim = await startAmp(amp);
        amps.push(amp);
    }
    return { net, env, amps };
}

function startAmp(amp) {
    return VirtualAmp.start({
        network: true, midi: false, wrap: amp.host.wrap(),
        args: ['--name', amp.name, '--uid', amp.uid, '--serial', amp.serial]
    });
}

async function launch(env) {
    const editor = await env.launch({
        env: {
            // Broadcast on every interface of the namespace, as on a guitarist's machine.
            ORVANT_VORLO_DISCOVERY_TARGETS: undefined,
            ORVANT_MIDI_API: 'jack',
            JACK_DEFAULT_SERVER: `none-${process.pid}`
        }
    });
    await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
        'typeof midiConnectionController === "object"'), { what: 'the editor page' });
    return editor;
}

function dialog(editor) {
    return editor.exec(`
        var el = $('.ui-dialog:visible').last();
        return el.length ? { kind: el.attr('data-dialog'), title: el.find('.ui-dialog-title').text(),
            text: el.find('.ui-dialog-content').text(),
            devices: el.find('.dialog-devices option').map(function () { return $(this).text(); }).get() } : null;`);
}

function waitForDialog(editor, kind, timeout = 15000) {
    return waitFor(async () => {
        const shown = await dialog(editor);
        return shown && shown.kind === kind ? shown : null;
    }, { timeout, what: `the dialog ${kind}` });
}

// Chooses the entry with the given text in the open device dialog and presses OK.
async function choose(editor, kind, text) {
    await editor.exec(`var kind = arguments[0], text = arguments[1];
        var select = $('.ui-dialog[data-dialog="' + kind + '"] .dialog-devices');
        select.val(select.find('option').filter(function () { return $(this).text() === text; }).val()).trigger('change');
        $('.ui-dialog[data-dialog="' + kind + '"] .ui-dialog-buttonpane button')
            .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`, kind, text);
}

// A connection that does not come says where the editor and the amplifier stood.
async function connectedTo(editor, amp, timeout = 30000) {
    try {
        await linked(editor, amp, timeout);
    } catch (error) {
        const shown = await dialog(editor);
        const listed = await editor.exec(`return midiConnectionController.inputs().map(function (e) { return e.MIDIEntityNameKey; })`);
        const state = await amp.sim.state().catch((e) => e.message);
        throw new Error(`${error.message}; shown ${JSON.stringify(shown)}; listed ${JSON.stringify(listed)}; ` +
            `amplifier ${JSON.stringify(state)}`);
    }
}

function linked(editor, amp, timeout) {
    return waitFor(() => editor.exec(`var e = midiConnectionController.currentEndpoint();
        return midiConnectionController.isConnected() && midiConnectionController.isOnNetwork() &&
            !$("#patch-write").prop("disabled") && !!e && !!e.VorloDevice &&
            e.VorloDevice.VorloDeviceUIDKey === arguments[0] && e.VorloDevice.VorloDeviceAddressKey === arguments[1]`,
    uidOf(amp), amp.address), { timeout, what: `the connection to ${amp.name} at ${amp.address}` });
}

// The simulator's whole memory: bid -> hexadecimal text.
// Imports every user patch into a liveset of the given name. Answers the patches stored, or
// null when the import failed; a failure must be said in a dialog and store no liveset.
async function importAll(editor, name) {
    await editor.exec('$(\'.menu-item[data-page="librarian"]\').trigger("click")');
    await waitFor(() => editor.exec('return !$("#lib-import").prop("disabled")'), { timeout: 20000, what: 'the librarian buttons' });
    await editor.exec('$("#lib-import").trigger("click")');
    await waitFor(async () => ((await dialog(editor)) || {}).kind === 'lib-name', { what: 'the name dialog' });
    await editor.exec('$("#lib-dialog-name .lib-name-input").val(arguments[0])', name);
    await press(editor, 'lib-name', 'OK', { top: true, timeout: 15000 });
    await waitFor(() => editor.exec('return !LibrarianTransfer.busy() && !LibrarianDialogs.isOpen("progress")'),
        { timeout: 120000, what: 'the import' });
    const stored = await editor.exec(`var name = arguments[0];
        var l = librarianServices.livesets().filter(function (s) { return s.name === name; })[0];
        return l ? JSON.parse($$app.storage2(String(l.id))).data[0] : null;`, name);
    if (!stored) {
        const shown = await dialog(editor);
        const names = await editor.exec('return librarianServices.livesets().map(function (s) { return s.name; })');
        assert.ok(shown && shown.text.trim().length > 0,
            `a failed import is said: ${JSON.stringify(shown)}; livesets ${JSON.stringify(names)}`);
        importAll.said = `${shown.title}: ${shown.text.trim()}`;
        return null;
    }
    return stored;
}

function gainKnob(editor) {
    return editor.driver.findElement(By.css('[data-item="patch-amp-gain"] .knob'));
}

test('three amplifiers found by broadcast, one behind a second interface, each told apart', async (t) => {
    const { env, amps } = await setUp(t);
    const editor = await launch(env);
    const choice = await waitFor(async () => {
        const shown = await dialog(editor);
        return shown && shown.kind === 'chooseDevice' && shown.devices.length === amps.length ? shown : null;
    }, { timeout: 20000, what: 'all three amplifiers in the device list' });
    assert.deepEqual([...choice.devices].sort(), amps.map(entryText).sort());
    const records = await editor.exec(`return midiConnectionController.inputs().filter(function (e) { return !!e.VorloDevice; })
        .map(function (e) { return [e.VorloDevice.VorloDeviceNameKey, e.VorloDevice.VorloDeviceAddressKey, e.VorloDevice.VorloDeviceUIDKey]; });`);
    assert.deepEqual(records.sort(), amps.map((a) => [a.name, a.address, uidOf(a)]).sort());
    for (const amp of amps)
        assert.ok((await amp.sim.state()).datagrams >= 1, `${amp.name} heard the broadcast`);

    // The one behind the second interface connects and takes an edit.
    const studio = amps[2];
    await choose(editor, 'chooseDevice', entryText(studio));
    await connectedTo(editor, studio);
    assert.equal((await studio.sim.state()).link, 1);
    assert.equal((await amps[0].sim.state()).link, 0);
});

test('edits under 5 % and 30 % loss, a 10-second partition, and a new address', async (t) => {
    const { net, env, amps } = await setUp(t, 1);
    const stage = amps[0];
    const editor = await launch(env);
    await waitFor(async () => ((await dialog(editor)) || {}).devices?.includes(entryText(stage)),
        { timeout: 20000, what: 'the amplifier in the device list' });
    await choose(editor, 'chooseDevice', entryText(stage));
    await connectedTo(editor, stage);
    await editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');

    // Each edit either lands in the amplifier or the page says it was not sent.
    const edit = async (percent) => {
        net.loss(stage.address, percent);
        const results = [];
        for (let i = 0; i < 8; i++) {
            const value = 10 + i + (percent === 30 ? 20 : 0);
            const expected = value.toString(16).toUpperCase().padStart(2, '0');
            await editor.exec('EditorPages.selectBlock("amp")');
            const before = Number(await gainKnob(editor).getAttribute('aria-valuenow'));
            // Until the knob shows the value: on a busy machine a long run of keys may reach the
            // page with some of them merged, and what matters here is the edit on the wire.
            await waitFor(async () => {
                const now = Number(await gainKnob(editor).getAttribute('aria-valuenow'));
                if (now !== value)
                    await gainKnob(editor).sendKeys(...Array(Math.abs(value - now)).fill(value > now ? Key.ARROW_UP : Key.ARROW_DOWN));
                return now === value;
            }, { timeout: 20000, interval: 200, what: `the knob at ${value}` });
            let landed = true;
            try {
                await waitFor(async () => (await stage.sim.read(TEMP_AMP + 1, 1)) === expected,
                    { timeout: 20000, what: `the edit to ${value} at ${percent} % loss` });
            } catch (error) {
                landed = false;
                const shown = await dialog(editor);
                // What the page and the amplifier stood at, for a failure to say where it was lost.
                const knob = await gainKnob(editor).getAttribute('aria-valuenow').catch((e) => e.message);
                const page = await editor.exec(`return { connected: midiConnectionController.isConnected(),
                    holding: midiController.isHolding(), queueEmpty: midiController.fifoIsEmpty() }`)
                    .catch((e) => e.message);
                const state = await stage.sim.state().catch((e) => e.message);
                assert.ok(shown && /DISCONNECTED|ERROR/.test(shown.title),
                    `an edit that did not land is said so: ${error.message}; shown ${JSON.stringify(shown)}; ` +
                    `knob ${knob} (from ${before}); page ${JSON.stringify(page)}; amplifier ${JSON.stringify(state)}`);
                break;
            }
            results.push(landed);
        }
        // An import of every user patch: whole and equal to the amplifier's memory, or said
        // to have failed with nothing stored.
        const patches = await importAll(editor, `LOSS ${percent}`);
        net.loss(stage.address, 0);
        if (patches) {
            const memory = await stage.sim.memory();
            assert.equal(patches.length, 27);
            for (let k = 0; k < 27; k++) {
                for (const b of PATCH_BLOCKS)
                    assert.equal(patches[k].paramSet['PATCH%' + b].join(''), memory[`PATCH(${k + 2})%${b}`], `patch ${k + 1} ${b}`);
            }
        }
        results.imported = !!patches;
        await editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
        return results;
    };
    const atFive = await edit(5);
    assert.equal(atFive.length, 8, 'every edit lands at 5 % loss');
    assert.ok(atFive.every(Boolean));
    assert.ok(atFive.imported, 'the import completes at 5 % loss');
    const atThirty = await edit(30);
    t.diagnostic(`at 30 % loss: ${atThirty.filter(Boolean).length} of 8 edits landed, ` +
        `the import ${atThirty.imported ? 'completed' : `failed and said so (${importAll.said})`}`);
    await connectedTo(editor, stage, 60000);

    // A partition of ten seconds: the link is shown lost, and comes back by itself.
    net.partition(stage.address);
    const cut = Date.now();
    const lost = await waitForDialog(editor, 'disconnected', 30000);
    assert.equal(lost.title, 'DISCONNECTED');
    t.diagnostic(`shown lost after ${Date.now() - cut} ms`);
    const left = 10000 - (Date.now() - cut);
    if (left > 0)
        await new Promise((resolve) => setTimeout(resolve, left));
    net.heal(stage.address);
    const healed = Date.now();
    await connectedTo(editor, stage, 30000);
    t.diagnostic(`linked again ${Date.now() - healed} ms after the path came back`);
    await waitFor(async () => (await dialog(editor)) === null, { what: 'DISCONNECTED closed by the reconnect' });

    // The amplifier restarts on a new address: found there and connected again.
    await stage.sim.stop();
    stage.host.readdress('10.77.1.21');
    stage.address = '10.77.1.21';
    stage.sim = await startAmp(stage);
    await connectedTo(editor, stage, 60000);
    await gainKnob(editor).sendKeys(Key.ARROW_UP);
    const now = Number(await gainKnob(editor).getAttribute('aria-valuenow'));
    await waitFor(async () => (await stage.sim.read(TEMP_AMP + 1, 1)) === now.toString(16).toUpperCase().padStart(2, '0'),
        { what: 'an edit at the new address' });
});

// The amplifier serves one host: a second editor's link replaces the first one's, as it must
// for a host that lost its path and links again before the amplifier could tell. The first
// editor shows DISCONNECTED and does not take the amplifier back by itself, so the two do not
// fight over it.
test('two editors on one amplifier: the newer link has it, the older is shown DISCONNECTED', async (t) => {
    const { env, amps } = await setUp(t, 1);
    const stage = amps[0];
    const other = await TestEnvironment.create();
    t.after(() => other.close());
    const first = await launch(env);
    await waitFor(async () => ((await dialog(first)) || {}).devices?.includes(entryText(stage)),
        { timeout: 20000, what: 'the amplifier in the first editor' });
    await choose(first, 'chooseDevice', entryText(stage));
    await connectedTo(first, stage);

    const second = await launch(other);
    await waitFor(async () => ((await dialog(second)) || {}).devices?.includes(entryText(stage)),
        { timeout: 20000, what: 'the amplifier in the second editor' });
    await choose(second, 'chooseDevice', entryText(stage));
    await connectedTo(second, stage);
    const lost = await waitForDialog(first, 'disconnected', 20000);
    assert.equal(lost.title, 'DISCONNECTED');

    // The second editor keeps it: an edit lands, and several discovery rounds of the first
    // editor's DISCONNECTED later nobody has linked again.
    await second.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await gainKnob(second).sendKeys(Key.ARROW_UP);
    const value = Number(await gainKnob(second).getAttribute('aria-valuenow'));
    await waitFor(async () => (await stage.sim.read(TEMP_AMP + 1, 1)) === value.toString(16).toUpperCase().padStart(2, '0'),
        { what: 'the second editor\'s edit' });
    const datagrams = (await stage.sim.state()).datagrams;
    await waitFor(async () => (await stage.sim.state()).datagrams >= datagrams + 3,
        { timeout: 20000, what: 'three more discovery rounds' });
    const state = await stage.sim.state();
    assert.equal(state.links, 2, 'no link after the second one');
    assert.equal(state.link, 1);
    assert.equal(await first.exec('return midiConnectionController.isConnected()'), false);
    assert.equal((await dialog(first)).kind, 'disconnected');
});
