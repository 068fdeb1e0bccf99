'use strict';
// Playback of the real program into JACK (dummy driver, 44,100 Hz, 64 frames per period):
// (a) 60 s of a file with the PRACTICE page showing (its meters read 20 times a second) and a
//     child process posting 100 events a second: xruns the server reports and frames the
//     capture client heard as silence inside the sound (output the device had no samples
//     for). Goal: 0 and 0.
//     On a virtual machine the dummy driver's cycles are late whenever a wake-up crosses to
//     another virtual CPU or comes to one that was halted: any client, even jack_simple_client,
//     then causes xruns. So the server, the editor's processes and the capture client run on
//     one CPU (the last, or ORVANT_BENCH_AUDIO_CPU) kept awake by a spinner at idle priority,
//     which takes no time from anything else. The same page without playback, first as the
//     machine schedules it and then on that CPU, shows the machine's share.
// (b) from $$player.play() to the file's first frame at the capture client, against a bare
//     PortAudio program that opens and plays the same file (the floor). Goal: the median at
//     most the floor's median + 10 ms. The first play of a process also starts PortAudio
//     (its device scan) and is shown apart.
//
//   ORVANT_BUILD_DIR=build node bench/audio-playback.bench.js  (ORVANT_BENCH_AUDIO_SECONDS=n)

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { TestEnvironment, waitFor, buildDir, descendants } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');

const seconds = Number(process.env.ORVANT_BENCH_AUDIO_SECONDS || 60);
const runs = 11;
const peerPath = path.join(buildDir, 'bench', 'floor', 'audio-bench-peer');
const cpu = Number(process.env.ORVANT_BENCH_AUDIO_CPU || os.cpus().length - 1);

// Every thread of the processes, also those they start later, runs on `cpu`.
function pin(pids) {
    for (const pid of pids) {
        const r = spawnSync('taskset', ['-a', '-c', '-p', String(cpu), String(pid)], { stdio: 'ignore' });
        if (r.status !== 0)
            throw new Error(`taskset could not move process ${pid} to CPU ${cpu}`);
    }
}

// Keeps `cpu` from halting between cycles; SCHED_IDLE runs only when nothing else wants it.
function spinner() {
    return spawn('setpriv', ['--pdeathsig', 'KILL', 'taskset', '-c', String(cpu), 'chrt', '-i', '0', 'sh', '-c', 'while :; do :; done'],
        { stdio: 'ignore' });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Milliseconds the host has taken `cpu` away from this machine so far (USER_HZ ticks).
function steal() {
    const line = fs.readFileSync('/proc/stat', 'utf8').split('\n').find((l) => l.startsWith(`cpu${cpu} `));
    return Number(line.split(/\s+/)[8]) * 10;
}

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

function peer(args, env, pinned = false) {
    const child = spawn(pinned ? 'taskset' : peerPath, pinned ? ['-c', String(cpu), peerPath, ...args] : args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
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
        const idleSeconds = Math.min(10, seconds);
        // Xruns and the time the host took the CPU away (steal) while `part` runs.
        const during = async (part) => {
            const from = jack.log.length;
            const stolen = steal();
            const result = await part();
            return { xruns: jack.xruns(from).length, steal: steal() - stolen, result };
        };
        const machine = await during(() => sleep(idleSeconds * 1000));
        pin([jack.child.pid, editor.pid, ...descendants(editor.pid)]);
        const spin = spinner();
        let held;
        let bare;
        let player;
        try {
            held = await during(() => sleep(idleSeconds * 1000));
            // The same file through the least PortAudio program, on the same CPU beside the busy page.
            bare = await during(() => peer(['floor', long], jack.env(), true).figures());
            const capture = peer(['capture', 'Orvant-', long, String(seconds + 10)], jack.env(), true);
            await capture.ready();
            player = await during(async () => {
                const started = await editor.exec(
                    'var ok = $$player.open(arguments[0]); $$player.play(); return [ok, $$player.status()];', long);
                if (!started[0] || started[1] !== 1)
                    throw new Error(`the long file did not start: open ${started[0]}, status ${started[1]}`);
                return capture.figures();
            });
        } finally {
            spin.kill('SIGKILL');
        }
        const ticks = await editor.exec('$$sh.kill(window.benchChild); return window.benchTicks;');
        const meters = await editor.exec('return $("#page-practice").attr("data-player-level")');
        await editor.close();

        const row = (what, r, secs) => console.log(`    ${what.padEnd(44)} ${String(r.xruns).padStart(5)}` +
            ` ${(r.xruns / secs).toFixed(2).padStart(7)} ${(r.result ? `${r.result.gaps} of ${r.result.frames}` : '-').padStart(16)}` +
            ` ${String(r.steal).padStart(7)}`);
        console.log(`(a) ${seconds} s at 64 frames per period, ${ticks} page events meanwhile (last meter ${meters} dB);` +
            ` server, editor and clients on CPU ${cpu}, kept awake:`);
        console.log(`    ${''.padEnd(44)} xruns  per s    silent frames  steal ms`);
        row(`the editor's player (goal 0, 0)`, player, seconds);
        row('a bare PortAudio program playing the file', bare, seconds);
        row(`no playback, ${idleSeconds} s`, held, idleSeconds);
        row(`no playback, ${idleSeconds} s, as the machine schedules it`, machine, idleSeconds);
        const warm = page.slice(1);
        console.log(`(b) play() to the first frame heard, ms: page median ${ms(median(warm))} (runs ${warm.map(ms).join(' ')}),` +
            ` first play of the process ${ms(page[0])}`);
        console.log(`    floor (bare PortAudio) median ${ms(median(floor))} (runs ${floor.map(ms).join(' ')});` +
            ` goal at most ${ms(median(floor) + 10)}: ${median(warm) <= median(floor) + 10 ? 'met' : 'NOT met'}`);
        if (player.xruns || player.result.gaps || median(warm) > median(floor) + 10)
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
