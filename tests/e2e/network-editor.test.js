'use strict';
// The editor with an amplifier on the network only (no MIDI system at all): discovery finds
// tk30-virtual-amp on 127.0.0.1, the choice connects over the link, an edit lands in the
// amplifier's memory, the choice is remembered, and the amplifier's end shows DISCONNECTED.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Key, By } = require('selenium-webdriver');
const { TestEnvironment, waitFor } = require('./lib/program');
const { VirtualAmp } = require('./lib/virtualAmp');

const TEMP_AMP = 0x30003000;

function dialog(editor) {
    return editor.exec(`
        var el = $('.ui-dialog:visible').last();
        return el.length ? { kind: el.attr('data-dialog'), title: el.find('.ui-dialog-title').text(),
            devices: el.find('.dialog-devices option').map(function () { return $(this).text(); }).get() } : null;`);
}

function waitForDialog(editor, kind, timeout = 15000) {
    return waitFor(async () => {
        const shown = await dialog(editor);
        return shown && shown.kind === kind ? shown : null;
    }, { timeout, what: `the dialog ${kind}` });
}

async function launch(env, amp) {
    const editor = await env.launch({
        env: {
            ORVANT_VORLO_DISCOVERY_TARGETS: `127.0.0.1:${amp.discoveryPort}`,
            // A MIDI system with no server: its lists are empty, so only the network remains.
            ORVANT_MIDI_API: 'jack',
            JACK_DEFAULT_SERVER: `none-${process.pid}`
        }
    });
    await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
        'typeof midiConnectionController === "object"'), { what: 'the editor page' });
    return editor;
}

function connected(editor) {
    return waitFor(() => editor.exec('return midiConnectionController.isConnected() && ' +
        'midiConnectionController.isOnNetwork() && !$("#patch-write").prop("disabled")'),
    { timeout: 30000, what: 'the connection over the network' });
}

test('found on the network, connected, edited, remembered, and DISCONNECTED when it ends', async (t) => {
    const env = await TestEnvironment.create();
    const peers = [];
    t.after(async () => {
        await env.close();
        for (const p of peers)
            await p.stop();
    });
    let amp = await VirtualAmp.start({ network: true, midi: false });
    peers.push(amp);

    let editor = await launch(env, amp);
    const choice = await waitForDialog(editor, 'chooseDevice');
    assert.deepEqual(choice.devices, ['TK-30 (network 127.0.0.1)']);
    await editor.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
    await connected(editor);
    assert.equal((await amp.state()).mode, 1, 'the editor claimed the amplifier over the link');

    await editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    const knob = () => editor.driver.findElement(By.css('[data-item="patch-amp-gain"] .knob'));
    const gain = Number(await knob().getAttribute('aria-valuenow'));
    await knob().sendKeys(Key.ARROW_UP);
    const expected = (gain + 1).toString(16).toUpperCase().padStart(2, '0');
    await waitFor(async () => (await amp.read(TEMP_AMP + 1, 1)) === expected, { what: 'the edit in the amplifier' });

    // A change on the amplifier comes back over the link.
    await amp.command(`set ${(TEMP_AMP + 1).toString(16).toUpperCase()} 05`);
    await waitFor(async () => Number(await knob().getAttribute('aria-valuenow')) === 5, { what: 'the knob following the amplifier' });

    // The next start connects to the same amplifier by itself, wherever it listens now.
    await editor.exit();
    await amp.stop();
    amp = await VirtualAmp.start({ network: true, midi: false });
    peers.push(amp);
    editor = await launch(env, amp);
    await connected(editor);
    assert.equal(await dialog(editor), null);

    amp.child.kill('SIGKILL');
    const lost = await waitForDialog(editor, 'disconnected');
    assert.equal(lost.title, 'DISCONNECTED');
    assert.equal(await editor.exec('return midiConnectionController.isConnected()'), false);
});
