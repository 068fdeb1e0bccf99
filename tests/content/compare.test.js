// A/B compare: the list of differing parameters, and the toggle against a scripted amplifier
// whose temporary patch must hold the side chosen.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { storePage, CONTENT } = require('./lib/harness');
const { librarianPage } = require('./lib/librarian');

const items = JSON.parse(fs.readFileSync(path.join(CONTENT, 'export', 'item.json'), 'utf8'));

// Puts a value into an image {bid: [byte texts]} as the store would encode it.
function put(w, image, pid, value) {
    const at = pid.lastIndexOf('%');
    const bid = pid.substring(0, at);
    const offset = Number(pid.substring(at + 1));
    const entry = w.AddressMap.block(bid).entry.child.find((c) => c.addr === offset);
    w.ParameterCodec.encode(entry.size, entry.ofs, value).forEach((b, i) => { image[bid][offset + i] = b; });
}

test('the difference list names block and parameter and gives both values in their units', () => {
    const p = storePage(['js/utilities/ItemFormat.js']);
    p.window._items = items;
    const w = p.window;
    const a = w.PatchCompare.image();
    const b = JSON.parse(JSON.stringify(a));
    assert.deepEqual(p.run('PatchCompare.differences')(a, b).length, 0);
    put(w, b, 'PATCH%EQ%3', 6);
    put(w, b, 'PATCH%DELAY%1', 1000);
    put(w, b, 'PATCH%EFX_SW%0', 1);
    const list = JSON.parse(JSON.stringify(w.PatchCompare.differences(a, b)));
    assert.deepEqual(list.map((d) => [d.block, d.name, d.a, d.b]), [
        // The chain's switches all say ON on the page; the list names which one.
        ['CHAIN', 'FX SW', 'OFF', 'ON'],
        ['DELAY', 'TIME', '435 ms', '1000 ms'],
        ['EQ', 'LOW GAIN', '0 dB', '+6 dB']
    ]);
    put(w, b, 'PATCH%PATCH_COM%0', 'LEAD            ');
    const named = w.PatchCompare.differences(a, b)[0];
    assert.deepEqual([named.block, named.name, named.a, named.b], ['PATCH', 'PATCH NAME', '"INIT MEMORY"', '"LEAD"']);
});

function editorPage() {
    const page = librarianPage({ connect: true, extra: ['js/utilities/ItemFormat.js', 'js/item/ItemControl.js'] });
    page.w._items = items;
    page.w.editHistory.attach();
    page.clock.until(() => !page.w.editHistory.busy() && page.w.midiController.fifoIsEmpty());
    return page;
}

// The amplifier's temporary patch block as byte texts.
function ampBlock(page, bid) {
    const block = page.w.Parameter.getblock(bid);
    return Array.from({ length: block.size }, (_, i) => page.amp.byte(block.address + i));
}

function settle(page) {
    page.clock.until(() => !page.w.PatchCompare.state() || !page.w.PatchCompare.state().writing, 20000);
    page.clock.advance(100);
}

test('A/B: B is edited, the toggle writes A or B into the amplifier\'s temporary patch, KEEP ends it', () => {
    const page = editorPage();
    const { w } = page;
    const C = w.PatchCompare;
    const gain = new w.ItemControl({}, w.Items.resolve('patch-amp-gain'));
    const delay = new w.ItemControl({}, w.Items.resolve('patch-delay-gtr-delay-time'));
    const ampA = ampBlock(page, 'PATCH%AMP');
    C.start();
    gain.change(77);
    delay.change(1200);
    page.clock.advance(1000);
    assert.equal(C.list().length, 2);
    const ampB = ampBlock(page, 'PATCH%AMP');
    const delayB = ampBlock(page, 'PATCH%DELAY');

    const from = page.amp.dataSets.length;
    let result = null;
    C.toggle((ok) => { result = ok; });
    assert.equal(gain.value(), parseInt(ampA[1], 16), 'the page shows A at once');
    settle(page);
    assert.equal(result, true);
    assert.deepEqual(ampBlock(page, 'PATCH%AMP'), ampA);
    // One write of the two blocks that differ, nothing else.
    const written = new Set(page.amp.dataSets.slice(from).map((d) => w.AddressMap.locate(d.address).bid));
    assert.deepEqual([...written].sort(), ['PATCH%AMP', 'PATCH%DELAY']);
    assert.equal(w.editHistory.canUndo(), false, 'A has no edits of its own');
    assert.equal(C.list().length, 2, 'the list stays while A plays');

    C.toggle();
    settle(page);
    assert.deepEqual(ampBlock(page, 'PATCH%AMP'), ampB);
    assert.deepEqual(ampBlock(page, 'PATCH%DELAY'), delayB);
    assert.equal(gain.value(), 77);
    assert.equal(w.editHistory.canUndo(), true, 'B\'s edits can be taken back again');

    C.keep('A');
    settle(page);
    assert.equal(C.active(), false);
    assert.deepEqual(ampBlock(page, 'PATCH%AMP'), ampA);
});

test('a librarian patch against the temporary patch: nothing is sent until B is chosen', () => {
    const page = editorPage();
    const { w } = page;
    const cell = w.LibrarianCell.empty();
    cell.setName('FROM LIBRARY');
    cell.paramSet['PATCH%AMP'][2] = '40';
    const before = page.amp.dataSets.length;
    w.PatchCompare.start(w.PatchCompare.fromCell(cell, w.PatchCompare.image()), { a: 'TEMPORARY', b: 'FROM LIBRARY' });
    page.clock.advance(500);
    assert.equal(page.amp.dataSets.length, before);
    const names = w.PatchCompare.list().map((d) => d.block + ' ' + d.name);
    assert.ok(names.includes('PATCH PATCH NAME') && names.includes('AMP VOLUME'), names.join());
    assert.ok(!names.some((n) => n.startsWith('DRIVE')), 'a block the librarian does not keep is not a difference');
    w.PatchCompare.show('B');
    settle(page);
    assert.equal(ampBlock(page, 'PATCH%AMP')[2], '40');
    assert.equal(Buffer.from(ampBlock(page, 'PATCH%PATCH_COM').join(''), 'hex').toString(), 'FROM LIBRARY    ');
});

test('a compare ended while its write runs takes the write back: nothing more goes out, nothing is reported', () => {
    const page = editorPage();
    const { w } = page;
    const C = w.PatchCompare;
    C.start();
    new w.ItemControl({}, w.Items.resolve('patch-amp-gain')).change(90);
    page.clock.advance(1000);
    const outcomes = [];
    C.toggle((ok) => outcomes.push(ok));
    assert.equal(C.state().writing, true);
    C.stop();
    page.clock.advance(100);
    // Data sets and read-backs of the temporary patch (the link's own watch goes on).
    const temporary = () => page.amp.dataSets.concat(page.amp.requests).filter((m) => {
        const where = w.AddressMap.locate(m.address);
        return where && where.bid.startsWith('PATCH%');
    }).length;
    const sent = temporary();
    page.clock.advance(30000);
    assert.equal(temporary(), sent);
    assert.deepEqual(outcomes, []);
    assert.deepEqual(page.view.kinds(), []);
    // A new compare writes as before.
    C.start();
    new w.ItemControl({}, w.Items.resolve('patch-amp-gain')).change(10);
    C.toggle((ok) => outcomes.push(ok));
    settle(page);
    assert.deepEqual(outcomes, [true]);
});
