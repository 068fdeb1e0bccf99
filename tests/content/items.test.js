// The item table and the layout against the address map: every parameter has a control on a
// page, and every binding says what the map says.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { storePage, CONTENT } = require('./lib/harness');

const items = JSON.parse(fs.readFileSync(path.join(CONTENT, 'export', 'item.json'), 'utf8'));
const layout = fs.readFileSync(path.join(CONTENT, 'export', 'layout.div'), 'utf8');
const placed = new Set([...layout.matchAll(/data-item="([^"]+)"/g)].map((m) => m[1]));

test('every parameter of the map has a control on a page', () => {
    const p = storePage();
    const shown = new Set([...placed].filter((id) => items[id] && items[id].type).map((id) => items[id].pid));
    const missing = [];
    for (const bid of ['SETUP%SETUP', 'TEMP_COM%COM', 'TEMP_COM%PATCH_COM', 'TEMP_COM%RHYTHM', 'SYSTEM%SYS',
        'SYSTEM%RHYTHM_PATCH'].concat(p.window.EditorSetting.TempPatch.blocks)) {
        for (const e of p.window.AddressMap.block(bid).entry.child) {
            if (!shown.has(bid + '%' + e.addr)) {
                missing.push(e.name);
            }
        }
    }
    assert.deepEqual(missing, []);
});

test('every dialog of the messages has its element in the layout, with a place for its text', () => {
    const { loadPage } = require('./lib/harness');
    const { Message } = loadPage().window;
    const missing = Object.keys(Message).filter((kind) => Message[kind] && Array.isArray(Message[kind].buttons))
        .filter((kind) => !new RegExp('<div id="dialog-' + kind + '"[^>]*>\\s*<(p class="dialog-text"|ul class="dialog-texts")').test(layout));
    assert.deepEqual(missing, []);
});

test('bindings agree with the map and their displays fit the range', () => {
    const p = storePage();
    const { ParameterCodec, AddressMap } = p.window;
    for (const [id, item] of Object.entries(items)) {
        assert.ok(placed.has(id), id + ' is in the layout');
        const at = item.pid.lastIndexOf('%');
        const block = AddressMap.block(item.pid.substring(0, at));
        assert.ok(block, id);
        const e = block.entry.child.find((c) => c.addr === Number(item.pid.substring(at + 1)));
        assert.ok(e, id + ' names a parameter');
        assert.equal(ParameterCodec.code(item.size), e.size, id);
        assert.deepEqual(item.ofs, JSON.parse(JSON.stringify(e.ofs)), id);
        assert.deepEqual(item.init, e.init, id);
        if (Array.isArray(item.display) && item.display.length) {
            assert.equal(item.display.length, e.max - e.min + 1, id + ' names every value');
        }
        if (item.type === 'switch') {
            assert.deepEqual([e.min, e.max], [0, 1], id);
        }
    }
});

test('value readouts in their units', () => {
    const p = storePage(['js/utilities/ItemFormat.js']);
    const f = (display, v, min = 0) => p.window.ItemFormat.text({ display, min }, v);
    const cases = [
        ['dB', -20, '-20 dB'], ['dB', 3, '+3 dB'], ['dB', 0, '0 dB'], ['ms', 435, '435 ms'],
        ['halfMs', 17, '8.5 ms'], ['tenthSec', 25, '2.5 s'], ['pitch', 5, '440 Hz'], ['bpm', 120, '120 BPM'],
        ['channel', 16, 'CH 16'], ['patch', 0, '01'], ['patch', 27, '28'], ['offNumber', 0, 'OFF'],
        ['offNumber', 101, '100'], ['percent', 70, '70 %'], [['A', 'B', 'C'], 2, 'C'], [['A', 'B'], 9, '9']
    ];
    for (const [display, v, text] of cases) {
        assert.equal(f(display, v), text, `${display} ${v}`);
    }
    assert.equal(f(['LOW', 'HIGH'], 31, 30), 'HIGH', 'lists start at the minimum');
});

test('names keep what the amplifier can store: accents folded, nothing dropped silently', () => {
    const p = storePage(['js/utilities/ItemFormat.js', 'js/item/ItemControl.js', 'js/item/TextControl.js']);
    const cases = [
        ['Crunch Lead 2024', 'Crunch Lead 2024'], ['Café Déjà Vu', 'Cafe Deja Vu'], ['Größe', 'Grosse'],
        ['Ærø Ñandú', 'AEro Nandu'], ['\u201CHi\u201D \u2018x\u2019', '"Hi" \'x\''], ['a\u2014b', 'a-b'],
        ['tab\there', 'tabhere'], ['\u{1F3B8}riff', 'riff'], ['~!@#', '~!@#']
    ];
    for (const [typed, stored] of cases) {
        assert.equal(p.window.TextControl.printable(typed), stored, typed);
    }
});

test('a control sends one data set per change; a burst is thinned, its last value always sent', () => {
    const p = storePage(['js/utilities/ItemFormat.js', 'js/item/ItemControl.js']);
    const { linear } = require('./lib/fakeAmp');
    p.window._items = items;
    const item = p.window.Items.resolve('patch-amp-gain');
    const control = new p.window.ItemControl({}, item);
    const header = p.window.midiController.header() + '12';
    const sets = () => p.bridge.sent.filter((m) => m.text.startsWith(header)).map((m) => ({
        address: linear(m.text.substr(header.length, 8)), data: m.text.substring(header.length + 8, m.text.length - 4)
    }));
    const address = p.window.Parameter.getblock('PATCH%AMP').address + 1;

    assert.equal(control.change(51), true);
    p.clock.advance(200);
    assert.deepEqual(sets(), [{ address, data: '33' }]);
    assert.equal(control.change(51), false, 'no change, nothing sent');
    assert.equal(control.change(150), true, 'held at the maximum');
    p.clock.advance(200);
    assert.deepEqual(sets().pop(), { address, data: '64' });

    // A drag: 21 values within 42 ms. Waiting data sets of the parameter are replaced, one
    // leaves at most every 40 ms, and the last value always goes out.
    p.bridge.sent.length = 0;
    for (let v = 10; v <= 30; v++) {
        control.change(v);
        p.clock.advance(2);
    }
    p.clock.advance(500);
    const burst = sets();
    const times = p.bridge.sent.map((m) => m.time);
    assert.deepEqual(burst[burst.length - 1], { address, data: '1E' });
    assert.ok(burst.length <= 3, burst.length + ' data sets');
    for (let i = 1; i < times.length; i++) {
        assert.ok(times[i] - times[i - 1] >= 40, String(times));
    }
    assert.equal(p.window.Parameter.value('PATCH%AMP%1', item.size, item.ofs), 30);

    // Two parameters dragged together while the line is busy: each keeps its own last value.
    p.bridge.sent.length = 0;
    const bass = new p.window.ItemControl({}, p.window.Items.resolve('patch-amp-bass'));
    for (let v = 0; v < 10; v++) {
        control.change(40 + v);
        bass.change(20 + v);
        p.clock.advance(5);
    }
    p.clock.advance(500);
    const last = {};
    for (const s of sets()) {
        last[s.address] = s.data;
    }
    assert.deepEqual(last, { [address]: '31', [address + 2]: '1D' });
    assert.ok(sets().length <= 6, sets().length + ' data sets');

    // A value offset pair with a factor steps in whole stored units.
    const release = new p.window.ItemControl({}, p.window.Items.resolve('patch-ns-release'));
    assert.equal(release.item.step, 2);
    release.change(61);
    assert.equal(release.value(), 62);
});

test('a typed number finds the stored value shown closest to it, held at the ends', () => {
    const p = storePage(['js/utilities/ItemFormat.js', 'js/item/ItemControl.js', 'js/item/RangeControl.js']);
    p.window._items = items;
    const control = (id) => Object.assign(Object.create(p.window.RangeControl.prototype), { item: p.window.Items.resolve(id) });
    const cases = [
        // item, typed, stored value
        ['patch-amp-gain', '73', 73], ['patch-amp-gain', '150', 100], ['patch-amp-gain', '-5', 0],
        ['patch-amp-gain', ' 42 % ', 42], ['patch-eq-low-gain', '-12', -12], ['patch-eq-low-gain', '+3.4', 3],
        ['patch-eq-low-gain', '99', 20], ['system-sys-global-rhythm-tempo', '200', 200],
        ['system-sys-global-rhythm-tempo', '5', 30], ['patch-amp-gain', 'abc', null], ['patch-amp-gain', '', null]
    ];
    for (const [id, typed, stored] of cases) {
        assert.equal(control(id).parse(typed), stored, `${id} "${typed}"`);
    }
    assert.equal(control('patch-amp-gain').numeric(), true);
    assert.equal(control('patch-amp-type').numeric(), false, 'a list of names takes no typed number');
});
