'use strict';
// Undo and A/B compare in the real editor against tk30-virtual-amp: after Ctrl+Z the
// amplifier's memory is what it was before the edits, and the A/B toggle writes each image.
// With ORVANT_SCREENSHOT_DIR set, the compare panel is saved there as editor-compare.png.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { By, Key } = require('selenium-webdriver');
const { waitFor } = require('./lib/program');
const { connectedEditor, closeSession, quietLine, sentAll } = require('./lib/session');

let ctx = null;

// A window's pixels ({width, height, rgb}) as a PNG file.
function png({ width, height, rgb }) {
    const chunk = (type, data) => {
        const head = Buffer.alloc(8);
        head.writeUInt32BE(data.length, 0);
        head.write(type, 4, 'ascii');
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
        return Buffer.concat([head, data, crc]);
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    const rows = Buffer.alloc((width * 3 + 1) * height);
    for (let y = 0; y < height; y++) {
        rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
    }
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
        chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

test.before(async () => {
    ctx = await connectedEditor({ jack: { realtime: true } });
});

test.after(async () => {
    await closeSession(ctx);
});

// The connect ends with reads.
const settled = () => quietLine(ctx.amp);

async function drained() {
    await waitFor(() => ctx.editor.exec('return midiController.fifoIsEmpty() && !(PatchCompare.state() && PatchCompare.state().writing)'),
        { timeout: 20000, what: 'the send queue' });
    await sentAll(ctx);
}

// The simulator's temporary patch, block by block, read from its memory.
async function temporaryPatch() {
    const blocks = await ctx.editor.exec(`return EditorSetting.TempPatch.blocks.map(function (bid) {
        var b = Parameter.getblock(bid); return { bid: bid, address: b.address, size: b.size }; });`);
    const out = {};
    for (const b of blocks) {
        const a = b.address;
        const seven = (((a >> 21) & 0x7F) << 24 | ((a >> 14) & 0x7F) << 16 | ((a >> 7) & 0x7F) << 8 | (a & 0x7F)) >>> 0;
        out[b.bid] = await ctx.amp.read(seven, b.size);
    }
    return out;
}

function knob(id) {
    return ctx.editor.driver.findElement(By.css(`[data-item="${id}"] .knob`));
}

async function chord(...keys) {
    await ctx.editor.driver.actions().keyDown(Key.CONTROL).sendKeys(...keys).keyUp(Key.CONTROL).perform();
}

// A drag of a knob by synthetic pointer events 5 ms apart, as a mouse would send them.
async function drag(id, steps) {
    await ctx.editor.exec(`
        window.__drag = false;
        var h = document.querySelector('[data-item="' + arguments[0] + '"] .knob');
        h.setPointerCapture = function () {};
        var box = h.getBoundingClientRect();
        var x = box.left + box.width / 2, y = box.top + box.height / 2, i = 0, n = arguments[1];
        function fire(type, dy) {
            h.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: y - dy }));
        }
        fire('pointerdown', 0);
        (function step() {
            if (++i <= n) {
                fire('pointermove', i * 3);
                setTimeout(step, 5);
            } else {
                fire('pointerup', i * 3);
                window.__drag = true;
            }
        })();`, id, steps);
    await waitFor(() => ctx.editor.exec('return window.__drag'), { what: 'the drag' });
}

test('edits then Ctrl+Z leave the amplifier\'s memory as it was; a drag is one step', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await settled();
    const before = await temporaryPatch();
    assert.equal(await ctx.editor.exec('return $("#edit-undo").prop("disabled")'), true);

    await knob('patch-amp-gain').sendKeys(Key.ARROW_UP, Key.ARROW_UP);
    await drained();
    const steps = await ctx.editor.exec('return editHistory.steps.length');
    await drag('patch-amp-volume', 30);
    await drained();
    assert.equal(await ctx.editor.exec('return editHistory.steps.length'), steps + 1, 'the drag is one step');
    const edited = await temporaryPatch();
    assert.notEqual(edited['PATCH%AMP'], before['PATCH%AMP']);
    assert.equal(await ctx.editor.exec('return !$("#patch-edited").prop("hidden")'), true, 'EDITED');

    await knob('patch-amp-gain').click();
    for (let i = 0; i <= steps; i++) {
        await chord('z');
    }
    await drained();
    assert.deepEqual(await temporaryPatch(), before, 'the amplifier holds what it held before the edits');
    assert.equal(await ctx.editor.exec('return $("#edit-undo").prop("disabled") && !$("#edit-redo").prop("disabled")'), true);
    assert.equal(await ctx.editor.exec('return $("#patch-edited").prop("hidden")'), true, 'nothing edited any more');

    // Redo of every step (Ctrl+Shift+Z, then Ctrl+Y) brings the edited patch back.
    await ctx.editor.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('z').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    for (let i = 1; i <= steps; i++) {
        await chord('y');
    }
    await drained();
    assert.deepEqual(await temporaryPatch(), edited);
});

test('A/B: the toggle writes A and B into the temporary patch; the list shows what differs', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await settled();
    const a = await temporaryPatch();
    const mark = () => ctx.editor.exec('return !$("#patch-edited").prop("hidden")');
    await ctx.editor.exec('Pages.setEdited(false)');
    await ctx.editor.driver.findElement(By.id('compare-ab')).click();
    assert.equal(await ctx.editor.exec('return $("#compare-panel").is(":visible") && PatchCompare.state().shown'), 'B');
    await ctx.editor.exec(`
        function control(id) { return Items.all().filter(function (c) { return c.item.id === id; })[0]; }
        control('patch-amp-gain').change((control('patch-amp-gain').value() + 20) % 120);
        control('patch-eq-low-gain').change(control('patch-eq-low-gain').value() === 5 ? 6 : 5);
        control('patch-delay-gtr-delay-time').change(1250);`);
    await drained();
    const b = await temporaryPatch();
    await waitFor(async () => (await ctx.editor.exec('return $("#compare-table tbody tr").length')) === 3, { what: 'three rows' });
    const rows = await ctx.editor.exec(`return $("#compare-table tbody tr").map(function () {
        return $(this).children().map(function () { return $(this).text(); }).get().join("|"); }).get();`);
    assert.deepEqual(rows.map((r) => r.split('|').slice(0, 2).join(' ')), ['AMP GAIN', 'DELAY TIME', 'EQ LOW GAIN']);
    assert.match(rows[1], /\|1250 ms$/);

    const dir = process.env.ORVANT_SCREENSHOT_DIR;
    if (dir) {
        await ctx.editor.painted();
        const window = await ctx.env.display.editorWindow();
        fs.writeFileSync(path.join(dir, 'editor-compare.png'), png(await ctx.env.display.capture(window.id)));
    }

    assert.equal(await mark(), true, 'B is edited');
    await ctx.editor.driver.findElement(By.id('compare-side-a')).click();
    await drained();
    assert.deepEqual(await temporaryPatch(), a, 'A in the temporary patch');
    assert.equal(await mark(), false, 'A is not');
    await chord('b');
    await drained();
    assert.deepEqual(await temporaryPatch(), b, 'B again');
    await chord('b');
    await drained();
    assert.deepEqual(await temporaryPatch(), a);
    await ctx.editor.driver.findElement(By.id('compare-keep-b')).click();
    await drained();
    assert.deepEqual(await temporaryPatch(), b, 'KEEP B');
    assert.equal(await ctx.editor.exec('return $("#compare-panel").is(":visible") || PatchCompare.active()'), false);
});

test('Ctrl+Z on a selector takes its choice back; in the name field it is the field\'s own', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await settled();
    const before = await temporaryPatch();
    await ctx.editor.exec(`var s = document.querySelector('[data-item="patch-amp-type"] select');
        s.value = String((Number(s.value) + 1) % s.options.length);
        s.dispatchEvent(new Event('change'));
        s.focus();`);
    await drained();
    assert.notDeepEqual(await temporaryPatch(), before);
    await chord('z');
    await drained();
    assert.deepEqual(await temporaryPatch(), before, 'the choice taken back');

    const field = ctx.editor.driver.findElement(By.css('[data-item="patch-name-edit"] input'));
    await field.click();
    await field.sendKeys('X');
    const position = await ctx.editor.exec('return editHistory.position');
    await chord('z');
    // Keys are handled in order: once a key typed after it shows, Ctrl+Z has been handled.
    await field.sendKeys('Y');
    await waitFor(async () => /Y$/.test(await ctx.editor.exec('return $("[data-item=patch-name-edit] input").val()')),
        { what: 'the key typed after Ctrl+Z' });
    assert.equal(await ctx.editor.exec('return editHistory.position'), position, 'no step taken back while typing');
    await field.sendKeys(Key.ESCAPE);
});

// The simulator's memory of whole blocks (system settings, rhythm patterns).
async function blocksOf(bids) {
    const blocks = await ctx.editor.exec(`return arguments[0].map(function (bid) {
        var b = Parameter.getblock(bid); return { bid: bid, address: b.address, size: b.size }; });`, bids);
    const out = {};
    for (const b of blocks) {
        const a = b.address;
        const seven = (((a >> 21) & 0x7F) << 24 | ((a >> 14) & 0x7F) << 16 | ((a >> 7) & 0x7F) << 8 | (a & 0x7F)) >>> 0;
        out[b.bid] = await ctx.amp.read(seven, b.size);
    }
    return out;
}

// Ctrl+Down or Ctrl+Up from the keyboard, answering DISCARD when the editor asks first.
async function otherPatch(key) {
    await ctx.editor.exec('document.activeElement.blur()');
    const before = await ctx.editor.exec('return deviceNotification.currentPatch()');
    await ctx.editor.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    const asked = await waitFor(() => ctx.editor.exec(
        'return $(".ui-dialog[data-dialog=unsavedEdits]:visible").length ? "asked" : deviceNotification.currentPatch() !== arguments[0] ? "moved" : null', before),
    { what: 'another patch or the question' });
    if (asked === 'asked') {
        await ctx.editor.exec('$(".ui-dialog[data-dialog=unsavedEdits] button").filter(function () { return $(this).text() === "DISCARD"; }).trigger("click")');
        await waitFor(() => ctx.editor.exec('return deviceNotification.currentPatch() !== arguments[0]', before), { what: 'another patch' });
    }
    await settled();
    await waitFor(() => ctx.editor.exec('return !editHistory.busy()'), { what: 'the new patch read' });
    return asked;
}

test('a SYSTEM and a RHYTHM edit are undone by Ctrl+Z, also after another patch, without an EDITED mark', async () => {
    const settings = ['SYSTEM%SYS', 'SYSTEM%RHYTHM_PATCH'];
    await ctx.editor.exec('Pages.show("editor")');
    await otherPatch(Key.ARROW_DOWN);
    assert.equal(await ctx.editor.exec('return Pages.edited()'), false);
    await (await ctx.editor.driver.findElement(By.css('.menu-item[data-page="system"]'))).click();
    await settled();
    const before = await blocksOf(settings);
    await knob('system-sys-tuner-pitch').sendKeys(Key.ARROW_UP);
    await (await ctx.editor.driver.findElement(By.css('.menu-item[data-page="rhythm"]'))).click();
    await settled();
    await ctx.editor.exec(`var s = document.querySelector('[data-item="system-rhythm-patch-p01-pattern"] select');
        s.value = String((Number(s.value) + 3) % s.options.length);
        s.dispatchEvent(new Event('change'));`);
    await drained();
    const after = await blocksOf(settings);
    assert.notEqual(after['SYSTEM%SYS'], before['SYSTEM%SYS'], 'the reference pitch reached the amplifier');
    assert.notEqual(after['SYSTEM%RHYTHM_PATCH'], before['SYSTEM%RHYTHM_PATCH'], 'the pattern reached the amplifier');
    assert.equal(await ctx.editor.exec('return Pages.edited()'), false, 'settings are not edits of the patch');

    // Back to the patch before: nothing asked, and the settings steps are still there.
    assert.equal(await otherPatch(Key.ARROW_UP), 'moved');
    await chord('z');
    await drained();
    assert.deepEqual(await blocksOf(settings), { ...after, 'SYSTEM%RHYTHM_PATCH': before['SYSTEM%RHYTHM_PATCH'] }, 'the pattern taken back');
    await chord('z');
    await drained();
    assert.deepEqual(await blocksOf(settings), before, 'both taken back');
    await chord('y');
    await chord('y');
    await drained();
    assert.deepEqual(await blocksOf(settings), after, 'both again');
    await ctx.editor.exec('Pages.show("editor")');
});

test('the librarian\'s UNDO brings a deleted liveset back, its tooltip naming the step', async () => {
    await ctx.editor.exec('Pages.show("librarian")');
    const count = await ctx.editor.exec(`var s = librarianServices;
        s.createLiveset('GIG', [LibrarianCell.empty(), LibrarianCell.empty()]);
        s.deleteLiveset(s.find(s.livesets()[0].id));
        return s.livesets().length;`);
    await waitFor(() => ctx.editor.exec('return !$("#lib-undo").prop("disabled")'), { what: 'UNDO' });
    assert.equal(await ctx.editor.exec('return $("#lib-undo").attr("title")'), 'Undo delete liveset "GIG" (Ctrl+Z)');
    await chord('z');
    await waitFor(() => ctx.editor.exec('return $("#lib-liveset-list li").filter(function () { return /GIG/.test($(this).text()); }).length === 1'),
        { what: 'GIG back in the list' });
    assert.equal(await ctx.editor.exec('return librarianServices.livesets().length'), count + 1);
    assert.equal(await ctx.editor.exec('return librarianServices.livesets()[0].patches.length'), 2);
    assert.equal(await ctx.editor.exec('return $("#lib-compare").prop("disabled")'), true, 'COMPARE needs a chosen patch');
    await ctx.editor.driver.findElement(By.css('#lib-patch-list li[data-index="1"]')).click();
    await waitFor(() => ctx.editor.exec('return !$("#lib-compare").prop("disabled")'), { what: 'COMPARE' });
    const dir = process.env.ORVANT_SCREENSHOT_DIR;
    if (dir) {
        await ctx.editor.painted();
        const window = await ctx.env.display.editorWindow();
        fs.writeFileSync(path.join(dir, 'librarian-undo.png'), png(await ctx.env.display.capture(window.id)));
    }
    await ctx.editor.driver.findElement(By.id('lib-redo')).click();
    assert.equal(await ctx.editor.exec('return librarianServices.livesets().length'), count);
    await ctx.editor.exec('Pages.show("editor")');
});
