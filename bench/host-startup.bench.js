'use strict';
// Start-up of tk30-editor against the floor: the least GTK + WebKitGTK program
// (bench/floor/FloorBrowser.cpp) showing a static page (bench/pages/static.html). Both are
// started by WebKitWebDriver under one Xvfb through a wrapper that notes the moment of the exec;
// each round starts the editor and the floor once, the order alternating. The editor is
// connected to tk30-virtual-amp on a JACK server (dummy driver) and, as on every start after
// the first, reconnects by itself to the amplifier it used last.
//
//   first paint:  exec to the first screen capture (every 10 ms, bench/floor/PaintWatch.cpp) in
//                 which the window shows more than one colour. Goal: at most 1.3 times the floor.
//   connected:    exec to the end of the connect reads (the data set whose handling reports
//                 "connected", read from the page's MIDI log), against the floor's first paint
//                 plus the pacing floor of the messages the connect sent: the page holds the
//                 line after each message for its bytes at 3125 bytes a second plus the interval,
//                 so the reply to the last one cannot come before the sum over the others.
//                 Goal: at most 1.2 times.
//   PSS:          proportional set size (smaps_rollup) of every process of the program, its web
//                 and network processes included, 5 s after the connect (editor) or the first
//                 paint (floor). Goal: at most 1.3 times the floor.
//
//   ORVANT_BUILD_DIR=build node bench/host-startup.bench.js     (ORVANT_BENCH_ROUNDS=n, default 5)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor, sleep, descendants, buildDir, editorPath } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');
const { VirtualAmp } = require('../tests/e2e/lib/virtualAmp');
const { EDITOR_READY } = require('../tests/e2e/lib/session');
const { Report } = require('./lib/report');

const ROUNDS = Number(process.env.ORVANT_BENCH_ROUNDS || 5);
const SETTLE_MS = 5000;
const floorPath = path.join(buildDir, 'bench', 'floor', 'tk30-floor-browser');
const watchPath = path.join(buildDir, 'bench', 'floor', 'paint-watch');
// The floor draws the way the editor does: without a GPU the editor turns WebKit's compositing
// off (host/RenderingSwitches.cpp), and so does the floor here.
const hasRenderNode = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
const floorEnv = hasRenderNode || process.env.WEBKIT_DISABLE_COMPOSITING_MODE ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };

function names(pids) {
    return pids.map((pid) => {
        try {
            return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
        } catch (_) {
            return '?';
        }
    }).join(', ');
}

// Proportional set size of the processes, in MiB.
function pss(pids) {
    let kib = 0;
    for (const pid of pids) {
        try {
            const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
            kib += m ? Number(m[1]) : 0;
        } catch (_) {
            // ended meanwhile
        }
    }
    return kib / 1024;
}

// The watcher on the environment's display; resolves its figures once it has seen a paint.
async function watchPaint(env) {
    const child = spawn(watchPath, ['60'], { env: { ...process.env, DISPLAY: env.display.name }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const done = new Promise((resolve) => child.on('exit', resolve));
    await waitFor(() => /ready/.test(out) || child.exitCode !== null, { what: 'the paint watcher' });
    return async () => {
        const code = await done;
        const paint = /paint (\d+)/.exec(out);
        if (code !== 0 || !paint)
            throw new Error(`no first paint seen: ${err.trim()}`);
        return Number(BigInt(paint[1]) / 1000n) / 1000; // ms
    };
}

// Starts `binary` through a wrapper that writes the exec moment; answers { editor, exec }.
async function launch(env, { binary, args = [], processName, environment = {} }) {
    const stamp = path.join(env.home.root, 'exec-stamp');
    const wrapper = path.join(env.home.root, 'stamp-and-exec');
    fs.rmSync(stamp, { force: true });
    fs.writeFileSync(wrapper, `#!/bin/sh\ndate +%s%N > '${stamp}'\nexec '${binary}' "$@"\n`, { mode: 0o755 });
    const editor = await env.launch({ binary: wrapper, args, processName, browserName: processName, env: environment, timeout: 30000 });
    const exec = Number(BigInt(fs.readFileSync(stamp, 'utf8').trim()) / 1000n) / 1000;
    return { editor, exec };
}

// When the connect ended and what it sent, from the page's MIDI log (times from Date.now()):
// "connected" is reported while the last data set of the reads is handled, and the first
// request sent after it asks for the wireless controller's state.
const CONNECT_LOG = `
    var after = midiController.rq1Message(nibble(ADDRESS_CONST.CMDID_WLCTRL_SRC), 1);
    var log = midiController.log.since(-1);
    var k = log.findIndex(function (m) { return m.dir === 'out' && m.text === after; });
    if (k < 0) return null;
    var end = null;
    for (var i = k - 1; i >= 0 && end === null; i--) if (log[i].dir === 'in') end = log[i].time;
    var sent = log.slice(0, k).filter(function (m) { return m.dir === 'out'; });
    var pacing = 0;
    for (var j = 0; j + 1 < sent.length; j++) pacing += MIDIController.holdTime(sent[j].text);
    return { end: end, pacing: pacing, messages: sent.length };`;

async function editorRound(env, midiEnv) {
    const watch = await watchPaint(env);
    const { editor, exec } = await launch(env, { binary: editorPath, processName: 'tk30-editor', environment: midiEnv });
    try {
        const paint = await watch();
        await waitFor(() => editor.exec(`return typeof midiConnectionController !== "undefined" && ${EDITOR_READY}`),
            { timeout: 30000, what: 'the connection at start' });
        const connect = await editor.exec(CONNECT_LOG);
        if (!connect || connect.end === null)
            throw new Error('the connect is not in the page\'s MIDI log');
        await sleep(SETTLE_MS);
        const pids = [editor.pid, ...descendants(editor.pid)];
        return { paint: paint - exec, connected: connect.end - exec, pacing: connect.pacing, messages: connect.messages,
            pss: pss(pids), processes: names(pids) };
    } finally {
        // The content's own exit, so the web process closes its JACK client.
        await editor.exit({ timeout: 15000 }).catch(() => editor.close());
    }
}

async function floorRound(env, page) {
    const watch = await watchPaint(env);
    const { editor, exec } = await launch(env, { binary: floorPath, args: [page], processName: 'tk30-floor-browser', environment: floorEnv });
    try {
        const paint = await watch();
        await sleep(SETTLE_MS);
        const pids = [editor.pid, ...descendants(editor.pid)];
        return { paint: paint - exec, pss: pss(pids), processes: names(pids) };
    } finally {
        await editor.close();
    }
}

async function main() {
    const report = new Report(`tk30-editor start-up against the floor browser on a static page, ${ROUNDS} paired rounds`);
    const jack = await JackServer.start();
    let env = null;
    let amp = null;
    try {
        env = await TestEnvironment.create();
        const midiEnv = { ...jack.env(), ORVANT_MIDI_API: 'jack' };
        amp = await VirtualAmp.start({ env: midiEnv, args: ['--name', `TK-30-${process.pid}`] });
        const page = path.join(env.home.root, 'static.html');
        fs.copyFileSync(path.join(__dirname, 'pages', 'static.html'), page);

        // The first start chooses the amplifier; it also fills the file cache for both programs.
        {
            const first = await env.launch({ env: midiEnv, timeout: 30000 });
            await waitFor(() => first.exec('return typeof midiConnectionController !== "undefined" && ' +
                '$(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'), { timeout: 30000, what: 'the device choice' });
            await first.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
                .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
            await waitFor(() => first.exec(`return ${EDITOR_READY}`), { timeout: 30000, what: 'the first connection' });
            await first.exit({ timeout: 15000 });
            await floorRound(env, page);
        }

        const editor = [];
        const floor = [];
        for (let round = 0; round < ROUNDS; round++) {
            if (round % 2 === 0) {
                editor.push(await editorRound(env, midiEnv));
                floor.push(await floorRound(env, page));
            } else {
                floor.push(await floorRound(env, page));
                editor.push(await editorRound(env, midiEnv));
            }
            const e = editor[editor.length - 1];
            const f = floor[floor.length - 1];
            console.log(`  round ${round + 1}: editor paint ${e.paint.toFixed(0)} ms, connected ${e.connected.toFixed(0)} ms ` +
                `(${e.messages} messages, pacing ${e.pacing.toFixed(0)} ms), PSS ${e.pss.toFixed(1)} MiB; ` +
                `floor paint ${f.paint.toFixed(0)} ms, PSS ${f.pss.toFixed(1)} MiB`);
            if (round === 0)
                console.log(`  processes counted: editor ${e.processes}; floor ${f.processes}`);
        }
        report.figure({ label: 'exec to first paint', unit: 'ms', program: editor.map((e) => e.paint),
            floor: floor.map((f) => f.paint), goal: { ratio: 1.3 } });
        report.figure({ label: 'exec to connected', unit: 'ms', program: editor.map((e) => e.connected),
            floor: editor.map((e, i) => floor[i].paint + e.pacing), goal: { ratio: 1.2 },
            note: 'floor = the floor\'s first paint + the pacing floor of the connect\'s messages' });
        report.figure({ label: 'PSS of all processes after the connect', unit: 'MiB', program: editor.map((e) => e.pss),
            floor: floor.map((f) => f.pss), goal: { ratio: 1.3 } });
    } finally {
        if (amp)
            await amp.stop();
        if (env)
            await env.close();
        await jack.stop();
    }
    report.finish();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
