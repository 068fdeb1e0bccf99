'use strict';
// Import of the 27 user patches on a JACK dummy server in asynchronous mode (JACK's default),
// where a cycle that misses its deadline loses its MIDI events, at -p 64 and -p 128 on a
// loaded machine. Counts completed imports and the requests asked again, and where messages
// went missing: what the page sent, what left the editor's port, what the simulator took in
// and sent, what left its port and what the page got back. Counts alone hide losses behind
// messages that arrive twice, so each way is also compared message by message: lost (sent,
// never taken in) and twice (taken in more often than sent). Goal: every import completes
// (the page's repeats make up for what the line lost); exit 1 when one does not.
//
//   ORVANT_BUILD_DIR=build node bench/librarian-import-async.bench.js [runs] [load]
// load: busy processes beside the import (default: one per processor).
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

process.env.ORVANT_SOURCE_DIR = process.env.ORVANT_SOURCE_DIR || path.resolve(__dirname, '..');
const lib = path.join(process.env.ORVANT_SOURCE_DIR, 'tests', 'e2e', 'lib');
const { waitFor } = require(path.join(lib, 'program'));
const { startSession, chooseAmp, closeSession, librarianIdle, LIBRARIAN_READY } = require(path.join(lib, 'session'));
const { tapEditor } = require(path.join(lib, 'wire'));

const runs = Number(process.argv[2] || 3);
const load = Number(process.argv[3] || os.cpus().length);
const PERIODS = [64, 128];
const IMPORT_LIMIT_MS = 120000;

// Messages of `sent` that `got` lacks, and how many of `got` came more often than sent.
function compare(sent, got) {
    const left = new Map();
    for (const text of got)
        left.set(text, (left.get(text) || 0) + 1);
    let lost = 0;
    for (const text of sent) {
        const n = left.get(text) || 0;
        if (n > 0)
            left.set(text, n - 1);
        else
            lost++;
    }
    return { lost, twice: [...left.values()].reduce((a, n) => a + n, 0) };
}

function startLoad(count) {
    const spinners = [];
    for (let i = 0; i < count; i++)
        spinners.push(spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
    return () => spinners.forEach((s) => s.kill('SIGKILL'));
}

async function connect(session) {
    await chooseAmp(session, { ready: LIBRARIAN_READY, timeout: 60000 });
    await librarianIdle(session, { timeout: 60000 });
}

async function importOnce(ctx, i) {
    const { editor, amp, jack } = ctx;
    const ampBefore = await amp.state();
    const wireBefore = { out: ctx.editorOut.messages.length, back: ctx.ampOut.messages.length };
    const logFrom = jack.log.length;
    const trafficFrom = amp.traffic.length;
    await editor.exec(`
        var b = window.__bench = { sent: 0, rq1: 0, asked: {}, received: 0, ok: null, start: performance.now(), end: 0,
            out: [], in: [] };
        if (!window.__benchSend) {
            window.__benchSend = $native.midi.send;
            $native.midi.send = function (text) {
                var w = window.__bench;
                w.sent++;
                w.out.push(String(text).toUpperCase());
                if (String(text).substr(16, 2) === '11') { w.rq1++; w.asked[text] = true; }
                return window.__benchSend(text);
            };
            midiController.addReceiver({ receive: function () { window.__bench.received++; } });
            window.__benchMessage = $native.midi.event.message;
            $native.midi.event.message = function (text) {
                window.__bench.in.push(String(text).toUpperCase());
                return window.__benchMessage.apply(this, arguments);
            };
        }
        librarianServices.importInst(new LibrarianModel('ASYNC ' + arguments[0]), librarianServices.allRows(), 0, 'insert',
            function () { b.end = performance.now(); b.ok = true; },
            function () { b.end = performance.now(); b.ok = false; });`, i);
    let timedOut = false;
    // COMMUNICATION ERROR asks the user to retry or cancel; the import ends only with the answer.
    const errorShown = 'return $(".ui-dialog[data-dialog=communication]:visible").length > 0';
    await waitFor(() => editor.exec(`return window.__bench.ok !== null || (function () { ${errorShown} })()`),
        { timeout: IMPORT_LIMIT_MS, what: 'the import' })
        .catch(() => { timedOut = true; });
    const error = await editor.exec(errorShown);
    // An import that neither ended nor failed, or one the error stopped: where the line stands.
    const line = timedOut || error ? await editor.exec(`
        var now = performance.now(), short = function (t) { return t.slice(14, 40); };
        return JSON.stringify({
            queued: midiController.queue.map(function (m) { return short(m.text); }),
            pending: midiController.pending.map(function (r) {
                return { address: r.address, asked: r.asked, waited: r.sentAt === null ? null : Math.round(now - r.sentAt),
                    answered: r.answered, queued: !!r.queued };
            }),
            ticking: midiController.timer !== null, roundTrip: Math.round(midiController.roundTrip),
            dialogs: $('.ui-dialog:visible').map(function () {
                return $(this).attr('data-dialog') + ': ' + $(this).find('.ui-dialog-content').text().replace(/\\s+/g, ' ').trim();
            }).get(),
            lastSent: window.__bench.out.slice(-4).map(short), lastReceived: window.__bench.in.slice(-4).map(short) });`) : null;
    await new Promise((resolve) => setTimeout(resolve, 500)); // the last replies
    const page = await editor.exec(`
        var b = window.__bench;
        return { ok: b.ok, ms: (b.end || performance.now()) - b.start, sent: b.sent, rq1: b.rq1,
            distinct: Object.keys(b.asked).length, received: b.received, out: b.out, in: b.in,
            patches: librarianServices.livesets().length ? librarianServices.livesets()[0].patches.length : 0 };`);
    const ampAfter = await amp.state();
    const traffic = amp.traffic.slice(trafficFrom);
    const toAmp = compare(page.out, traffic.filter((m) => m.way === 'in').map((m) => m.text));
    const toPage = compare(traffic.filter((m) => m.way === 'out').map((m) => m.text), page.in);
    if (page.ok)
        await editor.exec('librarianServices.deleteLiveset(librarianServices.livesets()[0])');
    else if (!timedOut)
        await editor.exec('$(".ui-dialog:visible .ui-dialog-buttonpane button").first().trigger("click")').catch(() => {});
    return {
        ok: page.ok === true && page.patches === 27,
        ms: page.ms,
        repeats: page.rq1 - page.distinct,
        pageSent: page.sent,
        editorPort: ctx.editorOut.messages.length - wireBefore.out,
        ampTook: ampAfter.received - ampBefore.received,
        ampDropped: ampAfter.dropped - ampBefore.dropped,
        ampSent: ampAfter.sent - ampBefore.sent,
        ampPort: ctx.ampOut.messages.length - wireBefore.back,
        pageGot: page.received,
        xruns: jack.xruns(logFrom).length,
        ampLate: ampAfter.late - ampBefore.late,
        ampLateSent: ampAfter.latesent - ampBefore.latesent,
        ampDeferred: ampAfter.deferred - ampBefore.deferred,
        ampLost: ampAfter.inlost - ampBefore.inlost + ampAfter.outlost - ampBefore.outlost,
        toAmp,
        toPage,
        line,
    };
}

async function period(frames) {
    const ampName = `TK-30-${process.pid}`;
    const session = await startSession({ jack: { period: frames, sync: false }, api: null, ampArgs: ['--name', ampName, '--verbose'] });
    const { jack, editor, amp } = session;
    const results = [];
    try {
        const editorOutTap = tapEditor(jack, ampName);
        const ampOut = await jack.midiDump();
        await jack.connect(`${ampName}:out`, ampOut.port);
        try {
            await connect(session);
        } catch (error) {
            const dialog = await editor.exec('return $(".ui-dialog:visible").map(function () { return $(this).attr("data-dialog"); }).get()');
            const out = await editorOutTap;
            throw new Error(`${error.message} at -p ${frames}: dialogs ${dialog}; amp ${JSON.stringify(await amp.state())}; ` +
                `editor port ${out.messages.length}, amp port ${ampOut.messages.length}, ${jack.xruns().length} xrun(s)`);
        }
        const ctx = { jack, editor, amp, editorOut: await editorOutTap, ampOut };
        for (let i = 0; i < runs; i++) {
            const stop = startLoad(load);
            try {
                results.push(await importOnce(ctx, i));
            } finally {
                stop();
            }
        }
    } finally {
        await closeSession(session);
    }
    return results;
}

async function main() {
    console.log(`import of 27 user patches, JACK asynchronous, ${load} busy processes beside it, ${runs} runs a period`);
    let incomplete = 0;
    for (const frames of PERIODS) {
        const results = await period(frames);
        for (const [i, r] of results.entries()) {
            console.log(`-p ${frames} run ${i + 1}: ${r.ok ? 'completed' : 'FAILED'} in ${(r.ms / 1000).toFixed(1)} s, ` +
                `${r.repeats} request(s) asked again, ${r.xruns} xrun(s); editor -> amp: page ${r.pageSent}, ` +
                `port ${r.editorPort}, amp took ${r.ampTook} (dropped ${r.ampDropped}); amp -> editor: amp ${r.ampSent}, ` +
                `port ${r.ampPort}, page ${r.pageGot}; the simulator's own late cycles ${r.ampLate} ` +
                `(${r.ampLateSent} message(s) written in them, ${r.ampDeferred} deferred), lost in its buffers ${r.ampLost}; ` +
                `message by message: editor -> amp ${r.toAmp.lost} lost, ${r.toAmp.twice} twice; ` +
                `amp -> editor ${r.toPage.lost} lost, ${r.toPage.twice} twice`);
            if (r.line)
                console.log(`-p ${frames} run ${i + 1}: the line when it stopped: ${r.line}`);
        }
        const done = results.filter((r) => r.ok).length;
        incomplete += results.length - done;
        const repeats = results.reduce((a, r) => a + r.repeats, 0);
        const sum = (f) => results.reduce((a, r) => a + f(r), 0);
        const pct = (n, of) => `${((100 * n) / Math.max(1, of)).toFixed(2)} %`;
        console.log(`-p ${frames}: ${done} of ${results.length} imports completed, ${repeats} repeat(s); ` +
            `editor -> amp lost ${pct(sum((r) => r.toAmp.lost), sum((r) => r.pageSent))}, ` +
            `twice ${pct(sum((r) => r.toAmp.twice), sum((r) => r.pageSent))}; ` +
            `amp -> editor lost ${pct(sum((r) => r.toPage.lost), sum((r) => r.ampSent))}, ` +
            `twice ${pct(sum((r) => r.toPage.twice), sum((r) => r.ampSent))}`);
    }
    console.log(`goal: every import completes: ${incomplete ? `MISSED (${incomplete} did not)` : 'met'}`);
    if (incomplete)
        process.exitCode = 1;
}

main().catch((e) => {
    console.error('librarian-import-async: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
