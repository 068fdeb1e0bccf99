'use strict';
// A LAN of network namespaces for one test file. The file runs itself again inside a user and
// network namespace of its own (`unshare -rn`); that namespace is the editor's side, with a
// bridge and a second interface. Each amplifier gets a namespace of its own, held by a sleeping
// process and joined through a veth pair; everything goes when the test's processes end, and
// nothing of the machine's own network is touched.
//
//   if (!lan.inside()) return lan.runInside(__filename);   // at the top of the test file
//   const net = await Lan.create();
//   const a = net.host('a', { address: '10.77.1.11' });    // on the bridge, 10.77.1.0/24
//   const c = net.host('c', { address: '10.77.2.13', second: true }); // the second subnet
//   await net.loss(a.address, 5); await net.partition(a.address); await net.heal(a.address);

const fs = require('node:fs');
const { spawn, spawnSync, execFileSync } = require('node:child_process');

const OUTER = 'ORVANT_LAN_OUTER_NET';

function netNamespace() {
    return fs.readlinkSync('/proc/self/ns/net');
}

// True inside the namespace runInside made: the machine's namespace was named on the way in
// and this is another one.
function inside() {
    return !!process.env[OUTER] && process.env[OUTER] !== netNamespace();
}

// Runs the test file again under `unshare -rn` with the same node options and output, and
// ends this process with its status.
function runInside(file) {
    const child = spawnSync('unshare', ['-rn', '--', process.execPath, ...process.execArgv, file], {
        stdio: 'inherit',
        env: { ...process.env, [OUTER]: netNamespace() }
    });
    if (child.error)
        throw child.error;
    process.exitCode = child.status === null ? 1 : child.status;
}

// Every command of the LAN goes through here, and only inside the test's own namespace.
function guarded(command, args, options = {}) {
    if (!inside())
        throw new Error(`refused outside the test's own network namespace: ${command} ${args.join(' ')}`);
    return execFileSync(command, args,
        { encoding: 'utf8', stdio: [options.input ? 'pipe' : 'ignore', 'pipe', 'pipe'], ...options });
}

const holders = new Set();
process.on('exit', () => {
    for (const holder of holders) {
        try {
            holder.kill('SIGKILL');
        } catch (_) {
            // gone already
        }
    }
});

const BRIDGE = 'br0';
const BRIDGE_ADDRESS = '10.77.1.1/24';
const SECOND = 'lan2';
const SECOND_ADDRESS = '10.77.2.1/24';

class Host {
    constructor(lan, name, holder, address, second) {
        this.lan = lan;
        this.name = name;
        this.holder = holder;
        this.address = address;
        this.second = second;
    }

    get pid() { return this.holder.pid; }

    // The prefix that runs a command in this host's namespace.
    wrap() {
        return ['nsenter', '-t', String(this.pid), '-n', '--'];
    }

    ip(...args) {
        return guarded('nsenter', ['-t', String(this.pid), '-n', '--', 'ip', ...args]);
    }

    // Moves the host to another address of its subnet, as a new lease would.
    readdress(address) {
        this.ip('addr', 'flush', 'dev', 'eth0');
        this.ip('addr', 'add', `${address}/24`, 'broadcast', '+', 'dev', 'eth0');
        this.address = address;
    }
}

class Lan {
    static async create() {
        const lan = new Lan();
        lan.setUp();
        return lan;
    }

    constructor() {
        this.hosts = [];
        this.links = [];
    }

    ip(...args) {
        return guarded('ip', args);
    }

    nft(script) {
        return guarded('nft', ['-f', '-'], { input: script });
    }

    setUp() {
        this.ip('link', 'set', 'lo', 'up');
        this.ip('link', 'add', BRIDGE, 'type', 'bridge');
        this.ip('addr', 'add', BRIDGE_ADDRESS, 'broadcast', '+', 'dev', BRIDGE);
        this.ip('link', 'set', BRIDGE, 'up');
        // Loss and partitions are rules on the editor's side, in both directions.
        this.nft(`table inet lan {
            chain inbound { type filter hook input priority 0; policy accept; }
            chain outbound { type filter hook output priority 0; policy accept; }
        }\n`);
    }

    // A namespace for one amplifier, on the bridge, or on a second interface of the editor's
    // side with a subnet of its own.
    host(name, { address, second = false }) {
        const holder = spawn('unshare', ['-n', '--', 'sleep', 'infinity'], { stdio: 'ignore' });
        this.hosts.push(holder);
        holders.add(holder);
        // The namespace exists once unshare has run sleep in it.
        const own = netNamespace();
        for (let i = 0; i < 500; i++) {
            try {
                const ns = fs.readlinkSync(`/proc/${holder.pid}/ns/net`);
                if (ns !== own && fs.readFileSync(`/proc/${holder.pid}/comm`, 'utf8').trim() === 'sleep')
                    break;
            } catch (_) {
                // not there yet
            }
            spawnSync('sleep', ['0.01']);
        }
        const host = new Host(this, name, holder, address, second);
        const link = `v${name}`;
        this.ip('link', 'add', link, 'type', 'veth', 'peer', 'name', 'eth0', 'netns', String(holder.pid));
        this.links.push(second ? SECOND : link);
        if (second) {
            this.ip('link', 'set', link, 'name', SECOND);
            this.ip('addr', 'add', SECOND_ADDRESS, 'broadcast', '+', 'dev', SECOND);
            this.ip('link', 'set', SECOND, 'up');
        } else {
            this.ip('link', 'set', link, 'master', BRIDGE);
            this.ip('link', 'set', link, 'up');
        }
        host.ip('link', 'set', 'lo', 'up');
        host.ip('addr', 'add', `${address}/24`, 'broadcast', '+', 'dev', 'eth0');
        host.ip('link', 'set', 'eth0', 'up');
        return host;
    }

    // Drops the given share of packets to and from an address (0: none).
    loss(address, percent) {
        this.clear(address);
        if (percent > 0) {
            this.nft(`add rule inet lan inbound ip saddr ${address} numgen random mod 100 < ${percent} drop comment "${address}"
add rule inet lan outbound ip daddr ${address} numgen random mod 100 < ${percent} drop comment "${address}"\n`);
        }
    }

    // Nothing passes to or from the address until heal().
    partition(address) {
        this.clear(address);
        this.nft(`add rule inet lan inbound ip saddr ${address} drop comment "${address}"
add rule inet lan outbound ip daddr ${address} drop comment "${address}"\n`);
    }

    heal(address) {
        this.clear(address);
    }

    clear(address) {
        for (const chain of ['inbound', 'outbound']) {
            const listing = guarded('nft', ['-a', 'list', 'chain', 'inet', 'lan', chain]);
            for (const line of listing.split('\n')) {
                const rule = new RegExp(`comment "${address.replace(/\./g, '\\.')}" # handle (\\d+)`).exec(line);
                if (rule)
                    guarded('nft', ['delete', 'rule', 'inet', 'lan', chain, 'handle', rule[1]]);
            }
        }
    }

    // The next test of the file builds its LAN anew in the same namespace.
    close() {
        for (const link of [...this.links, BRIDGE]) {
            try {
                this.ip('link', 'del', link);
            } catch (_) {
                // went with its peer's namespace
            }
        }
        this.links = [];
        try {
            guarded('nft', ['delete', 'table', 'inet', 'lan']);
        } catch (_) {
            // never made
        }
        for (const holder of this.hosts) {
            try {
                holder.kill('SIGKILL');
            } catch (_) {
                // gone already
            }
        }
        this.hosts = [];
    }
}

module.exports = { inside, runInside, Lan };
