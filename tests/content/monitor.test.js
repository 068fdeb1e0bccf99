// The MIDI monitor's parts: the decoder against the address map and the item table, the ring
// that holds the last messages, the controller recording both directions, and the text copied.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, STORE_SCRIPTS, CONTENT, plain } = require('./lib/harness');

const items = JSON.parse(fs.readFileSync(path.join(CONTENT, 'export', 'item.json'), 'utf8'));

function monitorPage() {
    const page = loadPage({
        scripts: STORE_SCRIPTS.concat(['js/utilities/ItemFormat.js', 'js/common/MidiDecoder.js', 'js/businesslogic/monitor/MonitorPage.js']),
        globals: { _items: items }
    });
    page.run('$native.midi.event.message = function (m) { midiController.receive(m); }');
    return page;
}

// A system exclusive message of this model, its checksum made here (not by the content).
function sysex(command, address, body) {
    const bytes = (address + body).match(/../g).map((b) => parseInt(b, 16));
    const sum = (128 - bytes.reduce((a, b) => a + b, 0) % 128) % 128;
    return 'F07D10000000021E' + command + address + body + sum.toString(16).padStart(2, '0').toUpperCase() + 'F7';
}
const ascii = (text) => Buffer.from(text.padEnd(16, ' ')).toString('hex').toUpperCase();

test('messages decode to command, block, parameter names and values in their units', () => {
    const { MidiDecoder } = monitorPage().window;
    const cases = [
        // message, kind, command, block, detail
        [sysex('12', '30003001', '40'), 'dt1', 'DT1', 'temporary patch AMP', 'GAIN = 64'],
        [sysex('12', '30303000', '03'), 'dt1', 'DT1', 'user patch 03 AMP', 'TYPE = CRUNCH'],
        [sysex('12', '30011001', '00010B03'), 'dt1', 'DT1', 'temporary patch DELAY', 'GTR_DELAY_TIME = 435 ms'],
        [sysex('12', '20000000', '05'), 'dt1', 'DT1', 'system settings', 'TUNER_PITCH = 440 Hz'],
        [sysex('12', '30000000', ascii('Crunch')), 'dt1', 'DT1', 'temporary patch PATCH_COM', 'NAME = "Crunch"'],
        [sysex('12', '30003001', '4020'), 'dt1', 'DT1', 'temporary patch AMP', '2 parameters, GAIN = 64, VOLUME = 32'],
        [sysex('11', '30003000', '00000010'), 'rq1', 'RQ1', 'temporary patch AMP', '16 bytes'],
        // Command addresses lie past every block: named as commands, never as the block below.
        [sysex('12', '7F000002', '01'), 'dt1', 'DT1', 'RUNNING_MODE', '1 byte'],
        [sysex('11', '7F000001', '00000001'), 'rq1', 'RQ1', 'EDITOR_COMMUNICATION_MODE', '1 byte'],
        [sysex('12', '7F001000', '01'), 'dt1', 'DT1', undefined, '1 byte'],
        ['F07E7F0601F7', 'identity', 'IDENTITY REQUEST', undefined, 'device 7F'],
        ['F07E10060200001E0102000101000000F7', 'identity', 'IDENTITY REPLY', undefined,
            'device 10, maker 00 00 1E, family 01 02, model 00 01, version 01 00 00 00'],
        ['F04101F7', 'sysex', 'SYSEX', undefined, '4 bytes'],
        ['B1074F', 'channel', 'CONTROL CHANGE', undefined, 'CH 2, controller 7, 79'],
        ['C004', 'channel', 'PROGRAM CHANGE', undefined, 'CH 1, program 5'],
        ['E00040', 'channel', 'PITCH BEND', undefined, 'CH 1, 0'],
        ['FE', 'system', 'ACTIVE SENSING', undefined, '']
    ];
    for (const [text, kind, command, block, detail] of cases) {
        const d = MidiDecoder.decode(text);
        assert.deepEqual([d.kind, d.command, d.block || undefined, d.detail], [kind, command, block, detail], text);
        assert.equal(d.error, undefined, text);
        assert.equal(MidiDecoder.kind(text), kind, 'the filter\'s quick kind agrees: ' + text);
    }
    const dt1 = MidiDecoder.decode(sysex('12', '30003001', '40'));
    assert.equal(dt1.address, '30 00 30 01');
});

test('damaged messages decode with what is wrong, and do not throw', () => {
    const { MidiDecoder } = monitorPage().window;
    const good = sysex('12', '30003001', '40');
    const cases = [
        [good.slice(0, -4) + '00F7', 'checksum wrong'],
        [good.slice(0, -2), 'no end (F7)'],
        ['40', 'no status byte']
    ];
    for (const [text, error] of cases) {
        assert.equal(MidiDecoder.decode(text).error, error, text);
        assert.equal(MidiDecoder.kind(text), MidiDecoder.decode(text).kind, text);
    }
    // Too short for an address, an address outside the map, a piece of a parameter.
    for (const text of ['F07D10000000021E12F7', sysex('12', '7F7F7F7F', '01'), sysex('12', '30011002', '03')]) {
        const d = MidiDecoder.decode(text);
        assert.ok(d.command, text);
        assert.equal(MidiDecoder.kind(text), d.kind, text);
    }
    assert.equal(MidiDecoder.decode(sysex('12', '30011002', '03')).detail, '1 byte', 'half a 4-byte value names nothing');
});

test('the ring keeps the last messages in order and drops the oldest', () => {
    const { MidiLog } = monitorPage().window;
    const log = new MidiLog(3);
    for (let i = 0; i < 5; i++) {
        log.record(i % 2 ? 'in' : 'out', 'C0' + String(i).padStart(2, '0'));
    }
    assert.equal(log.size(), 3);
    assert.deepEqual(plain(log.since(-1).map((r) => [r.seq, r.dir, r.text])), [[2, 'out', 'C002'], [3, 'in', 'C003'], [4, 'out', 'C004']]);
    assert.deepEqual(plain(log.since(3).map((r) => r.seq)), [4]);
    assert.deepEqual(plain(log.since(0).map((r) => r.seq)), [2, 3, 4], 'a mark older than the ring gets what is held');
    const mark = log.last();
    log.clear();
    assert.equal(log.since(-1).length, 0);
    log.record('in', 'FE');
    assert.deepEqual(plain(log.since(mark).map((r) => [r.seq, r.text])), [[5, 'FE']], 'numbering goes on after a clear');
});

test('the controller records what leaves and what arrives, bounded, without changing either', () => {
    const page = monitorPage();
    const { midiController, MidiLog } = page.window;
    const gain = sysex('12', '30003001', '40');
    page.run(`midiController.send(${JSON.stringify(gain)})`);
    page.clock.advance(100);
    assert.deepEqual(page.bridge.sent.map((s) => s.text), [gain], 'the wire carries what it did');
    page.window.$native.midi.event.message(sysex('12', '30003001', '41').toLowerCase());
    page.window.$native.midi.event.message('FE');
    assert.deepEqual(plain(midiController.log.since(-1).map((r) => [r.dir, r.text])),
        [['out', gain], ['in', sysex('12', '30003001', '41')], ['in', 'FE']]);
    for (let i = 0; i < MidiLog.CAPACITY + 50; i++) {
        page.window.$native.midi.event.message('FE');
    }
    assert.equal(midiController.log.size(), MidiLog.CAPACITY);
});

test('copy as text: one line per message shown, filtered by direction and kind', () => {
    const page = monitorPage();
    const { MonitorPage, MidiLog } = page.window;
    const log = new MidiLog(10);
    log.record('out', sysex('11', '30003000', '00000010'));
    log.record('in', sysex('12', '30003001', '40'));
    log.record('out', sysex('12', '30003001', '41'));
    log.record('in', 'FE');
    const records = log.since(-1);
    const f = (dirs, kinds) => ({ dir: { in: dirs.includes('in'), out: dirs.includes('out') },
        kind: Object.fromEntries(['identity', 'rq1', 'dt1', 'sysex', 'channel', 'system'].map((k) => [k, kinds.includes(k)])) });
    const lines = MonitorPage.textOf(records, f(['in', 'out'], ['rq1', 'dt1', 'system'])).split('\n');
    assert.equal(lines.length, 4);
    assert.match(lines[1], /^\d\d:\d\d:\d\d\.\d{3}\s+IN\s+DT1\s+30 00 30 01\s+temporary patch AMP\s+GAIN = 64\s+F0 7D 10 00 00 00 02 1E 12 30 00 30 01 40 5F F7$/);
    assert.match(lines[3], /IN\s+ACTIVE SENSING\s+FE$/);
    const outDt1 = MonitorPage.textOf(records, f(['out'], ['dt1']));
    assert.equal(outDt1.split('\n').length, 1);
    assert.match(outDt1, /OUT\s+DT1 .*GAIN = 65/);
    assert.equal(MonitorPage.textOf(records, f([], ['dt1'])), '');
});
