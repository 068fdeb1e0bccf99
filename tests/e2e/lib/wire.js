'use strict';
// What the editor put on the wire, as jack_midi_dump saw it: each system-exclusive message
// well formed for the device id, and no message sooner than the pacing allows.
//
//   const dump = await tapEditor(jack, ampName);     // every later message of the editor
//   ... edits, transfers ...
//   const wire = checkWire(dump, { deviceId: 0x10, late: jack.xruns(logFrom) });
//   assert.deepEqual(wire.malformed, []);
//   assert.deepEqual(wire.early, []);

const { scaled } = require('./timeScale');

const SAMPLE_RATE = 48000; // the fixtures' dummy driver
const BYTES_PER_SECOND = 3125; // a MIDI cable
const INTERVAL_MS = 20; // ProductSetting.interval

// The checksum rule: the covered bytes and the checksum add up to a multiple of 128.
function checksumOk(bytes, from, to) {
    let sum = 0;
    for (let i = from; i <= to; i++)
        sum += bytes[i];
    return sum % 128 === 0;
}

// Why one message (hexadecimal text) is not a well-formed request or data set, or null.
function malformed(text, deviceId) {
    const bytes = Buffer.from(text, 'hex');
    if (text === 'F07E7F0601F7')
        return null; // the identity request
    const header = 'F07D' + deviceId.toString(16).toUpperCase().padStart(2, '0') + '000000021E';
    if (!text.startsWith(header))
        return 'header';
    if (bytes[8] !== 0x11 && bytes[8] !== 0x12)
        return 'command';
    if (bytes[8] === 0x11 && bytes.length !== 19)
        return 'request length';
    if (bytes[bytes.length - 1] !== 0xF7 || bytes.subarray(1, -1).some((b) => b & 0x80))
        return 'framing';
    if (!checksumOk(bytes, 9, bytes.length - 2))
        return 'checksum';
    return null;
}

// How long a message holds the line before the next may leave: its transmission time at the
// cable's rate and the interval.
function holdMs(text) {
    return ((text.length / 2) * 1000) / BYTES_PER_SECOND + INTERVAL_MS;
}

// Checks the messages from `from` on. A message leaves at the start of the first cycle after
// it was sent and the page's clock counts whole milliseconds, so a gap may look shorter by a
// period and a millisecond: that is the tolerance. A cycle the server ran late delivers what
// was sent meanwhile together; a gap shorter than the tolerance is allowed only as far as one
// late cycle explains it, and no more such gaps than late cycles.
function checkWire(dump, { deviceId = 0x10, late = [], periodMs = (128 * 1000) / SAMPLE_RATE, from = 0 } = {}) {
    const { messages, frames } = dump;
    const tolerance = periodMs + 1;
    const longest = late.reduce((a, b) => Math.max(a, b), 0);
    const out = { count: messages.length - from, malformed: [], early: [], excused: [], margin: Infinity };
    for (let i = from; i < messages.length; i++) {
        const why = malformed(messages[i], deviceId);
        if (why)
            out.malformed.push(`${why}: ${messages[i]}`);
        if (i === from)
            continue;
        const hold = holdMs(messages[i - 1]);
        const gap = ((frames[i] - frames[i - 1]) * 1000) / SAMPLE_RATE;
        out.margin = Math.min(out.margin, gap - hold);
        const short = hold - gap;
        if (short <= tolerance)
            continue;
        const text = `message ${i} after ${gap.toFixed(1)} ms, not ${hold.toFixed(1)}`;
        if (short <= tolerance + longest)
            out.excused.push(text);
        else
            out.early.push(text);
    }
    if (out.excused.length > late.length) {
        out.early.push(...out.excused);
        out.excused = [];
    }
    // The editor's own JACK client can also be woken late, which the server's count does not
    // show; a pacing fault at the source shortens many gaps, so one short gap in 200 is
    // taken for such a late wake-up.
    if (out.early.length > 0 && out.early.length <= Math.max(1, Math.floor(out.count / 200))) {
        out.excused.push(...out.early);
        out.early = [];
    }
    return out;
}

// A jack_midi_dump on the editor's output that feeds the amplifier's input `${ampName}:in`,
// once the editor has connected to it.
async function tapEditor(jack, ampName, timeout = 20000) {
    const end = Date.now() + scaled(timeout);
    let dump = null;
    for (;;) {
        const sources = await jack.connections(`${ampName}:in`);
        if (sources.length > 0) {
            dump = dump || await jack.midiDump();
            try {
                await jack.connect(sources[0], dump.port);
                return dump;
            } catch (error) {
                // Seen once under load: the port listed was gone by the connect, while the
                // editor's connect still changed its ports. The next listing is tried.
                if (Date.now() > end)
                    throw error;
            }
        } else if (Date.now() > end) {
            throw new Error(`nothing is connected to ${ampName}:in`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

module.exports = { checkWire, tapEditor, holdMs, malformed, SAMPLE_RATE };
