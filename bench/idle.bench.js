'use strict';
// Cost at rest: CPU time and context switches of tk30-editor left alone, all its processes (the
// program, its web and network processes) counted by `perf stat` over 60 s, against a floor
// counted the same way, in paired rounds with the order alternating. Both are started by
// WebKitWebDriver under Xvfb, which then sends nothing while the counters run.
//
//   connected:  the editor connected to tk30-virtual-amp on a JACK server (dummy driver, 128
//               frames at 48 kHz), its reads over; the floor is the floor browser
//               (bench/floor/FloorBrowser.cpp) on a blank page with one JACK client of one MIDI
//               input and one MIDI output joined to the same amplifier, doing nothing. Goals:
//               CPU at most 1.2 times the floor, switches at most the floor + 10 a second (the
//               floor's own are the server's cycles waking the client; what the editor adds on
//               top is what counts).
//   no JACK:    no JACK server to reach (ORVANT_MIDI_API=jack, a server name nothing runs
//               under), against the bare floor browser on the blank page. Goals: CPU at most
//               1.2 times the floor, and at most 5 context switches a second.
//
//   ORVANT_BUILD_DIR=build node bench/idle.bench.js
//     ORVANT_BENCH_IDLE_SECONDS=n (default 60), ORVANT_BENCH_IDLE_ROUNDS=n (default 3)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor, sleep, descendants, buildDir } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');
const { VirtualAmp } = require('../tests/e2e/lib/virtualAmp');
const { EDITOR_READY } = require('../tests/e2e/lib/session');
const { Report } = require('./lib/report');

const SECONDS = Number(process.env.ORVANT_BENCH_IDLE_SECONDS || 60);
const ROUNDS = Number(process.env.ORVANT_BENCH_IDLE_ROUNDS || 3);
const SETTLE_MS = 5000;
const floorPath = path.join(buildDir, 'bench', 'floor', 'tk30-floor-browser');
const hasRenderNode = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
const floorEnv = hasRenderNode || process.env.WEBKIT_DISABLE_COMPOSITING_MODE ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };

function threads(pids) {
    let n = 0;
    for (const pid of pids) {
        try {
            n += fs.readdirSync(`/proc/${pid}/task`).length;
        } catch (_) {
            // ended
        }
    }
    return n;
}

// CPU milliseconds a second and context switches a second of the processes over SECONDS.
function perfStat(pids) {
    return new Promise((resolve, reject) => {
        const child = spawn('perf', ['stat', '-x', ',', '-e', 'task-clock,context-switches', '-p', pids.join(','),
            '--', 'sleep', String(SECONDS)], { stdio: ['ignore', 'ignore', 'pipe'] });
        let err = '';
        child.stderr.on('data', (d) => { err += d; });
        child.on('error', (error) => reject(error.code === 'ENOENT'
            ? new Error('perf is not installed (Debian package linux-perf): nothing measured') : error));
        child.on('exit', (code) => {
            const value = (event) => {
                const line = err.split('\n').find((l) => l.split(',')[2] === event);
                if (!line)
                    return NaN;
                const v = line.split(',')[0];
                return v === '<not counted>' ? 0 : Number(v);
            };
            const cpu = value('task-clock');
            const switches = value('context-switches');
            if (code !== 0 || !Number.isFinite(cpu) || !Number.isFinite(switches))
                reject(new Error(`perf stat failed (${code}): ${err.trim()}`));
            else
                resolve({ cpu: cpu / SECONDS, switches: switches / SECONDS });
        });
    });
}

async function measure(editor) {
    await sleep(SETTLE_MS);
    const pids = [editor.pid, ...descendants(editor.pid)];
    const before = threads(pids);
    const figures = await perfStat(pids);
    const names = pids.map((pid) => {
        try {
            return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
        } catch (_) {
            return '?';
        }
    });
    return { ...figures, processes: names.join(', '), threads: `${before} -> ${threads(pids)}` };
}

// The floor browser ends on SIGTERM, closing its JACK client.
async function endFloor(floor) {
    try {
        process.kill(floor.pid, 'SIGTERM');
        await waitFor(() => !fs.existsSync(`/proc/${floor.pid}`) ||
            /^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${floor.pid}/stat`, 'utf8')), { timeout: 5000, what: 'the floor to end' });
    } catch (_) {
        // killed below
    }
    await floor.close();
}

async function main() {
    const report = new Report(`tk30-editor at rest for ${SECONDS} s against its floors, ${ROUNDS} paired rounds`);
    const jack = await JackServer.start();
    let amp = null;
    let env = null;
    let bare = null;
    try {
        const midiEnv = { ...jack.env(), ORVANT_MIDI_API: 'jack' };
        const ampName = `TK-30-${process.pid}`;
        amp = await VirtualAmp.start({ env: midiEnv, args: ['--name', ampName] });
        env = await TestEnvironment.create();
        bare = await TestEnvironment.create();
        const blank = path.join(env.home.root, 'blank.html');
        fs.copyFileSync(path.join(__dirname, 'pages', 'blank.html'), blank);
        const absent = { JACK_DEFAULT_SERVER: `orvant-bench-absent-${process.pid}`, JACK_NO_START_SERVER: '1', ORVANT_MIDI_API: 'jack' };

        // The first start chooses the amplifier; later starts reconnect to it by themselves.
        let chosen = false;
        const connectedEditor = async () => {
            const editor = await env.launch({ env: midiEnv, timeout: 30000 });
            if (!chosen) {
                await waitFor(() => editor.exec('return typeof midiConnectionController !== "undefined" && ' +
                    '$(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'), { timeout: 30000, what: 'the device choice' });
                await editor.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
                    .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
                chosen = true;
            }
            await waitFor(() => editor.exec(`return typeof midiConnectionController !== "undefined" && ${EDITOR_READY}` +
                ' && librarianServices.canTransfer()'), { timeout: 30000, what: 'the connection' });
            return editor;
        };
        const runs = {
            connected: async () => {
                const editor = await connectedEditor();
                try {
                    return await measure(editor);
                } finally {
                    await editor.exit({ timeout: 15000 }).catch(() => editor.close());
                }
            },
            connectedFloor: async () => {
                const floor = await env.launch({ binary: floorPath, processName: 'tk30-floor-browser', browserName: 'tk30-floor-browser',
                    args: [`--jack-midi=floor-${process.pid}`, `--connect=${ampName}`, blank], env: { ...midiEnv, ...floorEnv } });
                try {
                    return await measure(floor);
                } finally {
                    await endFloor(floor);
                }
            },
            alone: async () => {
                const editor = await bare.launch({ env: absent, timeout: 30000 });
                try {
                    await waitFor(() => editor.exec('return typeof midiConnectionController !== "undefined"'), { timeout: 30000, what: 'the page' });
                    return await measure(editor);
                } finally {
                    await editor.exit({ timeout: 15000 }).catch(() => editor.close());
                }
            },
            aloneFloor: async () => {
                const floor = await bare.launch({ binary: floorPath, processName: 'tk30-floor-browser', browserName: 'tk30-floor-browser',
                    args: [blank], env: { ...absent, ...floorEnv } });
                try {
                    return await measure(floor);
                } finally {
                    await endFloor(floor);
                }
            },
        };
        const results = { connected: [], connectedFloor: [], alone: [], aloneFloor: [] };
        for (let round = 0; round < ROUNDS; round++) {
            const order = round % 2 === 0 ? ['connected', 'connectedFloor', 'alone', 'aloneFloor']
                : ['connectedFloor', 'connected', 'aloneFloor', 'alone'];
            for (const name of order) {
                const r = await runs[name]();
                results[name].push(r);
                console.log(`  round ${round + 1} ${name}: ${r.cpu.toFixed(2)} ms CPU/s, ${r.switches.toFixed(1)} switches/s ` +
                    `(threads ${r.threads}; ${r.processes})`);
            }
        }
        const pick = (name, key) => results[name].map((r) => r[key]);
        report.figure({ label: 'connected: CPU', unit: 'ms/s', program: pick('connected', 'cpu'), floor: pick('connectedFloor', 'cpu'),
            goal: { ratio: 1.2 }, note: 'floor: floor browser on a blank page + one idle JACK MIDI client' });
        report.figure({ label: 'connected: context switches', unit: '/s', program: pick('connected', 'switches'),
            floor: pick('connectedFloor', 'switches'), goal: { above: 10 } });
        report.figure({ label: 'no JACK server: CPU', unit: 'ms/s', program: pick('alone', 'cpu'), floor: pick('aloneFloor', 'cpu'),
            goal: { ratio: 1.2 }, note: 'floor: the bare floor browser on a blank page' });
        report.figure({ label: 'no JACK server: context switches', unit: '/s', program: pick('alone', 'switches'),
            floor: pick('aloneFloor', 'switches'), goal: { most: 5 } });
    } finally {
        if (env)
            await env.close();
        if (bare)
            await bare.close();
        if (amp)
            await amp.stop();
        await jack.stop();
    }
    report.finish();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
