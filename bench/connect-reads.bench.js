'use strict';
// Connect to the end of the PatchName, TempPatch and System reads, with tk30-virtual-amp on a
// JACK server with the dummy driver, against the floor that the pacing allows for the same
// messages: for each one its transmission time (bytes x 1000 / 3125) plus the interval, plus
// the reply time measured for it. Goal: at most 1.15 times the floor.
//
//   ORVANT_BUILD_DIR=build node bench/connect-reads.bench.js [runs]
const path = require('node:path');
const e2e = path.join(__dirname, '..', 'tests', 'e2e', 'lib');
const { waitFor } = require(path.join(e2e, 'program'));
const { startSession, closeSession } = require(path.join(e2e, 'session'));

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

// Floor of one run from its log: what the cable and the amplifier's answers cannot go below.
function floorOf(log, interval) {
    let floor = 0;
    let replies = 0;
    for (let i = 0; i < log.length; i++) {
        const m = log[i];
        if (!m.out) {
            continue;
        }
        floor += (m.out.length / 2) * 1000 / 3125 + interval;
        let match = null;
        if (m.out === 'F07E7F0601F7') {
            match = (text) => text.startsWith('F07E') && text.substr(6, 4) === '0602';
        } else if (m.out.substr(16, 2) === '11') {
            const head = m.out.substr(0, 16) + '12' + m.out.substr(18, 8);
            match = (text) => text.startsWith(head);
        }
        if (match) {
            const reply = log.slice(i + 1).find((r) => r.in && match(r.in));
            if (reply) {
                floor += reply.t - m.t;
                replies++;
            }
        }
    }
    return { floor, replies };
}

async function main() {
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
            const { floor, replies } = floorOf(during, interval);
            const sent = during.filter((m) => m.out).length;
            results.push({ elapsed: end - start, floor, sent, replies });
            await new Promise((r) => setTimeout(r, 300));
        }
    } finally {
        await closeSession(session);
    }
    const ratios = results.map((r) => r.elapsed / r.floor).sort((a, b) => a - b);
    for (const [i, r] of results.entries()) {
        console.log(`run ${i + 1}: ${r.elapsed.toFixed(0)} ms for ${r.sent} messages (${r.replies} answered), ` +
            `floor ${r.floor.toFixed(0)} ms, ratio ${(r.elapsed / r.floor).toFixed(3)}`);
    }
    const median = ratios[Math.floor(ratios.length / 2)];
    console.log(`connect to end of reads: median ratio ${median.toFixed(3)} of the floor (goal <= ${GOAL})`);
    if (median > GOAL) {
        process.exitCode = 1;
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
