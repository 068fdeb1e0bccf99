'use strict';
// Playback of the real program into JACK (dummy driver, 44,100 Hz, 64 frames per period):
// (a) 60 s of a file with the PRACTICE page showing (its meters read 20 times a second) and a
//     child process posting 100 events a second: xruns the server reports and frames the
//     capture client heard as silence inside the sound (output the device had no samples
//     for). Goal: 0 and 0.
// (b) from $$player.play() to the file's first frame at the capture client, against a bare
//     PortAudio program that opens and plays the same file (the floor). Goal: the median at
//     most the floor's median + 10 ms. The first play of a process also starts PortAudio
//     (its device scan) and is shown apart.
//
//   ORVANT_BUILD_DIR=build node bench/audio-playback.bench.js  (ORVANT_BENCH_AUDIO_SECONDS=n)

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor, buildDir } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');

const seconds = Number(process.env.ORVANT_BENCH_AUDIO_SECONDS || 60);
const runs = 11;
const peerPath = path.join(buildDir, 'bench', 'floor', 'audio-bench-peer');

// 16-bit stereo at 44,100 Hz of random frames never near silence, so a silent frame heard is
// an underflow and any frame heard tells where in the file it is.
function writeNoise(file, secs, seed) {
    const frames = Math.round(secs * 44100);
    const data = Buffer.alloc(frames * 4);
    let x = seed >>> 0;
    for (let i = 0; i < frames * 2; i++) {
        x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
        const magnitude = 1000 + (x >>> 8) % 19000;
        data.writeInt16LE(x & 1 ? magnitude : -magnitude, i * 2);
    }
    const header = Buffer.alloc(44);
    header.write('RIFF', 0);
    header.writeUInt32LE(36 + data.length, 4);
    header.write('WAVEfmt ', 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(2, 22);
    header.writeUInt32LE(44100, 24);
    header.writeUInt32LE(176400, 28);
    header.writeUInt16LE(4, 32);
    header.writeUInt16LE(16, 34);
    header.write('data', 36);
    header.writeUInt32LE(data.length, 40);
    fs.writeFileSync(file, Buffer.concat([header, data]));
}

function peer(args, env) {
    const child = spawn(peerPath, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const figures = async () => {
        const code = await done;
        if (code !== 0)
            throw new Error(`audio-bench-peer ${args[0]} failed: ${err.trim()}`);
        return Object.fromEntries(out.trim().split('\n').map((l) => l.split(' ')).filter((f) => f.length === 2)
            .map(([k, v]) => [k, Number(v)]));
    };
    return { ready: () => waitFor(() => /ready/.test(out), { what: 'the capture peer' }), figures };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (v) => v.toFixed(1);

async function main() {
    const jack = await JackServer.start({ rate: 44100, period: 64, realtime: process.env.ORVANT_BENCH_AUDIO_RT !== '0' });
    const env = await TestEnvironment.create();
    const folder = env.home.root;
    const short = path.join(folder, 'short.wav');
    const long = path.join(folder, 'long.wav');
    writeNoise(short, 1.5, 7);
    writeNoise(long, seconds, 11);
    try {
        const floor = [];
        for (let i = 0; i < runs; i++) {
            const f = await peer(['floor', short], jack.env()).figures();
            floor.push((f.start - f.t0) / 1e6);
        }

        const editor = await env.launch({ env: jack.env() });
        await waitFor(() => editor.exec('return typeof PracticePage !== "undefined" && $("#page-practice").length === 1'),
            { what: 'the practice page' });
        await editor.exec(`$('.ui-dialog-content').dialog('close');
            $('.menu-item[data-page="practice"]').trigger('click');`);

        const page = [];
        for (let i = 0; i < runs; i++) {
            const capture = peer(['capture', 'Orvant-', short, '10'], jack.env());
            await capture.ready();
            const t0 = await editor.exec(`if (!$$player.open(arguments[0])) return 0;
                var t = Date.now(); $$player.play(); return t;`, short);
            if (!t0)
                throw new Error('the page could not open the file');
            const status = await editor.exec('return $$player.status()');
            const f = await capture.figures().catch((e) => {
                throw new Error(`play ${i + 1} (status ${status}): ${e.message}`);
            });
            page.push(f.start / 1e6 - t0);
            await editor.exec('$$player.stop()');
        }

        // (a) The long play with the page busy.
        await editor.exec(`window.benchTicks = 0;
            $native.sh.event.stdout = function () { window.benchTicks++; };
            window.benchChild = $$sh.exec(JSON.stringify(['while :; do echo tick; sleep 0.01; done']));`);
        // The same load without playback, for what the machine and the rest of the program cost.
        const idleSeconds = Math.min(10, seconds);
        const idleSince = jack.log.length;
        await new Promise((resolve) => setTimeout(resolve, idleSeconds * 1000));
        const idleXruns = jack.xruns(idleSince).length;
        const capture = peer(['capture', 'Orvant-', long, String(seconds + 10)], jack.env());
        await capture.ready();
        const since = jack.log.length;
        const started = await editor.exec('var ok = $$player.open(arguments[0]); $$player.play(); return [ok, $$player.status()];', long);
        if (!started[0] || started[1] !== 1)
            throw new Error(`the long file did not start: open ${started[0]}, status ${started[1]}`);
        const f = await capture.figures();
        const ticks = await editor.exec('$$sh.kill(window.benchChild); return window.benchTicks;');
        const meters = await editor.exec('return $("#page-practice").attr("data-player-level")');
        const xruns = jack.xruns(since).length;
        await editor.close();

        console.log(`(a) ${seconds} s at 64 frames per period, ${ticks} page events meanwhile (last meter ${meters} dB):`);
        console.log(`    JACK xruns ${xruns} (${(xruns / seconds).toFixed(1)}/s), silent frames inside the sound ${f.gaps} of ${f.frames}  (goal 0, 0)`);
        console.log(`    the same page and load for ${idleSeconds} s without playback: ${idleXruns} xruns (${(idleXruns / idleSeconds).toFixed(1)}/s), the machine's share`);
        const warm = page.slice(1);
        console.log(`(b) play() to the first frame heard, ms: page median ${ms(median(warm))} (runs ${warm.map(ms).join(' ')}),` +
            ` first play of the process ${ms(page[0])}`);
        console.log(`    floor (bare PortAudio) median ${ms(median(floor))} (runs ${floor.map(ms).join(' ')});` +
            ` goal at most ${ms(median(floor) + 10)}: ${median(warm) <= median(floor) + 10 ? 'met' : 'NOT met'}`);
        if (xruns || f.gaps || median(warm) > median(floor) + 10)
            process.exitCode = 1;
    } finally {
        await env.close();
        await jack.stop();
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
