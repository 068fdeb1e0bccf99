'use strict';
// PipeWire as a desktop runs it, for a test: pipewire and wireplumber on a runtime folder, a
// configuration and a session bus of the test's own, and JACK programs on it through
// pipewire-jack (its libjack on LD_LIBRARY_PATH, as pw-jack does). No system service is used
// or touched. The graph has a test sink and a test source (null devices on PipeWire's dummy
// driver) standing in for a sound card, and runs at 44,100 Hz, the one rate the player and
// recorder take through JACK.
//
//   const { PipeWireServer } = require('./lib/pipewire');
//   const pw = await PipeWireServer.start();     // throws, saying why, where PipeWire cannot run
//   t.after(() => pw.stop());
//   const amp = await VirtualAmp.start({ env: pw.env() });
//   const editor = await env.launch({ env: pw.env() });
//   await pw.stop(); await pw.startAgain();      // the server gone and back, as after a restart
//
// It answers the JackServer calls the tests use (env, ports, connect, midiDump, stop,
// startAgain); xruns() is empty, as PipeWire's log does not give them in JACK's form.

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { JackServer } = require('./jack');
const { endChild } = require('./processTree');
const { scaled } = require('./timeScale');

// ld.so puts the library folder of the platform in for ${LIB}, as in pw-jack.
const JACK_LIBRARY_PATH = '/usr/${LIB}/pipewire-0.3/jack';
const SINK = 'Test speakers';
const SOURCE = 'Test microphone';

const CONFIG = `# The test's own graph: a sink and a source with no hardware behind them.
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = "orvant-test-speakers"
          node.description = "${SINK}"
          media.class = Audio/Sink
          audio.position = [ FL FR ]
          object.linger = true
      }
    }
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = "orvant-test-microphone"
          node.description = "${SOURCE}"
          media.class = Audio/Source/Virtual
          audio.position = [ FL FR ]
          object.linger = true
      }
    }
]
`;

const live = new Set();
process.on('exit', () => {
    for (const server of live) {
        for (const child of server.children()) {
            try {
                child.kill('SIGKILL');
            } catch (_) {
                // gone already
            }
        }
        fs.rmSync(server.root, { recursive: true, force: true });
    }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function exited(child) {
    return !child || child.exitCode !== null || child.signalCode !== null;
}

function tool(command, args, env, timeout = 10000) {
    return new Promise((resolve) => {
        execFile(command, args, { env: { ...process.env, ...env }, timeout: scaled(timeout) }, (error, stdout, stderr) => {
            resolve({ ok: !error, stdout: String(stdout), stderr: String(stderr) });
        });
    });
}

class PipeWireServer extends JackServer {
    constructor(root) {
        super('pipewire');
        this.root = root;
        this.runtime = path.join(root, 'runtime');
        this.log = '';
        fs.mkdirSync(this.runtime, { mode: 0o700 });
        for (const folder of ['home', 'config/pipewire/pipewire.conf.d', 'state', 'data'])
            fs.mkdirSync(path.join(root, folder), { recursive: true });
        fs.writeFileSync(path.join(root, 'config/pipewire/pipewire.conf.d/orvant-test.conf'), CONFIG);
    }

    // Starts the session bus, pipewire and wireplumber; resolves once the session manager is
    // on the graph and the test devices take clients.
    static async start({ timeout = 20000 } = {}) {
        const server = new PipeWireServer(fs.mkdtempSync(path.join(os.tmpdir(), 'orvant-pipewire-')));
        live.add(server);
        try {
            await server.startBus(timeout);
            await server.startAgain({ timeout });
        } catch (error) {
            await server.close();
            throw error;
        }
        return server;
    }

    children() {
        return [this.wireplumber, this.pipewire, this.bus].filter((c) => !exited(c));
    }

    // What the server's own programs run with: everything inside the test's folder.
    serverEnv() {
        return {
            HOME: path.join(this.root, 'home'),
            XDG_RUNTIME_DIR: this.runtime,
            PIPEWIRE_RUNTIME_DIR: this.runtime,
            XDG_CONFIG_HOME: path.join(this.root, 'config'),
            XDG_STATE_HOME: path.join(this.root, 'state'),
            XDG_DATA_HOME: path.join(this.root, 'data'),
            DBUS_SESSION_BUS_ADDRESS: this.busAddress,
            // Neither may find sound hardware, the system bus or a camera of the machine.
            DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(this.root, 'no-system-bus')}`,
            DISPLAY: '',
        };
    }

    spawnLogged(command, args) {
        const child = spawn(command, args, {
            env: { ...process.env, ...this.serverEnv() },
            stdio: ['ignore', 'ignore', 'pipe'],
        });
        child.stderr.on('data', (d) => { this.log += `${command}: ${d}`; });
        child.on('error', (error) => { this.log += `${command}: ${error.message}\n`; });
        return child;
    }

    async startBus(timeout) {
        const socket = path.join(this.root, 'session-bus');
        this.busAddress = `unix:path=${socket}`;
        this.bus = this.spawnLogged('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${this.busAddress}`]);
        const end = Date.now() + scaled(timeout);
        while (!fs.existsSync(socket)) {
            if (exited(this.bus) || Date.now() > end)
                throw new Error(`PipeWire cannot start here: its session bus did not start: ${this.log}`);
            await sleep(20);
        }
    }

    // The environment that puts JACK programs (the editor, the simulator, jack_lsp) on this
    // graph, and makes the program use JACK for MIDI and audio.
    env() {
        return {
            PIPEWIRE_RUNTIME_DIR: this.runtime,
            LD_LIBRARY_PATH: process.env.LD_LIBRARY_PATH ? `${JACK_LIBRARY_PATH}:${process.env.LD_LIBRARY_PATH}` : JACK_LIBRARY_PATH,
            JACK_NO_START_SERVER: '1',
            ORVANT_MIDI_API: 'jack',
            ORVANT_AUDIO_API: 'jack',
        };
    }

    xruns() {
        return [];
    }

    async running() {
        const r = await tool('jack_lsp', [], this.env(), 5000);
        return r.ok && r.stdout.includes(`${SINK}:playback_FL`);
    }

    // Whether wireplumber has joined the graph as its session manager.
    async managed() {
        const r = await tool('pw-cli', ['ls', 'Client'], { PIPEWIRE_RUNTIME_DIR: this.runtime }, 5000);
        return r.ok && /application\.name = "WirePlumber"/.test(r.stdout);
    }

    // Starts pipewire and wireplumber (again, after stop(), on the same runtime folder, as a
    // desktop restarting its sound server does).
    async startAgain({ timeout = 20000 } = {}) {
        if (exited(this.bus))
            await this.startBus(timeout);
        this.log = '';
        this.pipewire = this.spawnLogged('pipewire', []);
        const end = Date.now() + scaled(timeout);
        const why = () => `PipeWire cannot start here (pipewire ${exited(this.pipewire) ? 'ended' : 'runs'}, ` +
            `wireplumber ${exited(this.wireplumber) ? 'ended or not started' : 'runs'}): ${this.log.slice(-2000)}`;
        // The test devices get their ports once the session manager has set them up.
        while (!fs.existsSync(path.join(this.runtime, 'pipewire-0'))) {
            if (exited(this.pipewire) || Date.now() > end)
                throw new Error(why());
            await sleep(20);
        }
        this.wireplumber = this.spawnLogged('wireplumber', []);
        while (!(await this.managed()) || !(await this.running())) {
            if (exited(this.pipewire) || exited(this.wireplumber) || Date.now() > end)
                throw new Error(why());
            await sleep(50);
        }
    }

    // Ends the jack_midi_dumps, then wireplumber and pipewire; the bus stays for startAgain().
    async stopServer() {
        for (const dump of [...this.dumps])
            await dump.stop();
        for (const child of [this.wireplumber, this.pipewire])
            await endChild(child);
    }

    // stop() between rounds keeps the folder and the bus; close() ends everything.
    async stop() {
        await this.stopServer();
    }

    async close() {
        await this.stopServer();
        await endChild(this.bus);
        live.delete(this);
        fs.rmSync(this.root, { recursive: true, force: true });
    }
}

module.exports = { PipeWireServer, SINK, SOURCE };
