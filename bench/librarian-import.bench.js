'use strict';
// Import of the 27 user patches from tk30-virtual-amp (on a JACK dummy server) through the
// librarian of the real program, then an export of those 27 patches back (read of the rows,
// the data sets, the read-back of every block, the names), each against the pacing floor of
// its own messages: every message holds the line for its bytes at 3125 bytes per second plus
// the interval, so no transfer can end before the sum of those times over every message but
// its last. Goals: an import at most 1.15 times its floor, an export (read-back included) at
// most 1.25 times, at the median of the runs; exit 1 when one is missed.
//
//   ORVANT_BUILD_DIR=build node bench/librarian-import.bench.js [runs]
const path = require('node:path');

process.env.ORVANT_SOURCE_DIR = process.env.ORVANT_SOURCE_DIR || path.resolve(__dirname, '..');
const lib = path.join(process.env.ORVANT_SOURCE_DIR, 'tests', 'e2e', 'lib');
const { waitFor } = require(path.join(lib, 'program'));
const { connectedEditor, closeSession, librarianIdle, LIBRARIAN_READY } = require(path.join(lib, 'session'));
const { Report } = require('./lib/report');

const GOALS = { import: 1.15, export: 1.25 };
const runs = Number(process.argv[2] || 3);

async function main() {
    const report = new Report(`librarian import and export of 27 user patches against their pacing floors, ${runs} runs`);
    let session = null;
    try {
        session = await connectedEditor({ api: null, ampArgs: ['--name', `TK-30-${process.pid}`], ready: LIBRARIAN_READY, timeout: 30000 });
        const { editor } = session;
        await librarianIdle(session);

        // Runs one transfer (started by the script `start`, which calls done(ok)) with the
        // page's sends counted; answers its time and floor.
        async function measure(what, start, arg) {
            await editor.exec(`
                window.__bench = { sent: [], start: 0, end: 0, ok: null };
                var send = $native.midi.send;
                window.__benchSend = send;
                $native.midi.send = function (text) {
                    window.__bench.sent.push(String(text).length / 2);
                    return send(text);
                };
                var done = function (ok) { window.__bench.end = performance.now(); window.__bench.ok = ok; };
                window.__bench.start = performance.now();
                ${start}`, arg);
            await waitFor(() => editor.exec('return window.__bench.ok !== null'), { timeout: 180000, what: 'the ' + what });
            return editor.exec(`
                $native.midi.send = window.__benchSend;
                var b = window.__bench;
                var floor = 0;
                b.sent.slice(0, -1).forEach(function (bytes) { floor += bytes * 1000 / 3125 + ProductSetting.interval; });
                return { ok: b.ok, ms: b.end - b.start, floor: floor, messages: b.sent.length,
                    patches: librarianServices.livesets()[0].patches.length, dialog: Dialogs.shown() };`);
        }

        const results = { import: [], export: [] };
        for (let i = 0; i < runs; i++) {
            const imported = await measure('import', `
                librarianServices.importInst(new LibrarianModel('BENCH ' + arguments[0]), librarianServices.allRows(), 0, 'insert',
                    function () { done(true); }, function () { done(false); });`, i);
            if (!imported.ok || imported.patches !== 27) {
                throw new Error('the import failed: ' + JSON.stringify(imported));
            }
            results.import.push(imported);
            // The liveset just imported goes back into the same user patches.
            const exported = await measure('export', `
                librarianServices.select(librarianServices.livesets()[0].id);
                librarianServices.exportInst(function () { done(true); }, function () { done(false); });`);
            if (!exported.ok) {
                throw new Error('the export failed: ' + JSON.stringify(exported));
            }
            results.export.push(exported);
            await editor.exec('librarianServices.deleteLiveset(librarianServices.livesets()[0])');
        }
        for (const what of ['import', 'export']) {
            const list = results[what];
            for (const [i, r] of list.entries()) {
                console.log(`${what} run ${i + 1}: ${r.messages} messages, ${r.ms.toFixed(0)} ms, floor ${r.floor.toFixed(0)} ms, ` +
                    `ratio ${(r.ms / r.floor).toFixed(3)}`);
            }
            report.figure({ label: `${what} of 27 user patches`, unit: 'ms', program: list.map((r) => r.ms),
                floor: list.map((r) => r.floor), goal: { ratio: GOALS[what] }, note: 'floor: the pacing of its own messages' });
        }
    } finally {
        await closeSession(session);
    }
    report.finish();
}

main().catch((e) => {
    console.error('librarian-import: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
