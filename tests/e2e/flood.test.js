'use strict';
// Peers on 127.0.0.1 that send far more than the page can take, for eight seconds, while the
// page is asked something every 100 ms: the web process's memory stays within a few tens of MB
// of where it was, the page keeps answering, and afterwards it has every byte and every message.
// The figures themselves are a benchmark (bench/flood.bench.js); the limits here are wide. The
// web process grows by some 45 MB: the queue's few MB and the garbage the page makes of what it
// takes, which the bridge has the engine collect every few MB. Left to the engine's own pace,
// that garbage swung by 110 to 460 MB; an unbounded queue grew by 3 to 4 GB in five seconds
// while the page answered nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');
const { tcpFlood, vorloFlood, measureFlood, describe } = require('./lib/flood');

// Three times what the web process gains; the engine's own pace swung by 110 to 460 MB.
const MEMORY_LIMIT = 128 << 20;
// Bytes a second over eight seconds; the unbounded queue rose by 150 to 470 MiB/s.
const RISE_LIMIT = 16 << 20;
const ANSWER_LIMIT_MS = 5000;

async function editorPage(t) {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const editor = await env.launch({
        env: {
            // No MIDI system and no amplifier to find: only the flooding peer talks to the page.
            ORVANT_MIDI_API: 'jack',
            JACK_DEFAULT_SERVER: `none-${process.pid}`,
            ORVANT_VORLO_DISCOVERY_TARGETS: '127.0.0.1:9'
        }
    });
    await waitFor(() => editor.exec('return typeof $ === "function" && $.isReady && ' +
        'typeof midiConnectionController === "object"'), { what: 'the editor page' });
    return editor;
}

for (const [name, makePeer] of [['a tcpip peer', tcpFlood], ['a network amplifier', vorloFlood]]) {
    test(`${name} that floods the page leaves the web process's memory bounded and the page answering`, async (t) => {
        const editor = await editorPage(t);
        const peer = await makePeer();
        t.after(() => peer.close());
        const figures = await measureFlood(editor, peer, { seconds: 8, answerLimit: ANSWER_LIMIT_MS });
        for (const line of describe(figures).split('\n'))
            t.diagnostic(line);
        assert.ok(figures.rssMax - figures.rssBefore < MEMORY_LIMIT,
            `the web process grew by ${figures.rssMax - figures.rssBefore} bytes`);
        assert.ok(figures.rssAfter - figures.rssBefore < MEMORY_LIMIT,
            `the web process kept ${figures.rssAfter - figures.rssBefore} bytes after the flood`);
        assert.ok(figures.rssSlope < RISE_LIMIT, `the web process rose by ${figures.rssSlope} bytes a second`);
        assert.ok(figures.answerMax < ANSWER_LIMIT_MS);
        assert.equal(figures.received, figures.sent, 'the page took everything that was sent');
    });
}
