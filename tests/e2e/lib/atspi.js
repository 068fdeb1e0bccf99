'use strict';
// The editor as an assistive technology sees it: atspi-client.py (python3-pyatspi) on the
// accessibility bus of the test's own session bus.
//
//   const atspi = new AtspiClient({ ...process.env, ...env.env(), DBUS_SESSION_BUS_ADDRESS: bus });
//   await atspi.next('the AT-SPI client');          // ready
//   const { nodes } = await atspi.ask('tree');      // the shown part of the document
//   const { events } = await atspi.ask('events');   // what was told since the last call
//   await atspi.stop();
const path = require('node:path');
const { spawn } = require('node:child_process');
const { waitFor, scaled } = require('./program');

// The python3-pyatspi client (Debian's python, where python3-gi lives): one JSON answer a
// command line.
class AtspiClient {
    constructor(env) {
        this.child = spawn('/usr/bin/python3', [path.join(__dirname, 'atspi-client.py'), 'tk30-editor'],
            { env, stdio: ['pipe', 'pipe', 'pipe'] });
        this.lines = [];
        this.buffer = '';
        this.stderr = '';
        this.child.stdout.on('data', (d) => {
            this.buffer += d;
            let at;
            while ((at = this.buffer.indexOf('\n')) >= 0) {
                this.lines.push(JSON.parse(this.buffer.slice(0, at)));
                this.buffer = this.buffer.slice(at + 1);
            }
        });
        this.child.stderr.on('data', (d) => { this.stderr += d; });
    }

    async next(what, timeout = 30000) {
        await waitFor(() => {
            if (this.child.exitCode !== null)
                throw new Error(`the AT-SPI client ended (${this.child.exitCode}): ${this.stderr}`);
            return this.lines.length > 0;
        }, { timeout, what, seen: () => `the client said ${JSON.stringify(this.stderr.slice(-2000))}` });
        const answer = this.lines.shift();
        if (answer.error)
            throw new Error(`AT-SPI: ${answer.error}`);
        return answer;
    }

    async ask(command, timeout) {
        this.child.stdin.write(command + '\n');
        return this.next(`the AT-SPI answer to ${command}`, timeout);
    }

    async stop() {
        if (this.child.exitCode === null) {
            this.child.stdin.end('quit\n');
            const ended = new Promise((resolve) => this.child.once('exit', resolve));
            const timer = setTimeout(() => this.child.kill('SIGKILL'), scaled(5000));
            await ended;
            clearTimeout(timer);
        }
    }
}

module.exports = { AtspiClient };
