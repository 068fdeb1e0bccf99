'use strict';
// Peers on 127.0.0.1 that send the editor more than its page can take, and what the real
// program does under them: the web process's memory and how long the page takes to answer.
// Used by tests/e2e/flood.test.js and bench/flood.bench.js.
//
//   const peer = await tcpFlood();       // or vorloFlood()
//   const figures = await measureFlood(editor, peer, { seconds: 8 });

const fs = require('node:fs');
const net = require('node:net');
const { waitFor, sleep, descendants } = require('./program');

// The largest control message payload of the link: a time stamp and 8,190 event packets.
const VORLO_PACKETS = 8190;

function listen(server) {
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Writes while the socket takes it: when the editor reads no more, TCP holds this back.
function pour(socket, chunk, state) {
    const more = () => {
        while (state.pouring && !socket.destroyed) {
            state.written += chunk.length;
            state.chunks += 1;
            if (!socket.write(chunk))
                return socket.once('drain', more);
        }
        if (!socket.destroyed)
            socket.end();
    };
    more();
}

function flood(chunk, onConnection) {
    const state = { pouring: false, written: 0, chunks: 0, connected: false };
    const sockets = new Set();
    const server = net.createServer((socket) => {
        sockets.add(socket);
        socket.on('error', () => {});
        socket.on('close', () => sockets.delete(socket));
        state.connected = true;
        if (onConnection)
            onConnection(socket);
        state.socket = socket;
    });
    return {
        state,
        async listen() { this.port = await listen(server); return this; },
        start() { state.pouring = true; pour(state.socket, chunk, state); },
        stop() { state.pouring = false; },
        close() {
            for (const s of sockets)
                s.destroy();
            server.close();
        }
    };
}

// A tcpip peer that sends 1 MiB pieces of a known pattern as fast as the editor reads them.
async function tcpFlood() {
    const piece = Buffer.alloc(1 << 20);
    for (let i = 0; i < piece.length; i++)
        piece[i] = (i * 131) & 0xff;
    const peer = await flood(piece).listen();
    peer.kind = 'tcpip';
    // The page counts what arrives; the flood is through when it has every byte.
    peer.connectScript = `
        window.__flood = 0;
        $native.tcpip.event.read = function (fd, hex) { window.__flood += hex.length / 2; };
        return $native.tcpip.connect('127.0.0.1', arguments[0]);`;
    peer.connected = (result) => result === 0;
    peer.expected = () => peer.state.written;
    return peer;
}

// A network amplifier that, once linked, sends control messages full of one-byte MIDI
// messages (timing clock), 8,190 of them in each. It reads what the editor sends (the
// pings) and answers nothing.
async function vorloFlood() {
    const message = Buffer.alloc(4 + 4 + VORLO_PACKETS * 4);
    message.writeUInt8(2, 0);
    message.writeUInt16BE(4 + VORLO_PACKETS * 4, 2);
    for (let p = 0; p < VORLO_PACKETS; p++) {
        message.writeUInt8(0x0f, 8 + p * 4);
        message.writeUInt8(0xf8, 9 + p * 4);
    }
    const peer = await flood(message, (socket) => socket.on('data', () => {})).listen();
    peer.kind = 'vorlo';
    peer.connectScript = `
        window.__flood = 0;
        var handler = $native.vorlo.event.message;
        $native.vorlo.event.message = function () {
            window.__flood++;
            if (handler) { handler.apply(this, arguments); }
        };
        $native.vorlo.connect({ VorloDeviceAddressKey: '127.0.0.1', VorloDeviceCapsKey: 1,
            VorloDeviceImageKey: 0, VorloDeviceManufacturerKey: '', VorloDeviceNameKey: 'TK-30',
            VorloDevicePortNoKey: arguments[0], VorloDeviceStatusKey: 0,
            VorloDeviceUIDKey: 'FLOOD-00000001', VorloDeviceVersionKey: '' });
        return true;`;
    peer.connected = (result) => result === true;
    peer.expected = () => peer.state.chunks * VORLO_PACKETS;
    return peer;
}

// Bytes a second by which the samples' memory rises (least squares): a queue that grows makes a
// slope, the page's own garbage a sawtooth around a level.
function slope(samples) {
    if (samples.length < 2)
        return 0;
    const n = samples.length;
    const mt = samples.reduce((a, x) => a + x.t, 0) / n;
    const mr = samples.reduce((a, x) => a + x.rss, 0) / n;
    let num = 0;
    let den = 0;
    for (const x of samples) {
        num += (x.t - mt) * (x.rss - mr);
        den += (x.t - mt) * (x.t - mt);
    }
    return den ? (num / den) * 1000 : 0;
}

// The editor's web process: the one that has the bridge loaded.
function webProcess(editor) {
    return descendants(editor.pid).find((pid) => {
        try {
            return fs.readFileSync(`/proc/${pid}/maps`, 'utf8').includes('liborvant-bridge');
        } catch (_) {
            return false;
        }
    });
}

function residentBytes(pid) {
    const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
}

// Asks the page something every 100 ms and samples the web process's memory meanwhile, for
// `seconds` of flood and then until the page has taken everything. A question the page leaves
// unanswered for `answerLimit` ms ends the measurement with an error saying so.
async function measureFlood(editor, peer, { seconds = 8, answerLimit = 5000, drainLimit = 60000 } = {}) {
    const pid = webProcess(editor);
    if (!pid)
        throw new Error('no web process with the bridge');
    await editor.driver.manage().setTimeouts({ script: 600000 });
    // The page at rest: its memory settles before the flood starts.
    await sleep(1000);
    const before = residentBytes(pid);
    const result = await editor.exec(peer.connectScript, peer.port);
    if (!peer.connected(result))
        throw new Error(`the page could not connect to the ${peer.kind} peer: ${result}`);
    await waitFor(() => peer.state.connected && peer.state.socket, { what: `the ${peer.kind} peer's connection` });

    const samples = { rss: [], during: [], after: [] };
    let sampling = true;
    let floodStart = Date.now();
    let floodEnd = Infinity;
    const sampler = (async () => {
        while (sampling) {
            const t = Date.now();
            samples.rss.push({ t, rss: residentBytes(pid), flood: t >= floodStart && t <= floodEnd });
            await sleep(100);
        }
    })();
    const ask = async (into) => {
        const asked = Date.now();
        let answered = null;
        const answer = editor.exec('return Date.now()').then(() => { answered = Date.now(); });
        try {
            await waitFor(() => answered !== null, { timeout: answerLimit, interval: 10, what: 'an answer' });
        } catch (error) {
            const mb = (x) => (x / (1 << 20)).toFixed(1);
            throw new Error(`the page did not answer during the ${peer.kind} flood (asked ${into.length} times ` +
                `before); the web process grew from ${mb(before)} MiB to ${mb(residentBytes(pid))} MiB`);
        }
        await answer;
        into.push(answered - asked);
    };

    try {
        floodStart = Date.now();
        floodEnd = floodStart + seconds * 1000;
        peer.start();
        while (Date.now() < floodEnd) {
            const next = Date.now() + 100;
            await ask(samples.during);
            await sleep(Math.max(0, next - Date.now()));
        }
        peer.stop();
        const stopped = Date.now();
        let received = 0;
        await waitFor(async () => {
            await ask(samples.after);
            received = await editor.exec('return window.__flood');
            return received >= peer.expected();
        }, { timeout: drainLimit, interval: 100, what: `the page to take the whole ${peer.kind} flood` });
        const drainMs = Date.now() - stopped;
        sampling = false;
        await sampler;
        const rss = samples.rss.map((x) => x.rss);
        const sorted = (xs) => [...xs].sort((a, b) => a - b);
        const pick = (xs, q) => (xs.length ? sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))] : 0);
        return {
            kind: peer.kind,
            seconds,
            sent: peer.kind === 'tcpip' ? peer.state.written : peer.state.chunks * VORLO_PACKETS,
            received,
            drainMs,
            rssBefore: before,
            rssMax: Math.max(before, ...rss),
            rssAfter: rss.length ? rss[rss.length - 1] : before,
            // From the flood's second second on: the first is the collector sizing its heap.
            rssSlope: slope(samples.rss.filter((x) => x.flood && x.t >= floodStart + 1000)),
            answerMedian: pick(samples.during, 0.5),
            answerP95: pick(samples.during, 0.95),
            answerMax: Math.max(0, ...samples.during),
            answerAfterMax: Math.max(0, ...samples.after),
            questions: samples.during.length
        };
    } finally {
        sampling = false;
        peer.stop();
        await sampler;
    }
}

function describe(f) {
    const mb = (x) => (x / (1 << 20)).toFixed(1);
    const amount = f.kind === 'tcpip' ? `${mb(f.sent)} MiB` : `${f.sent} MIDI messages`;
    return [
        `${f.kind} flood of ${f.seconds} s: ${amount} sent, taken by the page ${f.drainMs} ms after the flood ended`,
        `  web process memory: ${mb(f.rssBefore)} MiB before, ${mb(f.rssMax)} MiB at most (+${mb(f.rssMax - f.rssBefore)}), ` +
            `${mb(f.rssAfter)} MiB after; over the flood it rose by ${mb(f.rssSlope)} MiB/s`,
        `  page answers during the flood (${f.questions} questions): median ${f.answerMedian} ms, 95% ${f.answerP95} ms, longest ${f.answerMax} ms; after it: longest ${f.answerAfterMax} ms`
    ].join('\n');
}

module.exports = { tcpFlood, vorloFlood, measureFlood, describe, webProcess, VORLO_PACKETS };
