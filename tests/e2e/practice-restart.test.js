'use strict';
// The PRACTICE page's sound after its server went away and came back: the player and the
// recorder open their units on the server that is there now, on jackd and on PipeWire; a
// server that goes while they play and record stops both with a message, the take kept, and
// both run again once it is back. The jackd runs at 48 kHz, as desktops do, under a 44.1 kHz track.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { PipeWireServer } = require('./lib/pipewire');

const SERVERS = [
    { name: 'jackd', start: () => JackServer.start({ rate: 48000 }), end: (s) => s.stop() },
    { name: 'PipeWire', start: () => PipeWireServer.start(), end: (s) => s.close() },
];

function playerPorts(server) {
    return execFileSync('jack_lsp', { env: { ...process.env, ...server.env() } }).toString()
        .split('\n').filter((p) => /^Orvant-\d+[^:]*:out_/.test(p));
}

async function playAndStop(editor, server, what) {
    await editor.exec('$("#practice-play").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "1"'), { what: `playing ${what}` });
    await waitFor(() => playerPorts(server).length === 2, { what: `the player's ports ${what}` });
    await waitFor(async () => Number(String(await editor.exec('return $("#page-practice").attr("data-player-level")')).split(',')[0]) > -20,
        { timeout: 5000, interval: 60, what: `the level of the track ${what}` });
    await editor.exec('$("#practice-stop").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "0"'), { what: `stopped ${what}` });
}

async function recordSecond(editor, take, what) {
    await editor.exec('$("#record-start").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-record").attr("data-state") === "recording"'), { what: `recording ${what}` });
    await waitFor(async () => /^0:0[1-9]\.\d$/.test(await editor.exec('return $("#record-time").text()')),
        { timeout: 15000, what: `a second of the take ${what}` });
    await editor.exec('$("#record-stop").trigger("click")');
    await waitFor(async () => /^Saved: /.test(await editor.exec('return $("#record-file").text()')), { what: `the saved take ${what}` });
    assert.ok(Number(execFileSync('soxi', ['-D', `${take}.wav`]).toString()) >= 1, `the take ${what} lasts a second`);
}

for (const kind of SERVERS) {
    test(`${kind.name} stopped and started again: the track plays and a take records on the new server`, async (t) => {
        const server = await kind.start();
        t.after(() => kind.end(server));
        const env = await TestEnvironment.create();
        t.after(() => env.close());
        const track = path.join(env.home.root, 'Backing Track.wav');
        execFileSync('sox', ['-D', '-n', '-r', '44100', '-c', '2', '-b', '16', track, 'synth', '4', 'sine', '220', 'gain', '-3']);
        const take = path.join(env.home.root, 'take');
        const answers = path.join(env.home.root, 'answers.txt');
        fs.writeFileSync(answers, `${track}\n` + `${take}\n`.repeat(4));
        const editor = await env.launch({ env: { ...server.env(), ORVANT_DIALOG_ANSWERS: answers } });
        await waitFor(() => editor.exec('return typeof PracticePage !== "undefined" && $("#page-practice").length === 1'),
            { what: 'the practice page' });
        await editor.exec(`$('.ui-dialog-content').dialog('close'); $('.menu-item[data-page="practice"]').trigger('click');`);
        await editor.exec('$("#practice-choose").trigger("click")');
        await waitFor(async () => (await editor.exec('return $("#practice-title").text()')) === 'Backing Track', { what: 'the track' });
        await playAndStop(editor, server, 'before the restart');
        await recordSecond(editor, take, 'before the restart');

        await server.stop();
        await server.startAgain();
        await playAndStop(editor, server, 'after the restart');
        await recordSecond(editor, take, 'after the restart');

        // Gone while playing and recording: both stop and say so instead of running on with
        // no device, the take keeps what was captured, and the page still answers.
        await editor.exec('$("#practice-play").trigger("click")');
        await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "1"'), { what: 'playing' });
        await editor.exec('$("#record-start").trigger("click")');
        await waitFor(async () => /^0:0[1-9]\.\d$/.test(await editor.exec('return $("#record-time").text()')),
            { timeout: 15000, what: 'a second of the take' });
        await server.stop();
        await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "0" && ' +
            '$("#practice-record").attr("data-state") === "idle"'), { timeout: 10000, what: 'player and recorder stopped' })
            .catch(async (error) => {
                const state = await editor.exec('return [$("#practice-track").attr("data-status"), ' +
                    '$("#practice-record").attr("data-state"), $native.player.status(), $native.recorder.status()]');
                throw new Error(`${error.message}: player, recorder ${state}`);
            });
        assert.match(await editor.exec('return $("#practice-error").text()'), /sound server went away/);
        assert.match(await editor.exec('return $("#record-file").text()'), /^Saved: /);
        assert.ok(Number(execFileSync('soxi', ['-D', `${take}.wav`]).toString()) >= 1, 'the take cut short holds what was captured');
        await editor.exec('$("#practice-stop").trigger("click")');
        assert.equal(await editor.exec('return $("#practice-track").attr("data-status")'), '0');

        await server.startAgain();
        await playAndStop(editor, server, 'once the server that went mid-track is back');
        await recordSecond(editor, take, 'once the server that went mid-track is back');
    });
}
