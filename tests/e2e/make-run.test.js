'use strict';
// scripts/run-editor, what `make run` starts after its build: with no MIDI system it starts a
// JACK server and the simulator (also its network side, where the editor's discovery asks), says
// so in one line, and closing the window ends everything it started, also the session bus it
// gave the editor.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const dgram = require('node:dgram');
const net = require('node:net');
const { TestEnvironment, TestHome, waitFor, run, buildDir, sourceDir, scaled } = require('./lib/program');

const privateShm = process.env.ORVANT_PRIVATE_SHM === '1';

// The processes that share this test's mount namespace: with a private /dev/shm, those of
// this test alone.
function ownNamespace() {
    const mine = fs.readlinkSync('/proc/self/ns/mnt');
    const pids = [];
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            if (fs.readlinkSync(`/proc/${entry}/ns/mnt`) === mine)
                pids.push(Number(entry));
        } catch (_) {
            // gone, or not ours to look at
        }
    }
    return pids;
}

// A UDP port that was free a moment ago, for the simulator's discovery.
async function freeUdpPort() {
    const udp = dgram.createSocket('udp4');
    await new Promise((resolve) => udp.bind(0, '127.0.0.1', resolve));
    const { port } = udp.address();
    await new Promise((resolve) => udp.close(resolve));
    return port;
}

// What a host's discovery hears back from 127.0.0.1:port: the 84-byte reply, or null.
async function discover(port) {
    let reply = null;
    const listener = net.createServer((s) => {
        const chunks = [];
        s.on('data', (d) => chunks.push(d));
        s.on('end', () => { reply = Buffer.concat(chunks); });
    });
    await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
    const hostPort = listener.address().port;
    const udp = dgram.createSocket('udp4');
    try {
        const datagram = Buffer.from([...Buffer.from('VLDPv1'), hostPort >> 8, hostPort & 0xFF]);
        await new Promise((resolve) => udp.send(datagram, port, '127.0.0.1', resolve));
        await waitFor(() => reply !== null, { timeout: 5000, what: 'the discovery reply' });
    } finally {
        udp.close();
        listener.close();
    }
    return reply;
}

function command(pid) {
    try {
        return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
    } catch (_) {
        return '';
    }
}

test('with no MIDI system and every JACK server place held by a dead server, make run still starts the simulator, on the network too; closing the window ends it all',
    { skip: !privateShm && 'needs a /dev/shm of its own (scripts/with-private-shm)' }, async (t) => {
        const env = await TestEnvironment.create({ windowManager: true });
        t.after(() => env.close());
        // No autostarted servers: a listing must see only the servers this test started.
        const jackEnv = { ...process.env, ...env.env(), JACK_NO_AUDIO_RESERVATION: '1', JACK_NO_START_SERVER: '1' };
        // Eight servers killed outright: each keeps its place in this namespace's registry.
        for (let i = 0; i < 8; i++) {
            const name = `stale-${i}`;
            const jackd = spawn('jackd', ['-n', name, '-d', 'dummy', '-p', '256'], { env: jackEnv, stdio: 'ignore' });
            // Listened for from the start: a server that ends by itself meanwhile must not
            // leave the wait below hanging.
            const exited = new Promise((resolve) => jackd.once('exit', resolve));
            await waitFor(async () => (await run('jack_lsp', ['-s', name], { env: jackEnv })).status === 0,
                { timeout: 10000, what: `the server ${name}` });
            jackd.kill('SIGKILL');
            await exited;
        }
        const full = spawn('jackd', ['-n', 'one-more', '-d', 'dummy'], { env: jackEnv, stdio: ['ignore', 'ignore', 'pipe'] });
        let reason = '';
        full.stderr.on('data', (d) => { reason += d; });
        await new Promise((resolve) => full.once('exit', resolve));
        assert.match(reason, /Too many servers/, 'the places are all taken');

        const before = new Set(ownNamespace());
        const runEnv = { ...env.env(), PATH: process.env.PATH, JACK_NO_AUDIO_RESERVATION: '1', ORVANT_MIDI_API: 'jack' };
        delete runEnv.DBUS_SESSION_BUS_ADDRESS; // no session bus, as on a bare X session
        delete runEnv.NO_AT_BRIDGE;
        delete runEnv.GTK_A11Y;
        // Discovery aimed at this machine alone; the simulator answers on that port.
        const discoveryPort = await freeUdpPort();
        runEnv.ORVANT_VORLO_DISCOVERY_TARGETS = `127.0.0.1:${discoveryPort}`;
        const runner = spawn(path.join(sourceDir, 'scripts', 'run-editor'), [buildDir],
            { cwd: sourceDir, env: runEnv, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        let stderr = '';
        runner.stdout.on('data', (d) => { stdout += d; });
        runner.stderr.on('data', (d) => { stderr += d; });
        const ended = new Promise((resolve) => runner.once('exit', (code, signal) => resolve({ code, signal })));
        t.after(() => { if (runner.exitCode === null) runner.kill('SIGTERM'); });

        // Titled by the page once it has loaded; only then does the page take the close.
        const window = await waitFor(async () => {
            const w = await env.display.editorWindow();
            return w && w.title === 'TK-30 Editor' ? w : null;
        }, { timeout: 60000, what: 'the editor window with its page' });
        const lines = stdout.split('\n').filter((l) => l.startsWith('make run:'));
        assert.equal(lines.length, 1, stdout);
        assert.match(lines[0], /tk30-virtual-amp.*JACK server "default"/, stderr);
        assert.match(lines[0], /real TK-30/);
        assert.match(lines[0], new RegExp(`network amplifier on this machine \\(discovery at 127\\.0\\.0\\.1:${discoveryPort}\\)`));
        const reply = await discover(discoveryPort);
        assert.equal(reply.length, 84, 'the simulator\'s network side answers where the editor asks');
        assert.equal(reply.subarray(52, 57).toString(), 'TK-30');
        assert.match(stderr, /freeing the one left by "stale-\d"/);
        const ports = await run('jack_lsp', ['-s', 'default'], { env: jackEnv });
        assert.match(ports.stdout, /^TK-30:in$/m, 'the simulator is on the server');
        const started = ownNamespace().filter((p) => !before.has(p));
        assert.ok(started.some((p) => /dbus-daemon/.test(command(p))), 'a session bus of the editor\'s own');
        // The bus's notices (and those of the accessibility services it starts) go to its log,
        // not to the terminal: a newcomer reads only lines of make run's own.
        assert.doesNotMatch(stdout + stderr, /dbus-daemon|org\.freedesktop\.DBus|SpiRegistry|Activating service/);
        assert.ok(fs.existsSync(path.join(buildDir, 'session-bus.log')), 'the bus\'s log');

        // Closed as a user does, through the window manager.
        const xdo = (args) => run('xdotool', args, { env: { ...process.env, DISPLAY: env.display.name } });
        const key = await xdo(['windowactivate', '--sync', window.id, 'key', '--clearmodifiers', 'alt+F4']);
        assert.equal(key.status, 0, key.stderr);
        const { code } = await Promise.race([ended,
            new Promise((resolve) => setTimeout(() => resolve({ code: 'still running' }), scaled(20000)))]);
        assert.equal(code, 0, stderr);
        await waitFor(() => ownNamespace().filter((p) => !before.has(p) && p !== runner.pid).length === 0,
            { timeout: 10000, what: 'every process it started to end' }).catch(() => {
            const left = ownNamespace().filter((p) => !before.has(p)).map((p) => `${p} ${command(p)}`);
            assert.fail(`left running: ${left.join('; ')}`);
        });
    });

// A busy JACK server writes errors (late cycles) to its stderr from the start on: they must not
// land in the file where the simulator's "ready" line is looked for.
test('the JACK server\'s errors while the simulator starts do not hide its ready line',
    { skip: !privateShm && 'needs a /dev/shm of its own (scripts/with-private-shm)' }, async (t) => {
        const home = new TestHome();
        t.after(() => home.remove());
        const jackd = (await run('sh', ['-c', 'command -v jackd'])).stdout.trim();
        const bin = path.join(home.root, 'bin');
        fs.mkdirSync(bin);
        // jackd as on a loaded machine: an error line every 10 ms for 3 s, from the moment the
        // simulator's ready line shows in the server's stderr (a file they share), or else once
        // the simulator's port is there.
        fs.writeFileSync(path.join(bin, 'jackd'), `#!/bin/sh
server=$$
(
    n=0
    until grep -q '^ready' /proc/$server/fd/2 2>/dev/null; do
        kill -0 $server 2>/dev/null || exit 0
        n=$((n + 1))
        if [ $((n % 20)) -eq 0 ] && jack_lsp -s default 2>/dev/null | grep -q '^TK-30:in$'; then
            break
        fi
        sleep 0.01
    done
    i=0
    while [ $i -lt 300 ] && kill -0 $server 2>/dev/null; do
        echo "JackEngine::XRun: client = TK-30 was not finished, state = Triggered" >&2
        i=$((i + 1))
        sleep 0.01
    done
) &
exec ${jackd} "$@"
`, { mode: 0o755 });
        const env = { ...home.env(), PATH: `${bin}:${process.env.PATH}`, JACK_NO_AUDIO_RESERVATION: '1',
            ORVANT_MIDI_API: 'jack' };
        const discoveryPort = await freeUdpPort();
        env.ORVANT_VORLO_DISCOVERY_TARGETS = `127.0.0.1:${discoveryPort}`;
        // Run on its own the script leaves what it started running: whatever is new in this
        // test's namespace afterwards is ended, also when the start failed half way.
        const before = new Set(ownNamespace());
        t.after(async () => {
            const running = (p) => {
                try {
                    return !/\) Z /.test(fs.readFileSync(`/proc/${p}/stat`, 'utf8'));
                } catch (_) {
                    return false; // gone
                }
            };
            const left = () => ownNamespace().filter((p) => !before.has(p) && running(p));
            for (const signal of ['SIGTERM', 'SIGKILL']) {
                for (const pid of left()) {
                    try {
                        process.kill(pid, signal);
                    } catch (_) {
                        // already gone
                    }
                }
                await waitFor(() => left().length === 0, { timeout: 10000, what: 'what the start left to end' })
                    .catch(() => {});
            }
        });
        const started = await run(path.join(sourceDir, 'scripts', 'start-virtual-amp'), [buildDir],
            { cwd: sourceDir, env, timeout: 90000 });
        const pids = [...started.stdout.matchAll(/^pid (\d+)$/gm)].map((m) => Number(m[1]));
        assert.equal(started.status, 0, `ended ${started.signal || ''}: ${started.stderr}`);
        assert.equal(pids.length, 2, started.stdout);
        const summary = started.stdout.split('\n').find((l) => l.startsWith('summary '));
        assert.match(summary || '', new RegExp(`discovery at 127\\.0\\.0\\.1:${discoveryPort}\\)`), started.stdout);
        const reply = await discover(discoveryPort);
        assert.equal(reply.subarray(52, 57).toString(), 'TK-30');
    });
