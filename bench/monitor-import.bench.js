'use strict';
// What the MIDI monitor costs the traffic: the librarian import of the 27 user patches from
// tk30-virtual-amp (on a JACK dummy server) through the real program, with the MONITOR page
// closed and with it open and following every message, in turns (closed, open, closed, ...) so
// that a change of the machine's load falls on both alike. The floor is the import with the
// monitor closed, the same work without the monitor. Goal: the median ratio of the pairs at most
// 1.05 (at most 5 % longer with it open); exit 1 when missed.
//
//   ORVANT_BUILD_DIR=build node bench/monitor-import.bench.js [runs of each]
const path = require('node:path');

process.env.ORVANT_SOURCE_DIR = process.env.ORVANT_SOURCE_DIR || path.resolve(__dirname, '..');
const lib = path.join(process.env.ORVANT_SOURCE_DIR, 'tests', 'e2e', 'lib');
const { waitFor } = require(path.join(lib, 'program'));
const { connectedEditor, closeSession, librarianIdle, LIBRARIAN_READY } = require(path.join(lib, 'session'));
const { Report } = require('./lib/report');

const GOAL = 1.05;
const runs = Number(process.argv[2] || 5);

async function main() {
    const report = new Report(`librarian import with the MIDI monitor open against it closed, ${runs} pairs`);
    let session = null;
    try {
        session = await connectedEditor({ api: null, ampArgs: ['--name', `TK-30-${process.pid}`], ready: LIBRARIAN_READY, timeout: 30000 });
        const { editor } = session;
        await librarianIdle(session);

        // One import with the given page shown; answers its time, messages and the rows drawn.
        async function importWith(page, i) {
            await editor.exec('Pages.show(arguments[0])', page);
            // Opening the page (its first full paint) is not part of the import.
            await new Promise((resolve) => setTimeout(resolve, 500));
            await editor.exec(`
                window.__bench = { ok: null, start: performance.now(), end: 0, from: midiController.log.last() };
                var done = function (ok) { window.__bench.end = performance.now(); window.__bench.ok = ok; };
                librarianServices.importInst(new LibrarianModel('BENCH ' + arguments[0]), librarianServices.allRows(), 0, 'insert',
                    function () { done(true); }, function () { done(false); });`, i);
            await waitFor(() => editor.exec('return window.__bench.ok !== null'), { timeout: 180000, what: 'the import' });
            // The last rows are drawn within a frame or two after the end.
            await new Promise((resolve) => setTimeout(resolve, 300));
            const r = await editor.exec(`var b = window.__bench;
                return { ok: b.ok, ms: b.end - b.start, messages: midiController.log.last() - b.from,
                    rows: $('#monitor-rows tr').length, patches: librarianServices.livesets()[0].patches.length };`);
            await editor.exec('librarianServices.deleteLiveset(librarianServices.livesets()[0])');
            if (!r.ok || r.patches !== 27) {
                throw new Error('the import failed: ' + JSON.stringify(r));
            }
            return r;
        }

        const results = { closed: [], open: [] };
        for (let i = 0; i < runs; i++) {
            for (const [key, page] of [['closed', 'editor'], ['open', 'monitor']]) {
                const r = await importWith(page, i);
                results[key].push(r);
                console.log(`monitor ${key} run ${i + 1}: ${r.ms.toFixed(0)} ms, ${r.messages} messages in and out` +
                    (key === 'open' ? `, ${r.rows} rows in the table` : ''));
            }
        }
        report.figure({ label: 'import of 27 user patches with the monitor open', unit: 'ms', program: results.open.map((r) => r.ms),
            floor: results.closed.map((r) => r.ms), goal: { ratio: GOAL }, note: 'floor: the same import with it closed' });
    } finally {
        await closeSession(session);
    }
    report.finish();
}

main().catch((e) => {
    console.error('monitor-import: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
