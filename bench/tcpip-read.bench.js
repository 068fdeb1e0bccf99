'use strict';
// Bytes per second from a local TCP peer to the page's $native.tcpip.event.read handler in the
// real program, against a bare C++ reader that receives and hex-encodes the same stream (the
// floor, bench/floor/TcpHexReader.cpp), in paired rounds with the order alternating. Goal: the
// page gets at least 0.3 times the floor's rate, at the median of the pairs; exit 1 when missed.
//
//   ORVANT_BUILD_DIR=build node bench/tcpip-read.bench.js
//     ORVANT_BENCH_TCPIP_MB=n (default 256), ORVANT_BENCH_ROUNDS=n (default 5)

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { TestEnvironment, waitFor, run, buildDir } = require('../tests/e2e/lib/program');
const { Report } = require('./lib/report');

const megabytes = Number(process.env.ORVANT_BENCH_TCPIP_MB || 256);
const size = megabytes << 20;
const rounds = Number(process.env.ORVANT_BENCH_ROUNDS || 5);
const readerPath = path.join(buildDir, 'bench', 'floor', 'tcp-hex-reader');

// A peer that sends `size` bytes to every connection, then closes it.
function startPeer() {
    const piece = Buffer.alloc(1 << 20);
    for (let i = 0; i < piece.length; i++)
        piece[i] = (i * 131) & 0xff;
    const server = net.createServer((socket) => {
        let left = size;
        const more = () => {
            while (left > 0) {
                const n = Math.min(left, piece.length);
                left -= n;
                if (!socket.write(n === piece.length ? piece : piece.subarray(0, n)))
                    return socket.once('drain', more);
            }
            socket.end();
        };
        socket.on('error', () => {});
        more();
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function measureFloor(port) {
    const result = await run(readerPath, [String(port)]);
    const m = /^floor (\d+) ([\d.]+)/.exec(result.stdout || '');
    if (result.status !== 0 || !m || Number(m[1]) !== size)
        throw new Error(`the floor reader failed: ${result.stdout} ${result.stderr}`);
    return size / Number(m[2]);
}

// The editor showing the bench page, once for every round.
async function openPage() {
    const env = await TestEnvironment.create();
    try {
        const editor = await env.launch();
        const page = path.join(env.home.contentFolder, 'bench-tcpip-read.html');
        fs.copyFileSync(path.join(__dirname, 'pages', 'tcpip-read.html'), page);
        await editor.driver.get(pathToFileURL(page).href);
        await waitFor(() => editor.exec('return window.benchReady === true'), { what: 'the bench page' });
        return { env, editor };
    } catch (error) {
        await env.close();
        throw error;
    }
}

async function measurePage({ editor }, port) {
    const fd = await editor.exec('window.received = 0; window.ended = 0; window.reads = 0;' +
        'return window.benchConnect(arguments[0])', port);
    if (fd < 0)
        throw new Error('the page could not connect');
    await waitFor(() => editor.exec('return window.ended > 0'),
        { timeout: 300000, interval: 200, what: 'the stream to end' });
    const [received, ms, reads] = await editor.exec('return [window.received, window.ended - window.started, window.reads]');
    if (received !== size)
        throw new Error(`the page got ${received} of ${size} bytes`);
    return { rate: size / (ms / 1000), reads };
}

(async () => {
    let status = 0;
    const report = new Report(`tcpip read of ${megabytes} MiB from a local peer, ${rounds} paired rounds`);
    const server = await startPeer();
    let page = null;
    try {
        const port = server.address().port;
        page = await openPage();
        const mb = (x) => x / (1 << 20);
        const floors = [];
        const pages = [];
        for (let round = 0; round <= rounds; round++) {
            let f;
            let p;
            if (round % 2 === 0) {
                f = await measureFloor(port);
                p = await measurePage(page, port);
            } else {
                p = await measurePage(page, port);
                f = await measureFloor(port);
            }
            if (round === 0)
                continue; // warms both up
            floors.push(mb(f));
            pages.push(mb(p.rate));
            console.log(`  round ${round}: floor ${mb(f).toFixed(1)} MiB/s, page ${mb(p.rate).toFixed(1)} MiB/s in ${p.reads} read events`);
        }
        report.figure({ label: 'bytes to $native.tcpip.event.read', unit: 'MiB/s', program: pages, floor: floors,
            goal: { atLeast: 0.3 }, note: 'floor: C++ recv + hex' });
        if (!report.finish())
            status = 1;
    } catch (error) {
        console.error(String(error && error.stack ? error.stack : error));
        status = 1;
    } finally {
        server.close();
        if (page)
            await page.env.close();
    }
    process.exit(status);
})();
