'use strict';
// Peers on 127.0.0.1 that send far more than the page can take, for eight seconds, while the
// page is asked something every 100 ms: the web process's memory stays bounded, the page keeps
// answering, and afterwards it has every byte and every message. The figures themselves are a
// benchmark (bench/flood.bench.js); the limits here are wide. The queue holds a few MB at most;
// what the web process gains beyond that is the page's own garbage of the events it takes at
// full speed, which its collector keeps at a few hundred MB (a sawtooth, not a rise). An
// unbounded queue still fails by far: the web process grew by 3 to 4 GB in five seconds, and the
// page answered nothing until the backlog was gone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');
const { tcpFlood, vorloFlood, measureFlood, describe } = require('./lib/flood');

// The page's garbage reaches a few hundred MB at full speed; the old queue added 3 to 4 GB.
const MEMORY_LIMIT = 768 << 20;
// Bytes a second over eight seconds of sawtooth; the old queue rose by 150 to 470 MiB/s.
const RISE_LIMIT = 48 << 20;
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
        assert.ok(figures.rssSlope < RISE_LIMIT, `the web process rose by ${figures.rssSlope} bytes a second`);
        assert.ok(figures.answerMax < ANSWER_LIMIT_MS);
        assert.equal(figures.received, figures.sent, 'the page took everything that was sent');
    });
}
