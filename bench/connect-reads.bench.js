'use strict';
// Connect to the end of the PatchName, TempPatch and System reads, with tk30-virtual-amp on a
// JACK server with the dummy driver, against the pacing floor of the same messages: the page
// holds the line after each message it sends for the message's bytes at 3125 bytes a second
// plus the interval (MIDIController.holdTime), so the answer to the last one cannot come before
// the sum over all the others. Nothing else is counted: not the answers' time (they overlap
// the pacing), not the last message's own hold. Goal: at most 1.15 times the floor, at the
// median of the runs; exit 1 when missed.
//
//   ORVANT_BUILD_DIR=build node bench/connect-reads.bench.js [runs]
const path = require('node:path');
const e2e = path.join(__dirname, '..', 'tests', 'e2e', 'lib');
const { waitFor } = require(path.join(e2e, 'program'));
const { startSession, closeSession } = require(path.join(e2e, 'session'));
const { Report } = require('./lib/report');

const RUNS = Number(process.argv[2]) || 5;
const GOAL = 1.15;

// Installed in the page: every message out and in with its time, and the moment the connect
// sequence reports "connected" (after both reads have ended).
const RECORDER = `
    window.__bench = { log: [], end: null, last: performance.now() };
    var send = $native.midi.send;
    $native.midi.send = function (text) {
        window.__bench.log.push({ t: performance.now(), out: String(text) });
        window.__bench.last = performance.now();
        return send.apply(this, arguments);
    };
    var message = $native.midi.event.message;
    $native.midi.event.message = function (text) {
        window.__bench.log.push({ t: performance.now(), in: String(text).toUpperCase() });
        window.__bench.last = performance.now();
        return message.apply(this, arguments);
    };
    EditorEvents.on('connection', function (state) {
        if (state === 'connected' && window.__bench.end === null) {
            window.__bench.end = performance.now();
        }
    });`;

// Floor of one run from its log: every message sent but the last holds the line for its hold.
function floorOf(log, interval) {
    const sent = log.filter((m) => m.out);
    let floor = 0;
    for (let i = 0; i + 1 < sent.length; i++)
        floor += (sent[i].out.length / 2) * 1000 / 3125 + interval;
    return floor;
}

async function main() {
    const report = new Report(`connect to the end of the reads against their pacing floor, ${RUNS} runs`);
    const session = await startSession();
    const { editor } = session;
    const results = [];
    try {
        await editor.exec(RECORDER);
        // The first connect goes through the dialog; it is measured like the others.
        for (let run = 0; run < RUNS; run++) {
            // Each run starts on a quiet line (the previous connect ends with reads of its own).
            await waitFor(() => editor.exec('return performance.now() - window.__bench.last > 1000'),
                { timeout: 30000, what: 'a quiet line' });
            await editor.exec('window.__bench.log = []; window.__bench.end = null;');
            const start = await editor.exec(run === 0 ? `
                var t = performance.now();
                $('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
                    .filter(function () { return $(this).text() === 'OK'; }).trigger('click');
                return t;` : `
                var input = midiConnectionController.inputs().filter(function (e) {
                    return e.MIDIEntityNameKey === 'TK-30'; })[0];
                midiConnectionController.disconnectMIDI();
                var t = performance.now();
                midiConnectionController.connectMIDI(input);
                return t;`);
            await waitFor(() => editor.exec('return window.__bench.end !== null'), { timeout: 30000, what: 'the reads' });
            const { log, end } = await editor.exec('return window.__bench');
            const interval = await editor.exec('return ProductSetting.interval');
            // What went out between the connect and the end of the reads, with the answers.
            const during = log.filter((m) => m.t >= start && (m.in || m.t <= end));
            const floor = floorOf(during, interval);
            const sent = during.filter((m) => m.out).length;
            results.push({ elapsed: end - start, floor, sent });
            await new Promise((r) => setTimeout(r, 300));
        }
    } finally {
        await closeSession(session);
    }
    for (const [i, r] of results.entries()) {
        console.log(`  run ${i + 1}: ${r.elapsed.toFixed(0)} ms for ${r.sent} messages, floor ${r.floor.toFixed(0)} ms, ` +
            `ratio ${(r.elapsed / r.floor).toFixed(3)}`);
    }
    report.figure({ label: 'connect to the end of the reads', unit: 'ms', program: results.map((r) => r.elapsed),
        floor: results.map((r) => r.floor), goal: { ratio: GOAL }, note: 'floor: the pacing of the messages it sent' });
    report.finish();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
