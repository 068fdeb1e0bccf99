'use strict';
// Memory after long use: the proportional set size (smaps_rollup) of every process of
// tk30-editor, its web and network processes included, after the connect to tk30-virtual-amp
// (on a JACK dummy server) and again after 30 minutes of imports of the 27 user patches and
// page changes, each import's liveset deleted again. The floor is the same program's PSS after
// the connect. Goal: at most 5 MiB more.
//
// It takes half an hour, so it runs only when asked: ORVANT_BENCH_SOAK=1 (make bench says it
// skipped it otherwise).
//
//   ORVANT_BENCH_SOAK=1 ORVANT_BUILD_DIR=build node bench/pss-soak.bench.js
//     ORVANT_BENCH_SOAK_MINUTES=n (default 30)
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep, descendants } = require('../tests/e2e/lib/program');
const { connectedEditor, closeSession, librarianIdle, LIBRARIAN_READY } = require('../tests/e2e/lib/session');
const { Report } = require('./lib/report');

const MINUTES = Number(process.env.ORVANT_BENCH_SOAK_MINUTES || 30);
const SETTLE_MS = 10000;

function pss(pids) {
    let kib = 0;
    for (const pid of pids) {
        try {
            const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
            kib += m ? Number(m[1]) : 0;
        } catch (_) {
            // ended meanwhile
        }
    }
    return kib / 1024;
}

async function main() {
    if (process.env.ORVANT_BENCH_SOAK !== '1') {
        console.log(`pss-soak: SKIPPED, it takes ${MINUTES} minutes: ORVANT_BENCH_SOAK=1 runs it`);
        return;
    }
    const report = new Report(`tk30-editor PSS after ${MINUTES} minutes of imports and page changes`);
    let session = null;
    try {
        session = await connectedEditor({ api: 'jack', ampArgs: ['--name', `TK-30-${process.pid}`], ready: LIBRARIAN_READY, timeout: 30000 });
        const { editor } = session;
        await librarianIdle(session);
        await sleep(SETTLE_MS);
        const family = () => [editor.pid, ...descendants(editor.pid)];
        const before = pss(family());
        const pages = await editor.exec('return $(".menu-item[data-page]").map(function () { return $(this).attr("data-page"); }).get()');
        console.log(`  PSS after the connect: ${before.toFixed(1)} MiB; pages changed in turn: ${pages.join(', ')}`);
        const end = Date.now() + MINUTES * 60000;
        let imports = 0;
        let changes = 0;
        while (Date.now() < end) {
            for (const page of pages) {
                await editor.exec('Pages.show(arguments[0])', page);
                changes++;
                await sleep(200);
            }
            await editor.exec('Pages.show("librarian")');
            await editor.exec(`window.__soak = null;
                librarianServices.importInst(new LibrarianModel('SOAK'), librarianServices.allRows(), 0, 'insert',
                    function () { window.__soak = true; }, function () { window.__soak = false; });`);
            await waitFor(() => editor.exec('return window.__soak !== null'), { timeout: 180000, what: 'the import' });
            if (!await editor.exec('return window.__soak'))
                throw new Error(`import ${imports + 1} failed`);
            await editor.exec('librarianServices.deleteLiveset(librarianServices.livesets()[0])');
            imports++;
            if (imports % 10 === 0)
                console.log(`  ${imports} imports, ${changes} page changes: PSS ${pss(family()).toFixed(1)} MiB`);
        }
        await sleep(SETTLE_MS);
        const after = pss(family());
        console.log(`  ${imports} imports and ${changes} page changes in ${MINUTES} minutes`);
        report.figure({ label: 'PSS of all processes', unit: 'MiB', program: [after], floor: [before], goal: { above: 5 },
            note: 'floor: the same program after the connect' });
    } finally {
        await closeSession(session);
    }
    report.finish();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
