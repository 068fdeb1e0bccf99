'use strict';
// The editor, the simulator and the PRACTICE page on a PipeWire graph, with no jackd at all:
// MIDI through PipeWire's JACK interface, audio through PortAudio on it. pipewire and
// wireplumber run on the test's own runtime folder and session bus. Where PipeWire cannot
// start (a container without what it needs), the test fails and says why; it never skips.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { TestEnvironment, waitFor } = require('./lib/program');
const { PipeWireServer, SINK } = require('./lib/pipewire');
const { VirtualAmp } = require('./lib/virtualAmp');
const { press } = require('./lib/dialogs');

const PATCH_BLOCKS = ['PATCH_COM', 'EFX_SW', 'EFX_KNOB', 'AMP', 'CHORUS', 'FLANGER', 'PHASER', 'TREMOLO',
    'HEAVY_OCT', 'DELAY', 'REVERB', 'COMP', 'T_WAH', 'EQ', 'NS', 'PDL_WAH', 'PDL_VOL'];
const TEMP_AMP_GAIN = 0x30003001; // 7-bit notation, as the simulator's memory takes it

// The 7-bit address of a user patch block.
function addressOf(bid) {
    const groups = { PATCH_COM: 0x0000, EFX_SW: 0x1000, EFX_KNOB: 0x2000, AMP: 0x3000, CHORUS: 0x4000, FLANGER: 0x5000,
        PHASER: 0x6000, TREMOLO: 0x7000, HEAVY_OCT: 0x010000, DELAY: 0x011000, REVERB: 0x012000, COMP: 0x013000,
        T_WAH: 0x014000, EQ: 0x015000, NS: 0x016000, PDL_WAH: 0x017000, PDL_VOL: 0x020000 };
    const m = /^PATCH\((\d+)\)%(.*)$/.exec(bid);
    const n = Number(m[1]);
    const patch = 0x30000000 + Math.floor(n * 0x10 / 0x80) * 0x1000000 + ((n * 0x10) % 0x80) * 0x10000;
    return (patch + groups[m[2]]).toString(16).toUpperCase().padStart(8, '0');
}

function randomHex(size, seed) {
    let s = seed;
    let out = '';
    for (let i = 0; i < size; i++) {
        s = (s * 1103515245 + 12345) & 0x7fffffff;
        out += ((s >> 16) & 0x7f).toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
}

function jackPorts(pw) {
    return execFileSync('jack_lsp', { env: { ...process.env, ...pw.env() } }).toString().split('\n').filter(Boolean);
}

test('on PipeWire without jackd: connect, an edit, an import of 27 patches, practice playback and a take', async (t) => {
    const pw = await PipeWireServer.start();
    t.after(() => pw.close());
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const name = `TK-30-${process.pid}`;
    const amp = await VirtualAmp.start({ env: pw.env(), args: ['--name', name] });
    t.after(() => amp.stop());

    // Distinct data in every user patch, so that a copy from the wrong place shows.
    const start = await amp.memory();
    let seed = 1;
    for (let row = 1; row < 28; row++) {
        for (const b of PATCH_BLOCKS) {
            const bid = `PATCH(${row + 1})%${b}`;
            await amp.command(`set ${addressOf(bid)} ${randomHex(start[bid].length / 2, seed++)}`);
        }
    }
    const before = await amp.memory();

    const track = path.join(env.home.root, 'Backing Track.wav');
    execFileSync('sox', ['-D', '-n', '-r', '44100', '-c', '2', '-b', '16', track,
        'synth', '4', 'sine', '220', 'sine', '330', 'tremolo', '3', '90', 'gain', '-3']);
    const take = path.join(env.home.root, 'take');
    const answers = path.join(env.home.root, 'answers.txt');
    fs.writeFileSync(answers, `${track}\n${take}\n`);
    const editor = await env.launch({ env: { ...pw.env(), ORVANT_DIALOG_ANSWERS: answers } });
    await waitFor(() => editor.exec('return typeof midiConnectionController === "object" && typeof librarianServices === "object"'),
        { what: 'the editor page' });

    // Connect: the device choice lists the simulator's port on the PipeWire graph.
    await waitFor(() => editor.exec(`return $('.ui-dialog[data-dialog="chooseDevice"]:visible .dialog-devices option')
        .map(function () { return $(this).text(); }).get().indexOf(arguments[0]) >= 0`, name),
    { timeout: 15000, what: 'the simulator in the device choice' });
    await press(editor, 'chooseDevice', 'OK');
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !$("#patch-write").prop("disabled")'),
        { timeout: 30000, what: 'the connection' });
    assert.equal((await amp.state()).mode, 1, 'the amplifier claimed');
    assert.ok(!jackPorts(pw).some((p) => /^system:/.test(p)), 'no jackd graph: PipeWire\'s own devices only');
    assert.equal(await editor.exec('return $("#device-server").text()'), 'PipeWire (through its JACK interface)', 'the DEVICE page says which server');

    // A knob edit lands in the simulator's memory.
    await editor.exec(`Parameter.setValue('PATCH%AMP%1', 'INTEGER1x7', 0, 77)`);
    await waitFor(async () => (await amp.read(TEMP_AMP_GAIN, 1)) === '4D', { what: 'the edit in the amplifier' });

    // An import of the 27 user patches equals the amplifier's memory.
    await waitFor(() => editor.exec('return librarianServices.canTransfer()'), { timeout: 30000, what: 'an idle line' });
    await editor.exec('$(".menu-item[data-page=\\"librarian\\"]").trigger("click")');
    await waitFor(() => editor.exec('return !$("#lib-import").prop("disabled")'), { timeout: 20000, what: 'IMPORT' });
    await editor.exec('$("#lib-import").trigger("click")');
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=lib-name]:visible").length === 1'), { what: 'the name dialog' });
    await editor.exec('$("#lib-dialog-name .lib-name-input").val("FROM AMP")');
    await press(editor, 'lib-name', 'OK');
    await waitFor(() => editor.exec('return !LibrarianTransfer.busy() && !LibrarianDialogs.isOpen("progress")'),
        { timeout: 90000, what: 'the import' }).catch(async (error) => {
        const state = await editor.exec('return { busy: LibrarianTransfer.busy(), dialogs: $(".ui-dialog:visible").map(function () { ' +
            'return $(this).attr("data-dialog"); }).get(), livesets: librarianServices.livesets().length }');
        throw new Error(`${error.message}: ${JSON.stringify(state)}, amplifier ${JSON.stringify(await amp.state())}`);
    });
    assert.equal(await editor.exec('return librarianServices.livesets()[0].name'), 'FROM AMP');
    const patches = await editor.exec('var l = librarianServices.livesets()[0]; return JSON.parse($$app.storage2(String(l.id))).data[0];');
    assert.equal(patches.length, 27);
    for (let k = 0; k < 27; k++) {
        for (const b of PATCH_BLOCKS)
            assert.equal(patches[k].paramSet['PATCH%' + b].join(''), before[`PATCH(${k + 2})%${b}`], `patch ${k} ${b}`);
    }
    const { dropped, refused } = await amp.state();
    assert.equal(dropped, 0, 'nothing arrived faster than the amplifier takes it');
    assert.equal(refused, 0, 'every request inside one block');

    // The backing track plays into the test sink, with moving meters.
    await editor.exec(`$('.menu-item[data-page="practice"]').trigger('click')`);
    await editor.exec('$("#practice-choose").trigger("click")');
    await waitFor(async () => (await editor.exec('return $("#practice-title").text()')) === 'Backing Track',
        { what: 'the track title' });
    await editor.exec('$("#practice-play").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "1"'), { what: 'playing' });
    const player = jackPorts(pw).filter((p) => /^Orvant-\d+[^:]*:out_/.test(p));
    assert.equal(player.length, 2, `the player's ports: ${player}`);
    const linked = execFileSync('jack_lsp', ['-c', player[0]], { env: { ...process.env, ...pw.env() } }).toString();
    assert.match(linked, new RegExp(`${SINK}:playback_F[LR]`), 'played into the sink');
    const readings = new Set();
    await waitFor(async () => {
        readings.add(await editor.exec('return $("#page-practice").attr("data-player-level")'));
        const levels = [...readings].map((r) => Number(String(r).split(',')[0]));
        return levels.some((l) => l > -20) && readings.size > 3;
    }, { timeout: 5000, interval: 60, what: 'moving meters' }).catch(() => assert.fail(`the meters move: ${[...readings]}`));
    await editor.exec('$("#practice-position").val(2).trigger("change")');
    await waitFor(async () => /^0:0[23]$/.test(await editor.exec('return $("#practice-time").text()')), { what: 'the located time' });
    await editor.exec('$("#practice-stop").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "0"'), { what: 'stopped' });

    // A take from the test source.
    await editor.exec('$("#record-start").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-record").attr("data-state") === "recording"'), { what: 'recording' });
    await waitFor(async () => /^0:0[1-9]\.\d$/.test(await editor.exec('return $("#record-time").text()')),
        { timeout: 15000, what: 'a second of the take' });
    await editor.exec('$("#record-stop").trigger("click")');
    await waitFor(async () => /^Saved: /.test(await editor.exec('return $("#record-file").text()')), { what: 'the saved take' });
    const soxi = (flag) => execFileSync('soxi', [flag, `${take}.wav`]).toString().trim();
    assert.equal(soxi('-r'), '44100');
    assert.equal(soxi('-c'), '2');
    assert.equal(soxi('-b'), '16');
    const seconds = Number(soxi('-D'));
    assert.ok(seconds >= 1 && seconds < 20, `the take lasts ${seconds} s`);
});
