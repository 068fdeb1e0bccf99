'use strict';
// A JACK server with the dummy driver for a test, under a name of its own so that parallel
// runs do not meet. Give env() to every program that should use it (the editor, the virtual
// amplifier, jack_midi_dump); stop() ends it, and node's exit ends it at the latest.
//
//   const { JackServer } = require('./lib/jack');
//   const jack = await JackServer.start();
//   t.after(() => jack.stop());
//   const amp = await VirtualAmp.start({ env: jack.env() });
//   const editor = await env.launch({ env: jack.env() });
//   const dump = await jack.midiDump();          // what really left, event by event
//   await jack.connect(someOutput, dump.port);
//   const [message] = await dump.waitFor(1);     // "F07E7F0601F7"
//   dump.frames[0]                               // when it arrived, in frames since the dump began
//   jack.xruns()                                 // late cycles the server reported, in ms
//
// Things about JACK 1.9 worth knowing in tests:
// - A user can run at most eight servers at once; start() waits for a free place. ctest runs
//   each file under scripts/with-private-shm, where the places and names are the file's own.
// - The server runs in synchronous mode, so a busy machine delays cycles instead of dropping
//   events. A client that dies without closing stalls it for the client time-out (5 s):
//   end jack_midi_dump with SIGINT (midiDump's stop() does), never SIGTERM.
// - Two clients of one name opening at the same moment on different servers can collide
//   (libjack binds a socket named by the client alone), so names such as the virtual
//   amplifier's fixed "TK-30" are best kept to one test at a time, or given --name.

const { spawn, spawnSync, execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { scaled, describeLimit } = require('./timeScale');
const { endChild } = require('./processTree');

const PERIOD = 128; // frames at 48 kHz: 2.7 ms
const RATE = 48000; // audio tests ask for 44,100, the only rate the player and recorder take
const SLOTS = 8; // libjack's limit of servers at once
const servers = new Set();
let counter = 0;

process.on('exit', () => {
    for (const server of servers) {
        try {
            server.child.kill('SIGTERM');
        } catch (_) {
            // gone already
        }
    }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `timeout` here and in every method below is a base value, stretched by the time scale.
function tool(command, args, env, timeout = 10000) {
    return new Promise((resolve) => {
        execFile(command, args, { env: { ...process.env, ...env }, timeout: scaled(timeout) }, (error, stdout, stderr) => {
            resolve({ ok: !error, stdout: String(stdout), stderr: String(stderr) });
        });
    });
}

let granted;
function realtimeGranted() {
    if (granted === undefined)
        granted = spawnSync('chrt', ['-f', '1', 'true'], { stdio: 'ignore' }).status === 0;
    return granted;
}

function exited(child) {
    return child.exitCode !== null || child.signalCode !== null;
}

class JackServer {
    constructor(name) {
        this.name = name;
        this.child = null;
        this.dumps = new Set();
    }

    // Starts a server and resolves once it takes clients.
    // Names come from a pool of eight: libjack frees the place of a server that was killed
    // (SIGKILL, a cut-short run) only when a server of the same name starts, so names used
    // once would fill the eight places for good. A name in use by a live server is refused
    // at once and the next one is tried.
    // With `realtime`, where the system grants SCHED_FIFO, the server and its clients' process
    // threads run at real-time priority: cycles keep time, which tests of timing need, and a
    // killed client holds the graph for milliseconds rather than seconds. Where it is not
    // granted the server runs as without the option: real-time mode without the priority
    // keeps only the short client time-out.
    // With `sync: false` the server runs in JACK's default asynchronous mode, where a cycle that
    // misses its deadline loses its MIDI events: for benchmarks of that case, not for tests.
    static async start({ period = PERIOD, rate = RATE, timeout = 60000, realtime = false, sync = true } = {}) {
        const server = new JackServer('');
        server.realtime = realtime;
        server.rate = rate;
        server.sync = sync;
        server.period = period;
        const end = Date.now() + scaled(timeout);
        let slot = (process.pid + ++counter) % SLOTS;
        while (Date.now() < end) {
            for (let i = 0; i < SLOTS && Date.now() < end; i++) {
                server.name = `orvant-e2e-${slot}`;
                slot = (slot + 1) % SLOTS;
                if (await server.launch(period, end))
                    return server;
            }
            await sleep(250); // no free place among the eight: try again
        }
        await server.stop();
        throw new Error(`no JACK server came up within ${describeLimit(timeout)}: ${server.log || ''}`);
    }

    async running() {
        const check = await tool('jack_wait', ['-s', this.name, '-c'], this.env(), 5000);
        return check.ok && /running/.test(check.stdout) && !/not running/.test(check.stdout);
    }

    async launch(period, end) {
        // A pool name may be another run's live server: that one is not ours to use. Once
        // none runs under the name, what its clients left in /dev/shm is stale.
        if (await this.running())
            return false;
        this.removeLeftovers();
        // setpriv ends the server with node: a server killed outright, or left running, keeps
        // one of the user's eight places in libjack's registry until its name is used again.
        const child = spawn('setpriv', ['--pdeathsig', 'TERM', 'jackd', ...(this.sync ? ['-S'] : []), '-n', this.name,
            this.realtime && realtimeGranted() ? '-R' : '-r',
            '-d', 'dummy', '-r', String(this.rate || RATE), '-p', String(period)], {
            env: { ...process.env, ...this.env() },
            stdio: ['ignore', 'ignore', 'pipe'],
        });
        this.child = child;
        this.log = '';
        child.stderr.on('data', (d) => { this.log += d; });
        servers.add(this);
        child.on('exit', () => servers.delete(this));
        while (Date.now() < end) {
            if (exited(child))
                return false;
            if (await this.running()) {
                // Another run may have taken the same name a moment earlier: then ours has
                // given up (it does so at once) and the server answering is theirs.
                await sleep(scaled(300));
                return !exited(child) && !/already active/.test(this.log);
            }
            await sleep(20);
        }
        return false;
    }

    // The environment that points JACK clients at this server and makes the program use JACK.
    env() {
        return {
            JACK_DEFAULT_SERVER: this.name,
            JACK_NO_START_SERVER: '1',
            JACK_NO_AUDIO_RESERVATION: '1',
            ORVANT_MIDI_API: 'jack',
            ORVANT_AUDIO_API: 'jack',
        };
    }

    // How late each cycle that the server reported as an xrun was, in ms, from `since` (a
    // length of this.log) on. The dummy driver counts frames, not time: a late cycle puts
    // every later frame time behind the clock by that much.
    xruns(since = 0) {
        return [...this.log.slice(since).matchAll(/XRun = (\d+) usec/g)].map((m) => Number(m[1]) / 1000);
    }

    async connect(from, to) {
        const r = await tool('jack_connect', [from, to], this.env());
        if (!r.ok)
            throw new Error(`jack_connect ${from} ${to}: ${r.stderr.trim()}`);
    }

    async disconnect(from, to) {
        const r = await tool('jack_disconnect', [from, to], this.env());
        if (!r.ok)
            throw new Error(`jack_disconnect ${from} ${to}: ${r.stderr.trim()}`);
    }

    // Full names of the MIDI ports now on the server.
    async ports() {
        const r = await tool('jack_lsp', ['-t'], this.env());
        const lines = r.stdout.split('\n');
        const ports = [];
        for (let i = 0; i < lines.length; i++) {
            if (lines[i + 1] && /midi/.test(lines[i + 1]) && !/^\s/.test(lines[i]))
                ports.push(lines[i]);
        }
        return ports;
    }

    // The ports connected to one port.
    async connections(port) {
        const r = await tool('jack_lsp', ['-c', port], this.env());
        return r.stdout.split('\n').slice(1).map((l) => l.trim()).filter(Boolean);
    }

    async waitForPort(port, timeout = 10000) {
        const end = Date.now() + scaled(timeout);
        let ports;
        while (!(ports = await this.ports()).includes(port)) {
            if (Date.now() > end)
                throw new Error(`no JACK port ${port} within ${describeLimit(timeout)}; there are ${ports.join(' ') || 'none'}`);
            await sleep(20);
        }
    }

    // jack_midi_dump on a client of its own; resolves once its input port is there.
    async midiDump(client = `dump-${process.pid}-${++counter}`) {
        const dump = new MidiDump(this, client);
        this.dumps.add(dump);
        dump.child.on('exit', () => this.dumps.delete(dump));
        try {
            await this.waitForPort(dump.port);
        } catch (error) {
            await dump.stop();
            throw error;
        }
        return dump;
    }

    // Starts the server again under its name after stop(), as a user who restarts it does: its
    // clients (the editor) meet the same server name again.
    async startAgain({ timeout = 30000 } = {}) {
        if (!(await this.launch(this.period, Date.now() + scaled(timeout))))
            throw new Error(`the JACK server ${this.name} did not start again: ${this.log}`);
    }

    // Ends its jack_midi_dumps first, then the server.
    async stop() {
        for (const dump of [...this.dumps])
            await dump.stop();
        await endChild(this.child, { grace: 10000 });
        servers.delete(this);
    }

    // Semaphores of clients that were still open when the server went (an editor ended with
    // SIGKILL) stay behind in /dev/shm. They are removed before the name is used again, not
    // after a stop: by then another run may have started under the freed name.
    removeLeftovers() {
        let names = [];
        try {
            names = fs.readdirSync('/dev/shm');
        } catch (_) {
            return;
        }
        for (const file of names) {
            if (file.startsWith('jack_sem.') && file.includes(`_${this.name}_`))
                fs.rmSync(path.join('/dev/shm', file), { force: true });
        }
    }
}

// What a jack_midi_dump prints, as upper-case hexadecimal text per event, with its arrival
// time in frames (48 kHz) since the dump began.
class MidiDump {
    constructor(server, client) {
        this.port = `${client}:input`;
        this.messages = [];
        this.frames = [];
        this.waiters = [];
        // Line-buffered, so each event arrives as it is printed.
        this.child = spawn('stdbuf', ['-oL', 'jack_midi_dump', '-a', client], {
            env: { ...process.env, ...server.env() },
            stdio: ['ignore', 'pipe', 'ignore'],
        });
        let partial = '';
        this.child.stdout.setEncoding('utf8');
        this.child.stdout.on('data', (chunk) => {
            partial += chunk;
            let end;
            while ((end = partial.indexOf('\n')) >= 0) {
                this.add(partial.slice(0, end));
                partial = partial.slice(end + 1);
            }
        });
    }

    // Lines look like "   1792: 90 3c 40 note on (channel  0): ...": the frame, then the bytes.
    add(line) {
        const colon = line.indexOf(':');
        if (colon < 0)
            return;
        const frame = Number(line.slice(0, colon));
        const bytes = [];
        for (const word of line.slice(colon + 1).trim().split(/\s+/)) {
            if (!/^[0-9a-f]{2}$/i.test(word))
                break;
            bytes.push(word.toUpperCase());
        }
        if (bytes.length === 0)
            return;
        this.messages.push(bytes.join(''));
        this.frames.push(frame);
        const waiters = this.waiters;
        this.waiters = [];
        waiters.forEach((w) => w());
    }

    // Resolves with the first `count` messages, or rejects after the time-out.
    async waitFor(count, timeout = 5000) {
        const end = Date.now() + scaled(timeout);
        while (this.messages.length < count) {
            const left = end - Date.now();
            if (left <= 0) {
                throw new Error(`jack_midi_dump got ${this.messages.length} of ${count} messages within ` +
                    `${describeLimit(timeout)}: ${this.messages.slice(-5).join(' ')}`);
            }
            await new Promise((resolve) => {
                const timer = setTimeout(resolve, left);
                this.waiters.push(() => { clearTimeout(timer); resolve(); });
            });
        }
        return this.messages.slice(0, count);
    }

    async stop() {
        await endChild(this.child, { how: 'SIGINT', grace: 10000 });
    }
}

async function start(options) {
    return JackServer.start(options);
}

async function stop(server) {
    return server.stop();
}

module.exports = { JackServer, MidiDump, start, stop };
