'use strict';
// MIDI input latency of the real program: from a peer's send on JACK to the page's
// $native.midi.event.message handler, against the same path through RtMidi alone (the floor:
// one RtMidi port to another, whose callback writes the index to a pipe the sender reads), in
// paired rounds of notes, the order alternating. Goals: the median and the 99th percentile of
// each round at most 1.5 times the floor's, at the median of the rounds; exit 1 when missed.
//
// The handler answers by writing the note's index to a named pipe through $$fs.appendString;
// the peer reads the pipe, so both ends are timed on one clock in one process.
//
//   ORVANT_BUILD_DIR=build node bench/midi-latency.bench.js
//     ORVANT_BENCH_MIDI_COUNT=n notes a round (default 200), ORVANT_BENCH_ROUNDS=n (default 5)

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { TestEnvironment, waitFor, run, buildDir } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');
const { Report } = require('./lib/report');

const count = Number(process.env.ORVANT_BENCH_MIDI_COUNT || 200);
const rounds = Number(process.env.ORVANT_BENCH_ROUNDS || 5);
const peerPath = path.join(buildDir, 'bench', 'floor', 'midi-latency-peer');

function parse(line) {
    const m = /^(\w+) median ([\d.]+) p99 ([\d.]+) lost (\d+)/.exec(line || '');
    if (!m)
        throw new Error(`no figures from the peer: ${line}`);
    return { median: Number(m[2]), p99: Number(m[3]), lost: Number(m[4]) };
}

function startPeer(args, env) {
    const child = spawn(peerPath, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    const lines = [];
    let partial = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
        partial += chunk;
        let end;
        while ((end = partial.indexOf('\n')) >= 0) {
            lines.push(partial.slice(0, end));
            partial = partial.slice(end + 1);
        }
    });
    child.stderr.on('data', (d) => { stderr += d; });
    const done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return { child, lines, done, stderr: () => stderr };
}

async function measureFloor(jack) {
    const peer = startPeer(['floor', String(count)], jack.env());
    const code = await peer.done;
    if (code !== 0)
        throw new Error(`the floor peer failed: ${peer.stderr()}`);
    return parse(peer.lines.find((l) => l.startsWith('floor')));
}

// The editor showing the bench page, once for every round.
async function openPage(jack) {
    const env = await TestEnvironment.create();
    try {
        const editor = await env.launch({ env: jack.env() });
        const page = path.join(env.home.contentFolder, 'bench-midi-latency.html');
        fs.copyFileSync(path.join(__dirname, 'pages', 'midi-latency.html'), page);
        await editor.driver.get(pathToFileURL(page).href);
        await waitFor(() => editor.exec('return window.benchReady === true'), { what: 'the bench page' });
        const fifo = path.join(env.home.tmp, 'midi-latency.fifo');
        const made = await run('mkfifo', [fifo]);
        if (made.status !== 0)
            throw new Error(`mkfifo: ${made.stderr}`);
        return { env, editor, fifo };
    } catch (error) {
        await env.close();
        throw error;
    }
}

// One round of the page: a new peer, the page's input connected to it.
async function measurePage(jack, { editor, fifo }, round) {
    let peer;
    try {
        peer = startPeer(['page', String(count), fifo, `latency-${process.pid}-${round}`], jack.env());
        await waitFor(() => peer.lines.length > 0 || peer.child.exitCode !== null, { what: 'the peer' });
        const ready = /^ready (.+)$/.exec(peer.lines.shift() || '');
        if (!ready)
            throw new Error(`the page peer did not start: ${peer.stderr()}`);
        const port = ready[1];
        await waitFor(() => editor.exec(
            'var port = arguments[0]; return JSON.parse($$midi.inendpoints()).some(function (e) {' +
            ' return e.MIDIEndpointIndexKey === port; })', port), { what: 'the peer in the list' });
        await editor.exec(
            'var port = arguments[0];' +
            'var ep = JSON.parse($$midi.inendpoints()).filter(function (e) {' +
            ' return e.MIDIEndpointIndexKey === port; })[0];' +
            '$native.midi.input.connect(ep); window.benchFifo = arguments[1];', port, fifo);
        await waitFor(async () => (await jack.connections(port)).length > 0, { what: 'the connection' });

        peer.child.stdin.write('go\n');
        const code = await peer.done;
        if (code !== 0)
            throw new Error(`the page peer failed: ${peer.stderr()}`);
        return parse(peer.lines.find((l) => l.startsWith('page')));
    } finally {
        if (peer && peer.child.exitCode === null)
            peer.child.kill('SIGINT');
    }
}

(async () => {
    const report = new Report(`midi latency, ${rounds} paired rounds of ${count} notes, JACK dummy driver, 128 frames at 48 kHz`);
    const jack = await JackServer.start();
    let status = 0;
    let page = null;
    try {
        page = await openPage(jack);
        const floors = [];
        const pages = [];
        for (let round = 0; round < rounds; round++) {
            if (round % 2 === 0) {
                floors.push(await measureFloor(jack));
                pages.push(await measurePage(jack, page, round));
            } else {
                pages.push(await measurePage(jack, page, round));
                floors.push(await measureFloor(jack));
            }
            const f = floors[round];
            const p = pages[round];
            console.log(`  round ${round + 1}: floor median ${f.median.toFixed(3)} p99 ${f.p99.toFixed(3)} lost ${f.lost}; ` +
                `page median ${p.median.toFixed(3)} p99 ${p.p99.toFixed(3)} lost ${p.lost} (ms)`);
        }
        report.figure({ label: 'send to the page handler, median of each round', unit: 'ms', program: pages.map((p) => p.median),
            floor: floors.map((f) => f.median), goal: { ratio: 1.5 }, note: 'floor: RtMidi to RtMidi and a pipe' });
        report.figure({ label: 'send to the page handler, 99th percentile of each round', unit: 'ms', program: pages.map((p) => p.p99),
            floor: floors.map((f) => f.p99), goal: { ratio: 1.5 } });
        report.figure({ label: 'notes lost', unit: '', program: pages.map((p) => p.lost), floor: floors.map((f) => f.lost), goal: { worst: 0 } });
        if (!report.finish())
            status = 1;
    } catch (error) {
        console.error(String(error && error.stack ? error.stack : error));
        status = 1;
    } finally {
        if (page)
            await page.env.close();
        await jack.stop();
    }
    process.exit(status);
})();
