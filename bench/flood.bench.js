'use strict';
// The real program under peers on 127.0.0.1 that send more than its page can take: a tcpip
// peer (1 MiB pieces as fast as the editor reads) and a network amplifier (32 KB control
// messages of 8,190 timing clocks each), while the page is asked something every 100 ms.
// Figures: the web process's memory before, at most, after, and how fast it rose over the
// flood; the page's answer times during and after it; how long the page needs for the rest
// once the flood ends.
// Goals: the web process stays within 64 MiB of its level before the flood, at its highest and
// once the page has taken everything (the bridge collects the page's garbage every few MB: some
// 45 MB; left to the engine's own pace it swung by 110 to 460 MB); the memory does not rise over
// the flood (at most 10 MiB/s by least squares from its second second on; a queue that grows
// makes a slope, 150 to 470 MiB/s before the queue was bounded); and the page answers within a
// second, during (95%) and after it.
//
//   ORVANT_BUILD_DIR=build node bench/flood.bench.js     (ORVANT_BENCH_FLOOD_SECONDS=n)

const { TestEnvironment, waitFor } = require('../tests/e2e/lib/program');
const { tcpFlood, vorloFlood, measureFlood, describe } = require('../tests/e2e/lib/flood');

const seconds = Number(process.env.ORVANT_BENCH_FLOOD_SECONDS || 20);
const GROWTH_LIMIT = 64 << 20; // bytes over the level before the flood
const RISE_LIMIT = 10 << 20; // bytes a second
const ANSWER_GOAL_MS = 1000;

async function measure(makePeer) {
    const env = await TestEnvironment.create();
    const peer = await makePeer();
    try {
        const editor = await env.launch({
            env: { ORVANT_MIDI_API: 'jack', JACK_DEFAULT_SERVER: `none-${process.pid}`,
                ORVANT_VORLO_DISCOVERY_TARGETS: '127.0.0.1:9' }
        });
        await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
            'typeof midiConnectionController === "object"'), { what: 'the editor page' });
        // A question unanswered for a minute ends the run: the page is stuck.
        return await measureFlood(editor, peer, { seconds, answerLimit: 60000, drainLimit: 300000 });
    } finally {
        peer.close();
        await env.close();
    }
}

(async () => {
    let status = 0;
    for (const makePeer of [tcpFlood, vorloFlood]) {
        try {
            const f = await measure(makePeer);
            const mb = (x) => (x / (1 << 20)).toFixed(1);
            console.log(describe(f));
            const within = f.rssMax - f.rssBefore <= GROWTH_LIMIT && f.rssAfter - f.rssBefore <= GROWTH_LIMIT;
            const flat = f.rssSlope <= RISE_LIMIT;
            console.log(`  memory at most +${mb(f.rssMax - f.rssBefore)} MiB, after +${mb(f.rssAfter - f.rssBefore)} MiB ` +
                `(goal <= ${mb(GROWTH_LIMIT)} MiB): ${within ? 'met' : 'MISSED'}`);
            const answers = f.answerP95 <= ANSWER_GOAL_MS && f.answerAfterMax <= ANSWER_GOAL_MS;
            console.log(`  memory rise ${mb(f.rssSlope)} MiB/s (goal <= ${mb(RISE_LIMIT)} MiB/s): ${flat ? 'met' : 'MISSED'}`);
            console.log(`  answers within ${ANSWER_GOAL_MS} ms during (95%) and after the flood: ${answers ? 'met' : 'MISSED'}`);
            if (f.received !== f.sent) {
                console.log(`  the page took ${f.received} of ${f.sent}: MISSED`);
                status = 1;
            }
            if (!within || !flat || !answers)
                status = 1;
        } catch (error) {
            console.error(String(error && error.stack ? error.stack : error));
            status = 1;
        }
    }
    process.exit(status);
})();
