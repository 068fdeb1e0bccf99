'use strict';
// The PRACTICE page on a JACK server at 44,100 Hz: a backing track chosen with the media dialog
// plays with moving meters and locates, and a take is recorded into the file the save dialog
// names. No amplifier is attached: the page works without one.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');

test('a backing track plays with moving meters, and a take is recorded', async (t) => {
    const jack = await JackServer.start({ rate: 44100 });
    t.after(() => jack.stop());
    const env = await TestEnvironment.create();
    t.after(() => env.close());

    const track = path.join(env.home.root, 'Backing Track.wav');
    execFileSync('sox', ['-D', '-n', '-r', '44100', '-c', '2', '-b', '16', track,
        'synth', '4', 'sine', '220', 'sine', '330', 'tremolo', '3', '90', 'gain', '-3']);
    const take = path.join(env.home.root, 'take');
    const answers = path.join(env.home.root, 'answers.txt');
    fs.writeFileSync(answers, `${track}\n${take}\n`);

    const editor = await env.launch({ env: { ...jack.env(), ORVANT_DIALOG_ANSWERS: answers } });
    t.after(() => editor.close());
    await waitFor(() => editor.exec('return typeof PracticePage !== "undefined" && $("#page-practice").length === 1'),
        { what: 'the practice page' });
    await editor.exec(`$('.ui-dialog-content').dialog('close');
        $('.menu-item[data-page="practice"]').trigger('click');`);
    assert.equal(await editor.exec('return $("#page-practice").is(":visible")'), true);

    // The media dialog's answer gives the title.
    await editor.exec('$("#practice-choose").trigger("click")');
    await waitFor(async () => (await editor.exec('return $("#practice-title").text()')) === 'Backing Track',
        { what: 'the track title' });
    assert.equal(await editor.exec('return $("#practice-total").text()'), '0:04');

    await editor.exec('$("#practice-play").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "1"'), { what: 'playing' });
    const ports = execFileSync('jack_lsp', { env: { ...process.env, ...jack.env() } }).toString()
        .split('\n').filter((p) => /^Orvant-\d+[^:]*:out_/.test(p));
    assert.ok(ports.length === 2, `the player's ports: ${ports}`);
    // The meters read about 20 times a second and move with the tremolo.
    const readings = new Set();
    const widths = new Set();
    await waitFor(async () => {
        readings.add(await editor.exec('return $("#page-practice").attr("data-player-level")'));
        widths.add(await editor.exec('return $("[data-meter=\'player-0\']")[0].style.width'));
        const levels = [...readings].map((r) => Number(String(r).split(',')[0]));
        return levels.some((l) => l > -20) && widths.size > 3;
    }, { timeout: 3500, interval: 60, what: 'moving meters' }).catch(() => {
        assert.fail(`the meters show the track and move: ${[...readings]} / ${[...widths]}`);
    });

    // The position bar locates; the time follows.
    await editor.exec('$("#practice-position").val(2).trigger("change")');
    await waitFor(async () => /^0:0[23]$/.test(await editor.exec('return $("#practice-time").text()')),
        { what: 'the located time' });
    assert.equal(await editor.exec('return $("#practice-track").attr("data-status")'), '1', 'still playing');
    await editor.exec('$("#practice-pause").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "2"'), { what: 'paused' });
    await editor.exec('$("#practice-stop").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-track").attr("data-status") === "0" && $("#practice-time").text() === "0:00"'),
        { what: 'stopped at the start' });

    // A take: the save dialog's answer gets ".wav", the page says it records, then saves.
    await editor.exec('$("#record-start").trigger("click")');
    await waitFor(() => editor.exec('return $("#practice-record").attr("data-state") === "recording"'),
        { what: 'recording' });
    assert.match(await editor.exec('return $("#record-state").text()'), /REC/);
    // The time counts what was captured, with tenths.
    await waitFor(async () => /^0:0[1-9]\.\d$/.test(await editor.exec('return $("#record-time").text()')),
        { timeout: 15000, what: 'a second of the take' });
    await editor.exec('$("#record-stop").trigger("click")');
    await waitFor(async () => /^Saved: /.test(await editor.exec('return $("#record-file").text()')),
        { what: 'the saved take' });
    assert.equal(await editor.exec('return $("#practice-record").attr("data-state")'), 'idle');
    const soxi = (flag) => execFileSync('soxi', [flag, `${take}.wav`]).toString().trim();
    assert.equal(soxi('-r'), '44100');
    assert.equal(soxi('-c'), '2');
    assert.equal(soxi('-b'), '16');
    const seconds = Number(soxi('-D'));
    assert.ok(seconds >= 1 && seconds < 20, `the take lasts ${seconds} s`);
});
