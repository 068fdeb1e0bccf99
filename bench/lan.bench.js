'use strict';
// The network amplifier on a LAN of network namespaces of the bench's own (tests/e2e/lib/lan.js):
//   round trip: bench_vorlo-round-trip against the simulator in an amplifier namespace on the
//               bridge, with no loss and with 5 % of packets dropped both ways; goal (its own)
//               at most 1.5 times a bare TCP client to the same simulator at the median and
//               the 99th percentile, a bare TCP echo there printed beside it
//   found:      from the editor's page being ready to all three amplifiers (two on the bridge,
//               one behind a second interface) in its device list, found by broadcast;
//               goal 1.5 s, the page's own answer window
//   link back:  from the end of a partition that the editor showed as DISCONNECTED to the
//               link being up again by itself; goal 6 s (its discovery asks every 3 s)
// Exits non-zero when a goal is missed.
//
//   node bench/lan.bench.js     (ORVANT_BENCH_RUNS=n, default 3; ORVANT_BENCH_VORLO_TRIPS)
const lan = require('../tests/e2e/lib/lan');

if (!lan.inside())
    return lan.runInside(__filename);

const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { TestEnvironment, waitFor, buildDir } = require('../tests/e2e/lib/program');
const { VirtualAmp } = require('../tests/e2e/lib/virtualAmp');

const RUNS = Number(process.env.ORVANT_BENCH_RUNS || 3);
const FOUND_GOAL_MS = 1500;
const LINK_BACK_GOAL_MS = 6000;

const AMPS = [
    { host: 'a', address: '10.77.1.11', name: 'TK-30 Stage', uid: 'TK30STGE', serial: '1A' },
    { host: 'b', address: '10.77.1.12', name: 'TK-30 Home', uid: 'TK30HOME', serial: '2B' },
    { host: 'c', address: '10.77.2.13', name: 'TK-30 Studio', uid: 'TK30STDO', serial: '3C', second: true }
];

function median(values) {
    const sorted = [...values].sort((x, y) => x - y);
    return sorted[Math.floor(sorted.length / 2)];
}

// A bare TCP echo in the host's namespace; answers its port.
function echoIn(host) {
    const child = spawn(host.wrap()[0], [...host.wrap().slice(1), process.execPath, '-e',
        'const s = require("net").createServer((c) => { c.setNoDelay(true); c.pipe(c); });' +
        's.listen(0, "0.0.0.0", () => console.log(s.address().port));'], { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve, reject) => {
        child.stdout.once('data', (d) => resolve({ child, port: Number(String(d).trim()) }));
        child.once('exit', () => reject(new Error('the echo did not start')));
    });
}

async function launch(env) {
    const editor = await env.launch({
        env: { ORVANT_VORLO_DISCOVERY_TARGETS: undefined, ORVANT_MIDI_API: 'jack', JACK_DEFAULT_SERVER: `none-${process.pid}` }
    });
    await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
        'typeof midiConnectionController === "object"'), { what: 'the editor page', interval: 10 });
    return editor;
}

function networkCount(editor) {
    return editor.exec('return midiConnectionController.inputs().filter(function (e) { return !!e.VorloDevice; }).length');
}

async function main() {
    let ok = true;
    const net = await lan.Lan.create();
    const amps = [];
    const extra = [];
    try {
        for (const plan of AMPS) {
            const host = net.host(plan.host, { address: plan.address, second: plan.second });
            const sim = await VirtualAmp.start({ network: true, midi: false, wrap: host.wrap(),
                args: ['--name', plan.name, '--uid', plan.uid, '--serial', plan.serial] });
            amps.push({ ...plan, host, sim });
        }
        const stage = amps[0];

        const echo = await echoIn(stage.host);
        extra.push(echo.child);
        for (const percent of [0, 5]) {
            net.loss(stage.address, percent);
            console.log(`-- round trip at ${percent} % loss`);
            const run = spawnSync(path.join(buildDir, 'bench', 'bench_vorlo-round-trip'), [], {
                stdio: 'inherit',
                env: { ...process.env, ORVANT_BENCH_VORLO_AT: `${stage.address}:${stage.sim.controlPort}:${echo.port}` }
            });
            if (run.status !== 0)
                ok = false;
        }
        net.loss(stage.address, 0);

        const found = [];
        const linkBack = [];
        for (let run = 0; run < RUNS; run++) {
            const env = await TestEnvironment.create();
            try {
                const editor = await launch(env);
                const ready = Date.now();
                await waitFor(async () => (await networkCount(editor)) === AMPS.length,
                    { timeout: 20000, interval: 10, what: 'three amplifiers in the device list' });
                found.push(Date.now() - ready);

                await editor.exec(`var address = arguments[0];
                    var e = midiConnectionController.inputs().filter(function (e) {
                        return e.VorloDevice && e.VorloDevice.VorloDeviceAddressKey === address; })[0];
                    Dialogs.close('chooseDevice'); midiConnectionController.connectDevice(e);`, stage.address);
                const linked = () => editor.exec('return midiConnectionController.isConnected() && ' +
                    'midiConnectionController.isOnNetwork() && !$("#patch-write").prop("disabled")');
                await waitFor(linked, { timeout: 30000, what: 'the connection' });
                net.partition(stage.address);
                await waitFor(() => editor.exec('return $(\'.ui-dialog[data-dialog="disconnected"]:visible\').length > 0'),
                    { timeout: 30000, what: 'DISCONNECTED' });
                net.heal(stage.address);
                const healed = Date.now();
                await waitFor(linked, { timeout: 30000, interval: 10, what: 'the link back' });
                linkBack.push(Date.now() - healed);
            } finally {
                await env.close();
            }
        }
        const foundMet = Math.max(...found) <= FOUND_GOAL_MS;
        const backMet = Math.max(...linkBack) <= LINK_BACK_GOAL_MS;
        console.log(`-- three amplifiers found by broadcast after the page is ready, ${RUNS} runs`);
        console.log(`  median ${median(found)} ms, worst ${Math.max(...found)} ms; goal ${FOUND_GOAL_MS} ms ${foundMet ? 'met' : 'MISSED'}`);
        console.log(`-- link back after the end of a partition, ${RUNS} runs`);
        console.log(`  median ${median(linkBack)} ms, worst ${Math.max(...linkBack)} ms; goal ${LINK_BACK_GOAL_MS} ms ${backMet ? 'met' : 'MISSED'}`);
        ok = ok && foundMet && backMet;
    } finally {
        for (const child of extra)
            child.kill('SIGKILL');
        for (const amp of amps)
            await amp.sim.stop();
        net.close();
    }
    return ok;
}

main().then((ok) => { process.exitCode = ok ? 0 : 1; }, (error) => {
    console.error(error);
    process.exitCode = 1;
});
