'use strict';
// MIDI input latency of the real program: from a peer's send on JACK to the page's
// $native.midi.event.message handler, over 1,000 notes, against the same path through RtMidi
// alone (the floor). Goal: median and 99th percentile at most 1.5 times the floor plus 1 ms.
//
// The handler answers by writing the note's index to a named pipe through $$fs.appendString;
// the peer reads the pipe, so both ends are timed on one clock in one process.
//
//   ORVANT_BUILD_DIR=build node bench/midi-latency.bench.js     (ORVANT_BENCH_MIDI_COUNT=n)

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { TestEnvironment, waitFor, run, buildDir } = require('../tests/e2e/lib/program');
const { JackServer } = require('../tests/e2e/lib/jack');

const count = Number(process.env.ORVANT_BENCH_MIDI_COUNT || 1000);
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

async function measurePage(jack) {
    const env = await TestEnvironment.create();
    let peer;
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
        peer = startPeer(['page', String(count), fifo, `latency-${process.pid}`], jack.env());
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
        await env.close();
    }
}

(async () => {
    const jack = await JackServer.start();
    let status = 0;
    try {
        const floor = await measureFloor(jack);
        const page = await measurePage(jack);
        const goal = (f) => 1.5 * f + 1;
        const fmt = (x) => x.toFixed(3);
        console.log(`midi latency over ${count} notes, JACK dummy driver, period ${128} frames at 48 kHz`);
        console.log(`  floor (RtMidi to RtMidi): median ${fmt(floor.median)} ms, p99 ${fmt(floor.p99)} ms, lost ${floor.lost}`);
        console.log(`  page handler:             median ${fmt(page.median)} ms, p99 ${fmt(page.p99)} ms, lost ${page.lost}`);
        const met = page.median <= goal(floor.median) && page.p99 <= goal(floor.p99) && page.lost === 0;
        console.log(`  goal (1.5 x floor + 1 ms): median <= ${fmt(goal(floor.median))}, p99 <= ${fmt(goal(floor.p99))}: ${met ? 'met' : 'MISSED'}`);
        if (!met)
            status = 1;
    } catch (error) {
        console.error(String(error && error.stack ? error.stack : error));
        status = 1;
    } finally {
        await jack.stop();
    }
    process.exit(status);
})();
