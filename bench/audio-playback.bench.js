'use strict';
// Playback of the real program into JACK (dummy driver, 44,100 Hz, 64 frames per period),
// against a bare PortAudio program playing the same file (the floor), in paired rounds with the
// order alternating:
// (a) a file of ORVANT_BENCH_AUDIO_SECONDS (60) with the PRACTICE page showing (its meters read
//     20 times a second) and a child process posting 100 events a second: xruns the server
//     reports and frames the capture client heard as silence inside the sound (output the
//     device had no samples for), and how much of the file's end was not heard. Goals, in every
//     round: 0 xruns and 0 silent frames. A floor that hears nothing or stops
//     before the end of the file makes the round VOID (said so, and a failure), never a pass.
//     On a virtual machine the dummy driver's cycles are late whenever a wake-up crosses to
//     another virtual CPU or comes to one that was halted: any client, even jack_simple_client,
//     then causes xruns. So each program plays with the server and its capture client on a CPU
//     of its own, chosen as the most idle one (over a second of /proc/stat) when its play
//     starts and kept awake by a spinner at idle priority, which takes no time from anything
//     else; the other program stays on another CPU. The same page without playback, as the
//     machine schedules it and then on such a CPU, shows the machine's share.
// (b) from $$player.play() to the file's first frame at the capture client, against the bare
//     PortAudio program opening and playing the same file. Goal: the median ratio of the pairs
//     at most 1.5. The first play of a process also starts PortAudio (its device scan) and is
//     shown apart.
// Exit 1 when a goal is missed or a round is void.
//
//   ORVANT_BUILD_DIR=build node bench/audio-playback.bench.js
//     ORVANT_BENCH_AUDIO_SECONDS=n (default 60), ORVANT_BENCH_AUDIO_ROUNDS=n (default 3)

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { TestEnvironment, waitFor, buildDir, descendants } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');
const { Report, spread } = require('./lib/report');

const seconds = Number(process.env.ORVANT_BENCH_AUDIO_SECONDS || 60);
const longRounds = Number(process.env.ORVANT_BENCH_AUDIO_ROUNDS || 3);
const runs = 11;
const peerPath = path.join(buildDir, 'bench', 'floor', 'audio-bench-peer');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function cpuTimes() {
    const out = new Map();
    for (const line of fs.readFileSync('/proc/stat', 'utf8').split('\n')) {
        const m = /^cpu(\d+) (.*)$/.exec(line);
        if (m) {
            const v = m[2].trim().split(/\s+/).map(Number);
            out.set(Number(m[1]), { idle: v[3] + v[4], total: v.slice(0, 8).reduce((a, b) => a + b, 0) });
        }
    }
    return out;
}

// The CPUs allowed to this process, most idle over the last second first.
async function idleCpus(except = []) {
    const allowed = new Set();
    const list = /^Cpus_allowed_list:\s*(.+)$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
    for (const part of (list ? list[1] : `0-${os.cpus().length - 1}`).split(',')) {
        const [from, to] = part.split('-').map(Number);
        for (let c = from; c <= (Number.isFinite(to) ? to : from); c++)
            allowed.add(c);
    }
    const before = cpuTimes();
    await sleep(1000);
    const after = cpuTimes();
    return [...after.entries()].filter(([cpu]) => allowed.has(cpu) && !except.includes(cpu) && before.has(cpu))
        .map(([cpu, t]) => ({ cpu, idle: (t.idle - before.get(cpu).idle) / Math.max(1, t.total - before.get(cpu).total) }))
        .sort((a, b) => b.idle - a.idle);
}

// Every thread of the processes, also those they start later, runs on `cpu`.
function pin(pids, cpu) {
    for (const pid of pids) {
        const r = spawnSync('taskset', ['-a', '-c', '-p', String(cpu), String(pid)], { stdio: 'ignore' });
        if (r.status !== 0)
            throw new Error(`taskset could not move process ${pid} to CPU ${cpu}`);
    }
}

// Keeps `cpu` from halting between cycles; SCHED_IDLE runs only when nothing else wants it.
function spinner(cpu) {
    return spawn('setpriv', ['--pdeathsig', 'KILL', 'taskset', '-c', String(cpu), 'chrt', '-i', '0', 'sh', '-c', 'while :; do :; done'],
        { stdio: 'ignore' });
}

// Milliseconds the host has taken `cpu` away from this machine so far (USER_HZ ticks).
function steal(cpu) {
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

// The peer, on `cpu` when given. figures() answers its figures, or { failed: reason } when it
// heard nothing or could not play.
function peer(args, env, cpu = null) {
    const child = spawn(cpu !== null ? 'taskset' : peerPath, cpu !== null ? ['-c', String(cpu), peerPath, ...args] : args,
        { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const figures = async () => {
        const code = await done;
        if (code !== 0)
            return { failed: `audio-bench-peer ${args[0]}: ${err.trim() || `exit ${code}`}` };
        return Object.fromEntries(out.trim().split('\n').map((l) => l.split(' ')).filter((f) => f.length === 2)
            .map(([k, v]) => [k, Number(v)]));
    };
    return { ready: () => waitFor(() => /ready/.test(out), { what: 'the capture peer' }), figures };
}


// Whether a capture heard the file from where it began to its last frame.
function whole(f, frames) {
    return !f.failed && f.position + f.frames >= frames;
}

async function main() {
    const report = new Report(`playback into JACK at 64 frames per period against a bare PortAudio program, ${longRounds} paired rounds of ${seconds} s`);
    const jack = await JackServer.start({ rate: 44100, period: 64, realtime: process.env.ORVANT_BENCH_AUDIO_RT !== '0' });
    const env = await TestEnvironment.create();
    const folder = env.home.root;
    const short = path.join(folder, 'short.wav');
    const long = path.join(folder, 'long.wav');
    writeNoise(short, 1.5, 7);
    writeNoise(long, seconds, 11);
    const longFrames = Math.round(seconds * 44100);
    const spinners = [];
    try {
        const editor = await env.launch({ env: jack.env() });
        await waitFor(() => editor.exec('return typeof PracticePage !== "undefined" && $("#page-practice").length === 1'),
            { what: 'the practice page' });
        await editor.exec(`$('.ui-dialog-content').dialog('close');
            $('.menu-item[data-page="practice"]').trigger('click');`);

        // (b) play() to the first frame, the page and the floor in turns.
        const floorStart = [];
        const pageStart = [];
        for (let i = 0; i < runs; i++) {
            const f = await peer(['floor', short], jack.env()).figures();
            if (f.failed)
                throw new Error(`the floor's short play: ${f.failed}`);
            floorStart.push((f.start - f.t0) / 1e6);
            const capture = peer(['capture', 'Orvant-', short, '10'], jack.env());
            await capture.ready();
            const t0 = await editor.exec(`if (!$$player.open(arguments[0])) return 0;
                var t = Date.now(); $$player.play(); return t;`, short);
            if (!t0)
                throw new Error('the page could not open the file');
            const status = await editor.exec('return $$player.status()');
            const c = await capture.figures();
            if (c.failed)
                throw new Error(`play ${i + 1} (status ${status}): ${c.failed}`);
            pageStart.push(c.start / 1e6 - t0);
            await editor.exec('$$player.stop()');
        }

        // (a) The long plays with the page busy.
        await editor.exec(`window.benchTicks = 0;
            $native.sh.event.stdout = function () { window.benchTicks++; };
            window.benchChild = $$sh.exec(JSON.stringify(['while :; do echo tick; sleep 0.01; done']));`);
        const idleSeconds = Math.min(10, seconds);
        // Xruns and the time the host took `cpu` away (steal) while `part` runs.
        const during = async (cpu, part) => {
            const from = jack.log.length;
            const stolen = steal(cpu);
            const result = await part();
            return { cpu, xruns: jack.xruns(from).length, steal: steal(cpu) - stolen, result };
        };
        const editorPids = () => [editor.pid, ...descendants(editor.pid)];
        const [first] = await idleCpus();
        const machine = await during(first.cpu, () => sleep(idleSeconds * 1000));
        let editorCpu = first.cpu;
        pin([jack.child.pid, ...editorPids()], editorCpu);
        spinners.push(spinner(editorCpu));
        const held = await during(editorCpu, () => sleep(idleSeconds * 1000));
        spinners.pop().kill('SIGKILL');

        const playEditor = async () => {
            const [chosen] = await idleCpus();
            editorCpu = chosen.cpu;
            pin([jack.child.pid, ...editorPids()], editorCpu);
            const spin = spinner(editorCpu);
            spinners.push(spin);
            try {
                const capture = peer(['capture', 'Orvant-', long, String(seconds + 10)], jack.env(), editorCpu);
                await capture.ready();
                return await during(editorCpu, async () => {
                    const started = await editor.exec(
                        'var ok = $$player.open(arguments[0]); $$player.play(); return [ok, $$player.status()];', long);
                    if (!started[0] || started[1] !== 1)
                        return { failed: `the long file did not start: open ${started[0]}, status ${started[1]}` };
                    return capture.figures();
                });
            } finally {
                spin.kill('SIGKILL');
                spinners.splice(spinners.indexOf(spin), 1);
            }
        };
        const playFloor = async () => {
            // The editor keeps its CPU; the floor, the server and the capture take another.
            const [chosen] = await idleCpus([editorCpu]);
            pin([jack.child.pid], chosen.cpu);
            const spin = spinner(chosen.cpu);
            spinners.push(spin);
            try {
                return await during(chosen.cpu, () => peer(['floor', long], jack.env(), chosen.cpu).figures());
            } finally {
                spin.kill('SIGKILL');
                spinners.splice(spinners.indexOf(spin), 1);
            }
        };
        const players = [];
        const floors = [];
        for (let round = 0; round < longRounds; round++) {
            if (round % 2 === 0) {
                players.push(await playEditor());
                floors.push(await playFloor());
            } else {
                floors.push(await playFloor());
                players.push(await playEditor());
            }
        }
        const ticks = await editor.exec('$$sh.kill(window.benchChild); return window.benchTicks;');
        const meters = await editor.exec('return $("#page-practice").attr("data-player-level")');
        await editor.close();

        const heard = (r) => (r.result && !r.result.failed ? `${r.result.gaps} of ${r.result.frames} from ${r.result.position}` : '-');
        const row = (what, r, secs) => console.log(`    ${what.padEnd(40)} ${String(r.cpu).padStart(3)} ${String(r.xruns).padStart(5)}` +
            ` ${(r.xruns / secs).toFixed(2).padStart(7)} ${heard(r).padStart(28)} ${String(r.steal).padStart(7)}`);
        console.log(`  (a) ${seconds} s at 64 frames per period (${longFrames} frames), ${ticks} page events meanwhile` +
            ` (last meter ${meters} dB):`);
        console.log(`    ${''.padEnd(40)} cpu xruns  per s  silent frames of heard, from steal ms`);
        for (let round = 0; round < longRounds; round++) {
            row(`round ${round + 1}: the editor's player`, players[round], seconds);
            row(`round ${round + 1}: the bare PortAudio program`, floors[round], seconds);
            if (players[round].result.failed)
                console.log(`      the editor: ${players[round].result.failed}`);
        }
        row(`no playback, ${idleSeconds} s, on a CPU of its own`, held, idleSeconds);
        row(`no playback, ${idleSeconds} s, as the machine schedules it`, machine, idleSeconds);
        // A floor that heard nothing or stopped early cannot judge its round.
        let voidRounds = 0;
        floors.forEach((f, i) => {
            if (!whole(f.result, longFrames)) {
                voidRounds++;
                report.void(`round ${i + 1}: the floor ${f.result.failed ? `heard nothing (${f.result.failed})` :
                    `stopped early: heard ${f.result.position + f.result.frames} of ${longFrames} frames`}`);
            }
        });
        report.figure({ label: 'xruns during the play', program: players.map((r) => r.xruns), floor: floors.map((r) => r.xruns),
            goal: { worst: 0 } });
        report.figure({ label: 'silent frames inside the sound', program: players.map((r) => (r.result.failed ? NaN : r.result.gaps)),
            floor: floors.map((r) => (r.result.failed ? NaN : r.result.gaps)), goal: { worst: 0 } });
        const missing = players.map((r) => (r.result.failed ? longFrames : Math.max(0, longFrames - r.result.position - r.result.frames)));
        // Shown, not a goal: the player closes the device at the end of the file (as the unit's
        // close resets it), so what was still queued is not heard.
        report.figure({ label: 'frames of the file not heard at its end', program: missing,
            floor: floors.map((r) => (r.result.failed ? longFrames : Math.max(0, longFrames - r.result.position - r.result.frames))),
            note: 'no goal' });
        if (voidRounds)
            console.log(`  ${voidRounds} of ${longRounds} rounds VOID: their figures are shown, and the run fails`);

        const warm = pageStart.slice(1);
        console.log(`  (b) first play of the editor's process (PortAudio's start included): ${pageStart[0].toFixed(1)} ms`);
        report.figure({ label: '(b) play() to the first frame heard', unit: 'ms', program: warm, floor: floorStart.slice(1),
            goal: { ratio: 1.5 }, note: 'floor: a bare PortAudio program opening and playing the file' });
        console.log(`    floor spread over all ${runs} runs: ${JSON.stringify(spread(floorStart))}`);
    } finally {
        spinners.forEach((s) => s.kill('SIGKILL'));
        await env.close();
        await jack.stop();
    }
    report.finish();
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
