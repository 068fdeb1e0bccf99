// The parameter store: address map, encodings, image, routing of received data sets.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { storePage, plain } = require('./lib/harness');
const { dataSet, linear } = require('./lib/fakeAmp');

function page() {
    return storePage();
}

// The data sets the page has put on the line, decoded.
function dataSets(p) {
    const h = p.window.STX + p.window.MANUFACTURER_ID + p.window.ProductSetting.deviceId + p.window.ProductSetting.modelId + '12';
    return p.bridge.sent.filter((m) => m.text.startsWith(h)).map((m) => ({
        address: linear(m.text.substr(h.length, 8)),
        data: m.text.substring(h.length + 8, m.text.length - 4)
    }));
}

test('the map has every block at its address and 299 parameters', () => {
    const p = page();
    const map = p.window.AddressMap;
    assert.equal(map.parameterCount(), 299);
    assert.equal(map.bids.length, 1 + 3 + 2 + 29 * 18);
    const expect = [
        ['SETUP%SETUP', 0x00000000, 2], ['TEMP_COM%COM', 0x10000000, 5],
        ['TEMP_COM%PATCH_COM', 0x10001000, 16], ['TEMP_COM%RHYTHM', 0x10002000, 1],
        ['SYSTEM%SYS', 0x20000000, 45], ['SYSTEM%RHYTHM_PATCH', 0x20001000, 162],
        ['PATCH%PATCH_COM', 0x30000000, 16], ['PATCH%TREMOLO', 0x30007000, 4],
        ['PATCH%HEAVY_OCT', 0x30010000, 3], ['PATCH%DRIVE', 0x30021000, 6],
        ['PATCH(1)%AMP', 0x30103000, 10], ['PATCH(7)%PATCH_COM', 0x30700000, 16],
        ['PATCH(8)%PATCH_COM', 0x31000000, 16], ['PATCH(28)%PDL_VOL', 0x33420000, 3]
    ];
    for (const [bid, sevenBit, size] of expect) {
        const block = p.window.Parameter.getblock(bid);
        assert.equal(block.address, linear(sevenBit.toString(16).padStart(8, '0')), bid);
        assert.equal(block.size, size, bid);
        assert.equal(block.data.length, size, bid);
    }
});

test('the telling rows are in the map as given', () => {
    const p = page();
    const rows = [
        ['SETUP%SETUP', 0, 'INTEGER1x7', 0, 0, 0, 27, 'PRMID_SETUP_SETUP_CURRENT_PATCH_NUM'],
        ['TEMP_COM%PATCH_COM', 0, 16, 0, 'INIT MEMORY     ', 32, 126, 'PRMID_TEMP_COM_PATCH_COM_NAME'],
        ['SYSTEM%SYS', 0, 'INTEGER1x7', 0, 5, 0, 10, 'PRMID_SYSTEM_SYS_TUNER_PITCH'],
        ['SYSTEM%SYS', 3, 'INTEGER1x7', 20, 0, -20, 20, 'PRMID_SYSTEM_SYS_GLOBAL_EQ_LOW_GAIN'],
        ['SYSTEM%SYS', 0x20, 'INTEGER2x4', 0, 50, 0, 100, 'PRMID_SYSTEM_SYS_USB_MIX_LEVEL'],
        ['SYSTEM%SYS', 0x29, 'INTEGER2x4', 0, 120, 30, 250, 'PRMID_SYSTEM_SYS_GLOBAL_RHYTHM_TEMPO'],
        ['PATCH%DELAY', 1, 'INTEGER4x4', 0, 435, 0, 1999, 'PRMID_PATCH_DELAY_GTR_DELAY_TIME'],
        ['PATCH%REVERB', 4, 'INTEGER4x4', 0, 30, 0, 500, 'PRMID_PATCH_REVERB_GTR_REVERB_PREDELAY']
    ];
    for (const [bid, addr, size, ofs, init, min, max, name] of rows) {
        const entry = p.window.AddressMap.block(bid).entry.child.find((c) => c.addr === addr);
        assert.ok(entry, bid + ' ' + addr);
        assert.deepEqual(plain(entry), { addr, size: p.window.ParameterCodec.code(size), ofs, init, min, max, name });
    }
});

test('every initial value lies in its range and every name is unique', () => {
    const p = page();
    const names = new Set();
    for (const bid of ['SETUP%SETUP', 'TEMP_COM%COM', 'TEMP_COM%PATCH_COM', 'TEMP_COM%RHYTHM', 'SYSTEM%SYS',
        'SYSTEM%RHYTHM_PATCH'].concat(p.window.EditorSetting.TempPatch.blocks)) {
        for (const e of p.window.AddressMap.block(bid).entry.child) {
            assert.ok(!names.has(e.name), e.name);
            names.add(e.name);
            assert.ok(e.name.startsWith('PRMID_' + bid.replace('%', '_') + '_'), e.name);
            if (typeof e.init === 'number') {
                assert.ok(e.init >= e.min && e.init <= e.max, e.name);
                assert.equal(p.window.Parameter.value(bid + '%' + e.addr, e.size, e.ofs), e.init, e.name);
            }
        }
    }
    assert.equal(names.size, 299);
});

test('a broken map is refused', () => {
    const p = page();
    const source = plain(p.window.AddressMapSource);
    source.groups.SETUP[0].size = 3;
    assert.throws(() => new p.window.AddressTree(source), /ends at 2, not at its size 3/);
    const overlap = plain(p.window.AddressMapSource);
    overlap.groups.SETUP[0].child[1].addr = '0x0000';
    assert.throws(() => new p.window.AddressTree(overlap), /overlaps/);
});

test('encodings of the size codes', () => {
    const p = page();
    const { ParameterCodec } = p.window;
    const cases = [
        // size code, ofs, value, bytes
        ['INTEGER1x7', 20, -20, ['00']],
        ['INTEGER1x7', 20, 0, ['14']],
        ['INTEGER1x7', 20, 20, ['28']],
        ['INTEGER1x1', 0, 1, ['01']],
        ['INTEGER2x4', 0, 120, ['07', '08']],
        ['INTEGER2x4', 0, 255, ['0F', '0F']],
        ['INTEGER2x7', 0, 2000, ['0F', '50']],
        ['INTEGER2x7', 0, 16383, ['7F', '7F']],
        ['INTEGER4x4', 0, 435, ['00', '01', '0B', '03']],
        ['INTEGER4x4', 0, 65535, ['0F', '0F', '0F', '0F']],
        ['INTEGER1x7', [0, 0.5], 60, ['1E']],
        ['INTEGER1x7', [-1, 1], 1, ['00']],
        ['PADDING|3', 0, 0x85, ['05', '05', '05']],
        [4, 0, 'AB', ['41', '42', '20', '20']]
    ];
    for (const [size, ofs, value, bytes] of cases) {
        assert.deepEqual(plain(ParameterCodec.encode(size, ofs, value)), bytes, `${size} ${value}`);
        const back = ParameterCodec.decode(size, ofs, bytes);
        if (typeof size === 'number') {
            assert.equal(back, 'AB  ');
        } else if (String(size).startsWith('PADDING')) {
            assert.equal(back, 0);
        } else {
            assert.equal(back, value, `${size} ${value}`);
        }
    }
    // Values the bytes cannot hold stay at the edge instead of wrapping into another value.
    assert.deepEqual(plain(ParameterCodec.encode('INTEGER1x7', 20, -21)), ['00']);
    assert.deepEqual(plain(ParameterCodec.encode('INTEGER2x4', 0, 300)), ['0F', '0F']);
    assert.throws(() => ParameterCodec.encode('INTEGER9x9', 0, 1), /unknown size code/);
});

test('setValue stores the encoding and sends one data set at the parameter address', () => {
    const p = page();
    const P = p.window.Parameter;
    const low = 'SYSTEM%SYS%3';
    P.setValue(low, p.window.ParameterCodec.CODES.INTEGER1x7, 20, -20);
    assert.equal(P.getblock('SYSTEM%SYS').data[3], '00');
    p.clock.advance(100);
    assert.deepEqual(dataSets(p), [{ address: P.getblock('SYSTEM%SYS').address + 3, data: '00' }]);
    P.setValue(low, 'INTEGER1x7', 20, 0);
    assert.equal(P.getblock('SYSTEM%SYS').data[3], '14');

    P.setValue('SYSTEM%SYS%32', 'INTEGER2x4', 0, 120, false);
    assert.deepEqual(plain(P.getblock('SYSTEM%SYS').data.slice(32, 34)), ['07', '08']);
    P.setValue('PATCH%DELAY%1', 'INTEGER4x4', 0, 435, false);
    assert.deepEqual(plain(P.getblock('PATCH%DELAY').data.slice(1, 5)), ['00', '01', '0B', '03']);
    p.clock.advance(100);
    assert.equal(dataSets(p).length, 2, 'dt1 false sends nothing');
});

test('a 16-byte text parameter', () => {
    const p = page();
    const P = p.window.Parameter;
    P.setValue('PATCH(2)%PATCH_COM%0', 16, 0, 'INIT MEMORY', false);
    assert.deepEqual(plain(P.getblock('PATCH(2)%PATCH_COM').data),
        ['49', '4E', '49', '54', '20', '4D', '45', '4D', '4F', '52', '59', '20', '20', '20', '20', '20']);
    assert.equal(P.value('PATCH(2)%PATCH_COM%0', 16, 0), 'INIT MEMORY     ');
    P.setValue('PATCH(2)%PATCH_COM%0', 16, 0, 'Caf\u00e9 \u00ff', false);
    assert.deepEqual(plain(P.getblock('PATCH(2)%PATCH_COM').data.slice(0, 7)), ['43', '61', '66', '69', '20', '7F', '20']);
    P.setValue('PATCH(2)%PATCH_COM%0', 16, 0, 'A NAME LONGER THAN SIXTEEN', false);
    assert.equal(P.value('PATCH(2)%PATCH_COM%0', 16, 0), 'A NAME LONGER TH');
});

test('initial images, setdata, initialize and initblock', () => {
    const p = page();
    const P = p.window.Parameter;
    const seen = [];
    P.addObserver({ notify: (bid, start, end) => seen.push([bid, start, end]) });
    assert.equal(P.value('PATCH%PATCH_COM%0', 16, 0), 'INIT MEMORY     ');
    assert.equal(P.value('SYSTEM%SYS%25', 'INTEGER1x7', -1), 1, 'MIDI channel 1 is stored as 0');
    assert.equal(P.getblock('SYSTEM%SYS').data[25], '00');
    assert.equal(P.getblock('SYSTEM%SYS').data[3], '14', 'a zero value with an offset');
    // Blocks of one shape share nothing.
    P.getblock('PATCH(5)%AMP').data[1] = '7F';
    assert.equal(P.getblock('PATCH(6)%AMP').data[1], P.getblock('PATCH%AMP').data[1]);
    assert.notEqual(P.getblock('PATCH(6)%AMP').data[1], '7F');

    P.setdata('PATCH%AMP', '0A0B0C');
    assert.deepEqual(plain(P.getblock('PATCH%AMP').data.slice(0, 4)), ['0A', '0B', '0C', '32']);
    assert.deepEqual(seen.pop(), ['PATCH%AMP', 0, 10]);
    P.initblock('PATCH%AMP', 1, 1);
    assert.deepEqual(plain(P.getblock('PATCH%AMP').data.slice(0, 3)), ['0A', '32', '0C']);
    assert.equal(seen.length, 0, 'initblock notifies only when asked');
    P.initblock('PATCH%AMP', 0, undefined, true);
    assert.deepEqual(seen.pop(), ['PATCH%AMP', 0, 10]);
    P.setdata('PATCH%AMP', ['7F']);
    P.initialize('PATCH%AMP');
    assert.deepEqual(plain(P.getblock('PATCH%AMP').data), plain(P.initialImage('PATCH%AMP')));
});

test('an unknown block shows the alert and throws', () => {
    const p = page();
    assert.throws(() => p.window.Parameter.getblock('PATCH%NOPE'), /block not found : PATCH%NOPE/);
    assert.deepEqual(p.window.alerts, ['block not found : PATCH%NOPE']);
    assert.equal(p.window.Parameter.value('PATCH%NOPE%0', 'INTEGER1x7', 0), 0, 'value of no image is 0');
});

test('_bid gives and removes the user patch form', () => {
    const p = page();
    assert.equal(p.window._bid('PATCH%AMP', 2), 'PATCH(3)%AMP');
    assert.equal(p.window._bid('PATCH(3)%AMP'), 'PATCH%AMP');
    assert.equal(p.window._bid('PATCH(3)%AMP', 0), 'PATCH(1)%AMP');
});

test('a received data set is routed by its address', () => {
    const p = page();
    const P = p.window.Parameter;
    const seen = [];
    P.addObserver({ notify: (bid, start, end) => seen.push([bid, start, end]) });
    const amp3 = P.getblock('PATCH(3)%AMP').address;
    p.window.midiController.receive(dataSet(p, amp3 + 2, ['11', '22', '33']));
    assert.deepEqual(plain(P.getblock('PATCH(3)%AMP').data.slice(1, 6)), ['32', '11', '22', '33', '32']);
    assert.deepEqual(seen, [['PATCH(3)%AMP', 2, 5]]);
    assert.equal(P.getblock('PATCH%AMP').data[2], '32', 'the temporary patch is untouched');

    // Beyond the block's end the data is cut off.
    seen.length = 0;
    p.window.midiController.receive(dataSet(p, P.getblock('PATCH%NS').address + 1, ['01', '02', '03', '04']));
    assert.deepEqual(plain(P.getblock('PATCH%NS').data), ['1E', '01', '02']);
    assert.deepEqual(seen, [['PATCH%NS', 1, 3]]);

    // Command addresses and other devices' data reach no block.
    seen.length = 0;
    p.window.midiController.receive(dataSet(p, linear('7F000300'), ['00', '45', '00', '01', '03', '08']));
    const other = dataSet(p, amp3, ['7F']).replace(/^F07D10/, 'F07D11');
    p.window.midiController.receive(other);
    assert.deepEqual(seen, []);
    assert.equal(P.getblock('PATCH(3)%AMP').data[0], '01');
    // The current patch number lands in SETUP.
    p.window.midiController.receive(dataSet(p, 0, ['05']));
    assert.deepEqual(seen, [['SETUP%SETUP', 0, 1]]);
});

test('transfer sizes cut long blocks at parameter ends', () => {
    const p = page();
    assert.deepEqual(plain(p.window.Parameter.getblock('SYSTEM%RHYTHM_PATCH').sizes), [128, 34]);
    assert.deepEqual(plain(p.window.Parameter.getblock('SYSTEM%SYS').sizes), [45]);
    // A cut inside a multi-byte parameter moves to its end; a text right after a cut rides along.
    const source = {
        root: [{ name: 'G', addr: '0x00000000', child: 'G' }],
        groups: { G: [{ name: 'B', addr: '0x0000', size: 0, child: [
            { addr: '0x0000', size: 127, name: 'PRMID_G_B_A' },
            { addr: '0x007F', size: 'INTEGER4x4', name: 'PRMID_G_B_B' },
            { addr: '0x0103', size: 8, name: 'PRMID_G_B_C' },
            { addr: '0x010B', size: 'INTEGER1x7', name: 'PRMID_G_B_D' },
            { addr: '0x010C', size: 'PADDING|125', name: 'PRMID_G_B_E' },
            { addr: '0x0209', size: 'INTEGER1x7', name: 'PRMID_G_B_F' }
        ] }] }
    };
    const tree = new p.window.AddressTree(source);
    assert.equal(tree.block('G%B').entry.size, 266);
    assert.deepEqual(plain(tree.transferSizes('G%B')), [139, 127]);
});

// Random values for every parameter of the map -> bytes -> values, and the bytes survive a trip
// through the routing of received data sets into a fresh page.
test('round trip over the whole map', () => {
    const p = page();
    const q = page();
    const P = p.window.Parameter;
    let seed = 12345;
    const random = () => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed / 2147483648;
    };
    const chosen = new Map();
    for (const bid of p.window.AddressMap.bids) {
        for (const e of p.window.AddressMap.block(bid).entry.child) {
            const pid = bid + '%' + e.addr;
            let v;
            if (typeof e.init === 'string') {
                v = '';
                for (let i = 0; i < p.window.ParameterCodec.byteCount(e.size); i++) {
                    v += String.fromCharCode(e.min + Math.floor(random() * (e.max - e.min + 1)));
                }
            } else {
                const o = p.window.ParameterCodec.offsetOf(e.ofs);
                const step = o.factor < 1 ? Math.round(1 / o.factor) : 1;
                v = e.min + step * Math.floor(random() * (Math.floor((e.max - e.min) / step) + 1));
            }
            P.setValue(pid, e.size, e.ofs, v, false);
            chosen.set(pid, [e, v]);
        }
    }
    assert.equal(chosen.size, 29 * 140 + 159);
    for (const bid of p.window.AddressMap.bids) {
        const block = P.getblock(bid);
        q.window.Parameter.store(block.address, block.data);
    }
    for (const [pid, [e, v]] of chosen) {
        assert.equal(P.value(pid, e.size, e.ofs), v, pid);
        assert.equal(q.window.Parameter.value(pid, e.size, e.ofs), v, pid);
    }
});
