'use strict';
// tk30-virtual-amp as a test peer: started on the test's JACK server, driven through its
// command input, ended by stop() (also when node ends).
//
//   const amp = await VirtualAmp.start({ env: jack.env(), args: ['--device-id', '11'] });
//   t.after(() => amp.stop());
//   await amp.command('select 3');
//   const bytes = await amp.read(0x30000000, 16);   // hexadecimal text of its memory

const { spawn } = require('node:child_process');
const path = require('node:path');
const { scaled, describeLimit } = require('./timeScale');

const sourceDir = process.env.ORVANT_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const buildDir = process.env.ORVANT_BUILD_DIR || path.join(sourceDir, 'build');
const binary = path.join(buildDir, 'tk30-virtual-amp');

const running = new Set();
process.on('exit', () => {
    for (const child of running) {
        try {
            child.kill('SIGKILL');
        } catch (_) {
            // gone already
        }
    }
});

class VirtualAmp {
    constructor(child) {
        this.child = child;
        this.lines = [];
        // With --verbose: every message it took in ('in') and sent ('out'), in order.
        this.traffic = [];
        this.waiters = [];
        this.stderr = '';
        this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
        let partial = '';
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            partial += chunk;
            let end;
            while ((end = partial.indexOf('\n')) >= 0) {
                const line = partial.slice(0, end);
                partial = partial.slice(end + 1);
                const message = /^(received|sent) ([0-9A-F]+)$/.exec(line);
                if (message)
                    this.traffic.push({ way: message[1] === 'received' ? 'in' : 'out', text: message[2] });
                else
                    this.lines.push(line);
            }
            this.wake();
        });
        child.stderr.on('data', (d) => { this.stderr += d; });
        child.on('exit', () => {
            running.delete(child);
            this.wake();
        });
    }

    // Starts the simulator with the MIDI system given in env (JACK_DEFAULT_SERVER) and waits
    // until its ports are up. network: also (or with midi: false only) the amplifier on the
    // network, on a discovery port of its own; its ports are then amp.discoveryPort and
    // amp.controlPort.
    // wrap: a command prefix to run it through (a LAN host's namespace); there it listens on
    // every address and on the discovery port broadcast reaches.
    static async start({ env = {}, args = [], timeout = 10000, network = false, midi = true, wrap = null } = {}) {
        const all = [...(midi ? ['--api', 'jack'] : []),
            ...(network ? ['--network', ...(wrap ? ['--bind', '0.0.0.0'] : ['--discovery-port', '0'])] : []),
            ...args];
        const child = spawn(wrap ? wrap[0] : binary, wrap ? [...wrap.slice(1), binary, ...all] : all, {
            env: { ...process.env, ...env },
            stdio: ['pipe', 'pipe', 'pipe']
        });
        running.add(child);
        const amp = new VirtualAmp(child);
        let ready;
        try {
            ready = await amp.nextLine(timeout);
        } catch (error) {
            // One that comes up late would hold its name and ports for the rest of the run.
            await amp.stop();
            throw error;
        }
        if (!ready.startsWith('ready')) {
            await amp.stop();
            throw new Error('tk30-virtual-amp did not start: ' + ready + ' ' + amp.stderr);
        }
        const discovery = /discovery=[\d.]+:(\d+)/.exec(ready);
        const control = /control=[\d.]+:(\d+)/.exec(ready);
        amp.discoveryPort = discovery ? Number(discovery[1]) : 0;
        amp.controlPort = control ? Number(control[1]) : 0;
        return amp;
    }

    wake() {
        const waiters = this.waiters;
        this.waiters = [];
        waiters.forEach((w) => w());
    }

    // `timeout` is a base value, stretched by the time scale; so is start()'s.
    async nextLine(timeout = 5000) {
        const end = Date.now() + scaled(timeout);
        while (this.lines.length === 0) {
            if (this.child.exitCode !== null || this.child.signalCode !== null) {
                throw new Error('tk30-virtual-amp ended: ' + this.stderr);
            }
            const left = end - Date.now();
            if (left <= 0) {
                throw new Error(`tk30-virtual-amp gave no answer within ${describeLimit(timeout)}: ${this.stderr}`);
            }
            await new Promise((resolve) => {
                const timer = setTimeout(resolve, left);
                this.waiters.push(() => { clearTimeout(timer); resolve(); });
            });
        }
        return this.lines.shift();
    }

    // One command line; answers its first line of output ("ok", a value, or "error ...").
    async command(line) {
        this.lines = [];
        this.child.stdin.write(line + '\n');
        const answer = await this.nextLine();
        if (answer.startsWith('error')) {
            throw new Error('tk30-virtual-amp: ' + line + ': ' + answer);
        }
        return answer;
    }

    // Bytes of its memory from a 7-bit address, as hexadecimal text.
    async read(address, size) {
        const text = address.toString(16).toUpperCase().padStart(8, '0');
        const answer = await this.command(`get ${text} ${size}`);
        return answer.split(' ')[1];
    }

    // Its whole memory: bid -> hexadecimal text.
    async memory() {
        this.lines = [];
        this.child.stdin.write('dump\n');
        const blocks = {};
        for (;;) {
            const line = await this.nextLine(10000);
            if (line === 'end') {
                return blocks;
            }
            const [, hex, bid] = line.split(' ');
            blocks[bid] = hex;
        }
    }

    // mode, running, patch, taps, received, refused, dropped, peak and sent as numbers, with the
    // network side's counters too (see --help).
    async state() {
        const answer = await this.command('state');
        const out = {};
        for (const pair of answer.split(' ')) {
            const [k, v] = pair.split('=');
            out[k] = Number(v);
        }
        return out;
    }

    async stop() {
        if (this.child.exitCode === null && this.child.signalCode === null) {
            this.child.kill('SIGTERM');
            const timer = setTimeout(() => this.child.kill('SIGKILL'), scaled(10000));
            this.exited.then(() => clearTimeout(timer));
        }
        return this.exited;
    }
}

module.exports = { VirtualAmp, binary };
