'use strict';
// The editor with an amplifier on the network only (no MIDI system at all): discovery finds
// tk30-virtual-amp on 127.0.0.1, the choice connects over the link, an edit lands in the
// amplifier's memory, the choice is remembered, and the amplifier's end shows DISCONNECTED;
// the PRACTICE page plays and records through it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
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

async function launch(env, amp, more = {}) {
    const editor = await env.launch({
        env: {
            ...more,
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

// The data chunk of a WAV file.
function wavData(file) {
    const b = fs.readFileSync(file);
    for (let at = 12; at + 8 <= b.length;) {
        const size = b.readUInt32LE(at + 4);
        if (b.toString('latin1', at, at + 4) === 'data')
            return b.subarray(at + 8, at + 8 + size);
        at += 8 + size + (size & 1);
    }
    throw new Error('no data chunk in ' + file);
}

test('PRACTICE plays the backing track through the network amplifier and records its input', async (t) => {
    const env = await TestEnvironment.create();
    const peers = [];
    t.after(async () => {
        await env.close();
        for (const p of peers)
            await p.stop();
    });
    const heard = path.join(env.home.root, 'heard.wav');
    const amp = await VirtualAmp.start({ network: true, midi: false, args: ['--save-output', heard] });
    peers.push(amp);

    const track = path.join(env.home.root, 'Backing Track.wav');
    execFileSync('sox', ['-D', '-n', '-r', '44100', '-c', '2', '-b', '16', track,
        'synth', '1.5', 'sine', '220', 'sine', '330', 'gain', '-3']);
    const take = path.join(env.home.root, 'take');
    const answers = path.join(env.home.root, 'answers.txt');
    fs.writeFileSync(answers, `${track}\n${take}\n`);

    const editor = await launch(env, amp, { ORVANT_DIALOG_ANSWERS: answers });
    await waitForDialog(editor, 'chooseDevice');
    await editor.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
    await connected(editor);

    await editor.exec('$(\'.menu-item[data-page="practice"]\').trigger("click")');
    await editor.exec('$("#practice-choose").trigger("click")');
    await waitFor(async () => (await editor.exec('return $("#practice-title").text()')) === 'Backing Track',
        { what: 'the track title' });
    // The page counts the end when the amplifier has played it, not when the last block left:
    // the whole track fits in the sockets' buffers at once.
    await editor.exec(`window.endHeardAt = null; $native.player.event.eof = (function (was) {
        return function () { window.endHeardAt = Date.now(); return was.apply(this, arguments); }; })($native.player.event.eof);`);
    const started = await editor.exec('$("#practice-play").trigger("click"); return Date.now();');
    await waitFor(async () => (await amp.state()).outstatus === 1, { what: 'the amplifier playing' });
    const ended = await waitFor(() => editor.exec('return window.endHeardAt'), { timeout: 15000, what: 'the end of the track' });
    assert.equal((await amp.state()).saved, 1, 'the amplifier had played the track to its end when the page was told');
    assert.ok(ended - started >= 1400, `the end told ${ended - started} ms after the start of a 1.5 s track`);
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "0"'), { what: 'the player stopped' });
    // The file arrives whole and in order, and nothing after it.
    const sent = wavData(track);
    const got = wavData(heard);
    let first = 0;
    while (first < Math.min(sent.length, got.length) && sent[first] === got[first])
        first++;
    assert.equal(first, sent.length, `the file byte for byte: ${got.length} bytes heard of ${sent.length}`);
    assert.equal(got.length, sent.length, 'nothing after the file');

    await editor.exec('$("#record-start").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-record").attr("data-state") === "recording"'), { what: 'recording' });
    await waitFor(async () => /^0:0[1-9]\.\d$/.test(await editor.exec('return $("#record-time").text()')),
        { timeout: 15000, what: 'a second of the take' });
    await editor.exec('$("#record-stop").trigger("click")');
    await waitFor(async () => /^Saved: /.test(await editor.exec('return $("#record-file").text()')), { what: 'the saved take' });
    const samples = wavData(`${take}.wav`);
    assert.ok(samples.length >= 176400, `a second or more: ${samples.length} bytes`);
    let peak = 0;
    for (let i = 0; i + 1 < samples.length; i += 2)
        peak = Math.max(peak, Math.abs(samples.readInt16LE(i)));
    assert.ok(Math.abs(peak - 16384) < 400, `the amplifier's tone at -6 dB, peak ${peak}`);
});
