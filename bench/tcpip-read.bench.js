'use strict';
// Bytes per second from a local TCP peer to the page's $native.tcpip.event.read handler in the
// real program, against a bare C++ reader that receives and hex-encodes the same stream (the
// floor, bench/floor/TcpHexReader.cpp). Goal: the page gets at least 0.3 times the floor.
//
//   ORVANT_BUILD_DIR=build node bench/tcpip-read.bench.js     (ORVANT_BENCH_TCPIP_MB=n)

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { TestEnvironment, waitFor, run, buildDir } = require('../tests/e2e/lib/program');

const megabytes = Number(process.env.ORVANT_BENCH_TCPIP_MB || 256);
const size = megabytes << 20;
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

async function measurePage(port) {
    const env = await TestEnvironment.create();
    try {
        const editor = await env.launch();
        const page = path.join(env.home.contentFolder, 'bench-tcpip-read.html');
        fs.copyFileSync(path.join(__dirname, 'pages', 'tcpip-read.html'), page);
        await editor.driver.get(pathToFileURL(page).href);
        await waitFor(() => editor.exec('return window.benchReady === true'), { what: 'the bench page' });
        const fd = await editor.exec('return window.benchConnect(arguments[0])', port);
        if (fd < 0)
            throw new Error('the page could not connect');
        await waitFor(() => editor.exec('return window.ended > 0'),
            { timeout: 300000, interval: 200, what: 'the stream to end' });
        const [received, ms, reads] = await editor.exec('return [window.received, window.ended - window.started, window.reads]');
        if (received !== size)
            throw new Error(`the page got ${received} of ${size} bytes`);
        return { rate: size / (ms / 1000), reads };
    } finally {
        await env.close();
    }
}

(async () => {
    let status = 0;
    const server = await startPeer();
    try {
        const port = server.address().port;
        const floor = await measureFloor(port);
        const { rate: page, reads } = await measurePage(port);
        const mb = (x) => (x / (1 << 20)).toFixed(1);
        const ratio = page / floor;
        console.log(`tcpip read of ${megabytes} MiB from a local peer`);
        console.log(`  floor (C++ recv + hex):        ${mb(floor)} MiB/s`);
        console.log(`  page ($native.tcpip.event.read): ${mb(page)} MiB/s in ${reads} read events`);
        console.log(`  ratio ${ratio.toFixed(2)} (goal >= 0.3): ${ratio >= 0.3 ? 'met' : 'MISSED'}`);
        if (ratio < 0.3)
            status = 1;
    } catch (error) {
        console.error(String(error && error.stack ? error.stack : error));
        status = 1;
    } finally {
        server.close();
    }
    process.exit(status);
})();
