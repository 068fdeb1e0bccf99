'use strict';
// The editing pages against tk30-virtual-amp on a JACK server with the dummy driver: controls
// reach the amplifier's memory and follow its changes, patch select, write and clear, and the
// tuner page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By, Key } = require('selenium-webdriver');
const { waitFor } = require('./lib/program');
const { startSession, chooseAmp, closeSession, quietLine, sentAll } = require('./lib/session');
const { checkWire, tapEditor } = require('./lib/wire');
const { press } = require('./lib/dialogs');

// 7-bit addresses of the amplifier's memory.
const TEMP_AMP = 0x30003000;
const userPatch = (n) => 0x30000000 + ((0x10 * n) % 0x80) * 0x10000 + Math.floor((0x10 * n) / 0x80) * 0x1000000;
const ascii = (text) => Buffer.from(text.padEnd(16, ' ')).toString('hex').toUpperCase();

// One editor connected to one amplifier for the whole file: the connect takes seconds, and
// every test leaves the amplifier in a state the next one does not depend on.
let ctx = null;

test.before(async () => {
    // Real-time where allowed, so that the dump's frame times keep to the clock.
    const session = await startSession({ jack: { realtime: true } });
    ctx = { ...session, logFrom: session.jack.log.length };
    // What the editor sends from its connect on, for the wire check at the end.
    await chooseAmp(session, { then: async () => { ctx.dump = await tapEditor(session.jack, 'TK-30'); } });
});

test.after(async () => {
    await closeSession(ctx);
});

function knob(id) {
    return ctx.editor.driver.findElement(By.css(`[data-item="${id}"] .knob`));
}

async function knobValue(id) {
    return Number(await knob(id).getAttribute('aria-valuenow'));
}

// The connect sequence ends with requests of its own (current patch, wireless controller) and
// the reads they start.
const settled = () => quietLine(ctx.amp);

// Waits until the editor's send queue is empty and the amplifier has taken in all it sent.
const drained = () => sentAll(ctx);

test('turning a knob sends one data set that the amplifier stores', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await settled();
    const before = await ctx.amp.state();
    const gain = await knobValue('patch-amp-gain');
    await knob('patch-amp-gain').sendKeys(Key.ARROW_UP);
    await drained();
    const after = await ctx.amp.state();
    assert.equal(after.received - before.received, 1, 'exactly one message');
    assert.equal(await ctx.amp.read(TEMP_AMP + 1, 1), (gain + 1).toString(16).toUpperCase().padStart(2, '0'));
    assert.equal(await knobValue('patch-amp-gain'), gain + 1);
    assert.match(await ctx.editor.exec('return $("[data-item=patch-amp-gain] .ctl-value").text()'), new RegExp('^' + (gain + 1) + '$'));

    // Home on a dB knob: -20 dB stored as 00.
    await ctx.editor.exec('EditorPages.selectBlock("eq")');
    await knob('patch-eq-low-gain').sendKeys(Key.HOME);
    await drained();
    assert.equal(await ctx.amp.read(0x30015003, 1), '00');
    assert.equal(await ctx.editor.exec('return $("[data-item=patch-eq-low-gain] .ctl-value").text()'), '-20 dB');
});

// jack_midi_dump as one more output of the editor: it sees every message, with its frame time.
async function tap() {
    const dump = await ctx.jack.midiDump();
    const found = await ctx.editor.exec('var port = arguments[0]; var e = $native.midi.output.endpoints()' +
        '.filter(function (e) { return e.MIDIEndpointIndexKey === port; })[0];' +
        ' if (e) { $native.midi.output.connect(e); } return !!e;', dump.port);
    assert.ok(found, 'the dump is listed');
    return dump;
}

test('a fast drag of a knob sends at most one data set per 40 ms, the last one with the value shown', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await ctx.editor.exec('Items.all().filter(function (c) { return c.item.id === "patch-amp-volume"; })[0].change(20)');
    await settled();
    const dump = await tap();
    const from = dump.messages.length;
    // Pointer events every 5 ms, faster than the 40 ms a parameter's data sets keep apart; the
    // page's own send times are the source's pacing (the dump's frame times bunch under load).
    await ctx.editor.exec(`
        var send = $native.midi.send;
        window.__drag = { log: [], done: false, send: send };
        $native.midi.send = function (t) { window.__drag.log.push([performance.now(), t]); return send(t); };
        var h = document.querySelector('[data-item="patch-amp-volume"] .knob');
        h.setPointerCapture = function () {};
        var box = h.getBoundingClientRect();
        var x = box.left + box.width / 2, y = box.top + box.height / 2, i = 0;
        function fire(type, dy) {
            h.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: y - dy }));
        }
        fire('pointerdown', 0);
        (function step() {
            if (++i <= 40) {
                fire('pointermove', i * 2);
                setTimeout(step, 5);
            } else {
                fire('pointerup', i * 2);
                window.__drag.done = true;
            }
        })();`);
    await waitFor(() => ctx.editor.exec('return window.__drag.done'), { what: 'the drag' });
    const prefix = 'F07D10000000021E12' + '30003002';
    const value = (m) => parseInt(m.substr(prefix.length, 2), 16);
    const shown = await knobValue('patch-amp-volume');
    // The pacing holds the last value back for a while: the drag has been sent once its data
    // set has left the page, and has arrived once the amplifier and the dump have it.
    await waitFor(async () => {
        const last = (await ctx.editor.exec('return window.__drag.log')).filter(([, m]) => m.startsWith(prefix)).pop();
        return last && value(last[1]) === shown;
    }, { what: `the data set of VOLUME ${shown}` });
    await drained();
    const log = await ctx.editor.exec('$native.midi.send = window.__drag.send; return window.__drag.log');
    await dump.waitFor(from + log.length);
    const sent = log.filter(([, m]) => m.startsWith(prefix));
    const wire = dump.messages.slice(from).filter((m) => m.startsWith(prefix));
    assert.ok(shown >= 60, `the knob moved to ${shown}`);
    const took = sent[sent.length - 1][0] - sent[0][0];
    assert.ok(sent.length >= 2 && sent.length <= Math.floor(took / 40) + 1, `${sent.length} data sets in ${took.toFixed(0)} ms`);
    for (let i = 1; i < sent.length; i++) {
        assert.ok(sent[i][0] - sent[i - 1][0] >= 40, `gap ${(sent[i][0] - sent[i - 1][0]).toFixed(1)} ms`);
    }
    assert.deepEqual(wire, sent.map(([, m]) => m), 'the wire carries what the page sent');
    assert.equal(value(wire[wire.length - 1]), shown, 'the last value sent is the one shown');
    assert.equal(await ctx.amp.read(TEMP_AMP + 2, 1), shown.toString(16).toUpperCase().padStart(2, '0'));
    // The dump stays an output of the editor until the server ends with the file's last test.
});

test('a change made on the amplifier moves the control on screen', async () => {
    await ctx.editor.exec('EditorPages.selectBlock("amp")');
    await ctx.amp.command('set 30003003 0A');
    await waitFor(async () => (await knobValue('patch-amp-bass')) === 10, { what: 'the BASS knob at 10' });
    await ctx.amp.command('set 30011001 01020304');
    await waitFor(() => ctx.editor.exec('return Parameter.value("PATCH%DELAY%1", "INTEGER4x4", 0) === 0x1234'),
        { what: 'the delay time' });
    assert.equal(await ctx.editor.exec('return $("[data-item=patch-delay-gtr-delay-time] .ctl-value").text()'), '4660 ms');
});

test('every control of every page reaches the amplifier', async () => {
    // Each control moves to another value of its range; the amplifier's memory then equals the
    // page's image for every block a control shows.
    const blocks = await ctx.editor.exec(`
        var bids = {};
        Items.all().forEach(function (c, i) {
            var item = c.item;
            if (ParameterCodec.isText(item.size)) {
                c.change(('E2E ' + i + '                ').substr(0, c.bytes));
            } else {
                var v = c.value();
                c.change(v < item.max ? v + item.step : item.min);
            }
            bids[c.bid] = true;
        });
        return Object.keys(bids).map(function (bid) {
            var b = Parameter.getblock(bid);
            return { bid: bid, address: b.address, data: b.data.join('') };
        });`);
    assert.ok(blocks.length >= 24);
    await sentAll(ctx, { timeout: 60000 });
    for (const block of blocks) {
        // Linear address back to 7-bit notation.
        const a = block.address;
        const seven = (((a >> 21) & 0x7F) << 24 | ((a >> 14) & 0x7F) << 16 | ((a >> 7) & 0x7F) << 8 | (a & 0x7F)) >>> 0;
        assert.equal(await ctx.amp.read(seven, block.data.length / 2), block.data, block.bid);
    }
});

test('a patch with unsaved edits is marked, and leaving it asks first', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await settled();
    await knob('patch-amp-gain').sendKeys(Key.ARROW_DOWN);
    await drained();
    assert.equal(await ctx.editor.exec('return !$("#patch-edited").prop("hidden")'), true, 'the EDITED mark');
    const current = await ctx.editor.exec('return deviceNotification.currentPatch()');
    const other = current === 6 ? 7 : 6;
    await ctx.editor.driver.findElement(By.css(`#patch-list li[data-patch="${other}"]`)).click();
    await press(ctx.editor, 'unsavedEdits', 'CANCEL');
    // A select the CANCEL let through would be on the line: it has reached the amplifier then.
    await drained();
    assert.equal(await ctx.editor.exec('return deviceNotification.currentPatch()'), current, 'CANCEL stays');
    assert.equal(await ctx.editor.exec('return Pages.edited()'), true);
    await ctx.editor.driver.findElement(By.css(`#patch-list li[data-patch="${other}"]`)).click();
    await press(ctx.editor, 'unsavedEdits', 'DISCARD');
    await waitFor(async () => (await ctx.editor.exec('return deviceNotification.currentPatch()')) === other, { what: 'the other patch' });
    await waitFor(async () => (await ctx.editor.exec('return $("#patch-edited").prop("hidden")')), { what: 'the mark to go' });
    await waitFor(() => ctx.editor.exec('return !$("#patch-write").prop("disabled")'), { what: 'the re-read' });
});

test('WRITE takes the name typed into PATCH NAME', async () => {
    await waitFor(() => ctx.editor.exec('return !$("#patch-write").prop("disabled")'), { what: 'the write button' });
    for (const [name, leave] of [['Crunch Lead 2024', Key.TAB], ['Café Déjà Vu', Key.ENTER]]) {
        const field = ctx.editor.driver.findElement(By.css('[data-item="patch-name-edit"] input'));
        await field.clear();
        await field.sendKeys(name);
        const plain = name.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
        // The user sees the stored form (accents folded) and the count before anything is written.
        assert.equal(await field.getAttribute('value'), plain);
        assert.equal(await ctx.editor.exec('return $("[data-item=patch-name-edit] .char-count").text()'), `${plain.length}/16`);
        await field.sendKeys(leave);
        await drained();
        await ctx.editor.driver.findElement(By.id('patch-write')).click();
        await waitFor(() => ctx.editor.exec('return $("#dialog-writePatch").dialog("isOpen")'), { what: 'the write dialog' });
        assert.equal(await ctx.editor.exec('return $("#write-patch-name").val()'), plain);
        assert.match(await ctx.editor.exec('return $("#write-patch-number option").eq(4).text()'), /^05 /);
        await ctx.editor.exec('$("#write-patch-number").val("8")');
        await ctx.editor.exec(`$('.dialog-writePatch .ui-dialog-buttonpane button')
            .filter(function () { return $(this).text() === 'WRITE'; }).trigger('click');`);
        await waitFor(async () => (await ctx.amp.read(userPatch(9), 16)) === ascii(plain), { what: `${plain} in patch 09` });
        // The write goes on after the name has landed (it selects patch 09, reads it back and
        // reads the names) and says so until it ends.
        await waitForWriteEnd();
        assert.equal(await ctx.editor.exec('return deviceNotification.currentPatch()'), 8);
    }
});

// Waits for what the user sees of a WRITE's end: the WRITING mark goes and WRITE is enabled.
async function waitForWriteEnd() {
    await waitFor(() => ctx.editor.exec('return $("#patch-writing").prop("hidden") && !$("#patch-write").prop("disabled")'),
        { timeout: 20000, what: 'the write to end' });
}

test('selecting a patch reads the new temporary patch and shows its name', async () => {
    await ctx.amp.command(`set ${userPatch(4).toString(16)} ${ascii('CRUNCH RHYTHM')}`);
    await ctx.amp.command(`set ${(userPatch(4) + 0x3001).toString(16)} 4B`);
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    // Straight after the write, whose reads rename rows: the list keeps its rows and their text
    // nodes, so a click is not lost to a rename between its press and release.
    const row = await ctx.editor.driver.findElement(By.css('#patch-list li[data-patch="3"]'));
    await row.click();
    // The write before left nothing unsaved: no question comes.
    try {
        await waitFor(async () => (await ctx.editor.exec('return $("[data-item=patch-name-edit] input").val()')) === 'CRUNCH RHYTHM',
            { what: 'the new patch name' });
    } catch (error) {
        error.message += ': ' + JSON.stringify(await ctx.editor.exec(`return { patch: deviceNotification.currentPatch(),
            edited: Pages.edited(), writing: deviceCommand.writing(),
            dialogs: $(".ui-dialog:visible").map(function () { return $(this).attr("data-dialog"); }).get() }`));
        throw error;
    }
    assert.equal(await ctx.editor.exec('return $(".ui-dialog[data-dialog=unsavedEdits]:visible").length'), 0);
    await waitFor(async () => (await knobValue('patch-amp-gain')) === 0x4B, { what: 'the patch gain' });
    assert.equal(await ctx.editor.exec('return $("#patch-number").text()'), '04');
    assert.match(await row.getText(), /CRUNCH RHYTHM/, 'the same row, renamed');
});

test('a patch clicked while a WRITE runs is selected once the write has ended', async () => {
    await ctx.amp.command(`set ${userPatch(6).toString(16)} ${ascii('AFTER WRITE')}`);
    await waitFor(() => ctx.editor.exec('return !$("#patch-write").prop("disabled")'), { what: 'the write button' });
    // The write's own select of patch 10 is held back on its way out until the click is made,
    // so the click surely comes before it.
    await ctx.editor.exec(`
        var send = $native.midi.send;
        window.__gate = { send: send, held: [] };
        $native.midi.send = function (t) {
            if (window.__gate.held !== null && t.substr(16, 10) === '127F000100' && t.substr(28, 2) === '09') {
                window.__gate.held.push(t);
                return true;
            }
            return send(t);
        };`);
    try {
        await ctx.editor.driver.findElement(By.id('patch-write')).click();
        await waitFor(() => ctx.editor.exec('return $("#dialog-writePatch").dialog("isOpen")'), { what: 'the write dialog' });
        await ctx.editor.exec('$("#write-patch-number").val("9"); $("#write-patch-name").val("HELD CLICK")');
        await ctx.editor.exec(`$('.dialog-writePatch .ui-dialog-buttonpane button')
            .filter(function () { return $(this).text() === 'WRITE'; }).trigger('click');`);
        await waitFor(() => ctx.editor.exec('return window.__gate.held.length === 1'), { what: "the write's select" });
        assert.equal(await ctx.editor.exec('return !$("#patch-writing").prop("hidden") && $("#patch-write").prop("disabled")'), true,
            'WRITING shows and WRITE waits');
        await ctx.editor.driver.findElement(By.css('#patch-list li[data-patch="5"]')).click();
        assert.equal(await ctx.editor.exec('return $("#patch-list li[data-patch=5]").hasClass("held")'), true, 'the click is marked');
        // A select the click let through would be on the line: it has reached the amplifier then.
        await sentAll(ctx, { held: 1 });
        assert.equal(await ctx.editor.exec('return deviceNotification.currentPatch()'), 3, 'nothing selected before the write ends');
    } finally {
        await ctx.editor.exec(`var g = window.__gate; $native.midi.send = g.send; var held = g.held; g.held = null;
            held.forEach(function (t) { g.send(t); });`);
    }
    await waitForWriteEnd();
    assert.equal(await ctx.amp.read(userPatch(10), 16), ascii('HELD CLICK'));
    await waitFor(async () => (await ctx.editor.exec('return $("[data-item=patch-name-edit] input").val()')) === 'AFTER WRITE',
        { what: 'the clicked patch read' });
    await settled();
    assert.equal(await ctx.editor.exec('return deviceNotification.currentPatch()'), 5);
    assert.equal((await ctx.amp.state()).patch, 5);
    assert.equal(await ctx.editor.exec('return $("#patch-number").text()'), '06');
    assert.equal(await ctx.editor.exec('return $("#patch-list li.held").length'), 0);
});

test('write stores the temporary patch under a name; clear initialises it', async () => {
    await waitFor(() => ctx.editor.exec('return !$("#patch-write").prop("disabled")'), { what: 'the write button' });
    await ctx.editor.exec('EditorPages.selectBlock("amp")');
    await knob('patch-amp-gain').sendKeys(Key.END);
    await drained();
    await ctx.editor.driver.findElement(By.id('patch-write')).click();
    await waitFor(() => ctx.editor.exec('return $("#dialog-writePatch").dialog("isOpen")'), { what: 'the write dialog' });
    await ctx.editor.exec('$("#write-patch-number").val("4")');
    const name = ctx.editor.driver.findElement(By.id('write-patch-name'));
    await name.clear();
    await name.sendKeys('MY TONE');
    await ctx.editor.exec(`$('.dialog-writePatch .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'WRITE'; }).trigger('click');`);
    await waitFor(async () => (await ctx.amp.read(userPatch(5), 16)) === ascii('MY TONE'), { what: 'the name in patch 05' });
    assert.equal(await ctx.amp.read(userPatch(5) + 0x3001, 1), '64', 'the gain went with the patch');
    await waitFor(async () => /MY TONE/.test(await ctx.editor.exec('return $("#patch-list li[data-patch=4]").text()')),
        { what: 'the name in the patch list' });

    await waitFor(() => ctx.editor.exec('return !$("#patch-clear").prop("disabled")'), { what: 'the clear button' });
    await ctx.editor.driver.findElement(By.id('patch-clear')).click();
    await press(ctx.editor, 'clearPatch', 'CLEAR');
    await waitFor(async () => (await ctx.editor.exec('return $("[data-item=patch-name-edit] input").val()')) === 'INIT MEMORY',
        { what: 'the initialised name' });
    await waitFor(async () => (await knobValue('patch-amp-gain')) === 50, { what: 'the initial gain' });
    assert.equal(await ctx.amp.read(TEMP_AMP + 1, 1), '32');
});

test('the tuner page shows the note the amplifier reports', async () => {
    await ctx.amp.command('note 57 5600 0');
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="tuner"]')).click();
    await waitFor(async () => (await ctx.editor.exec('return $("#tuner-note").text()')) === 'A', { what: 'the note A' });
    assert.equal(await ctx.editor.exec('return $("#tuner-cents").text()'), '+6');
    // A tenth of a cent flat is in tune to the cent: "0", not "-0".
    await ctx.amp.command('note 57 4990 0');
    await waitFor(async () => (await ctx.editor.exec('return $("#tuner-cents").text()')) !== '+6', { what: 'the new pitch' });
    assert.equal(await ctx.editor.exec('return $("#tuner-cents").text()'), '0');
    assert.equal(await ctx.editor.exec('return $("#tuner-light").hasClass("in-tune")'), false);
    await ctx.amp.command('note 64 5000 1');
    await waitFor(async () => (await ctx.editor.exec('return $("#tuner-note").text()')) === 'E', { what: 'the note E' });
    await waitFor(() => ctx.editor.exec('return $("#tuner-light").hasClass("in-tune")'), { what: 'the in-tune light' });
    assert.equal((await ctx.amp.state()).running, 1);
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="editor"]')).click();
    await waitFor(async () => (await ctx.amp.state()).running === 0, { what: 'the tuner to end' });
});

test('block switches, the EQ position and the battery say their state in words', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("eq")');
    // EQ off at POST AMP, then on at PRE AMP, set on the amplifier.
    await ctx.amp.command('set 30001007 00');
    await ctx.amp.command('set 30015000 01');
    const sw = '[data-item="chain-eq-sw"] .switch-text';
    await waitFor(async () => (await ctx.editor.exec(`return $('${sw}').text()`)) === 'OFF', { what: 'OFF' });
    assert.equal(await ctx.editor.exec('return $("[data-item=chain-eq-type]").text()'), 'POST AMP');
    // Selected but off: marked like any off block, by a dashed border, not by dimming its texts.
    const look = await ctx.editor.exec('var s = getComputedStyle($(".chain-block[data-panel=eq]")[0]); return [s.borderTopStyle, s.opacity]');
    assert.deepEqual(look, ['dashed', '1'], 'an off block is marked, and not dimmed, when selected');
    await ctx.amp.command('set 30001007 01');
    await ctx.amp.command('set 30015000 00');
    await waitFor(async () => (await ctx.editor.exec(`return $('${sw}').text()`)) === 'ON', { what: 'ON' });
    await waitFor(async () => (await ctx.editor.exec('return $("[data-item=chain-eq-type]").text()')) === 'PRE AMP',
        { what: 'PRE AMP' });

    await ctx.amp.command('battery 4');
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="battery"]')).click();
    await waitFor(async () => /^80 %/.test(await ctx.editor.exec('return $("#battery-text").text()')), { what: '80 %' });
    assert.equal(await ctx.editor.exec('return $("#battery-text").hasClass("low")'), false);
    await ctx.amp.command('battery 1');
    await waitFor(() => ctx.editor.exec('return $("#battery-text").hasClass("low")'), { what: 'the low battery mark' });
    assert.match(await ctx.editor.exec('return $("#battery-text").text()'), /^20 %.*LOW/);
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="editor"]')).click();
});

test('the DEVICE page names the ports, the amplifier and the link, and rescans', async () => {
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="device"]')).click();
    const text = (id) => ctx.editor.exec(`return $('#${id}').text()`);
    await waitFor(async () => /link watched/.test(await text('device-link')), { what: 'the link state' });
    assert.match(await text('device-link'), /^Connected/);
    assert.match(await text('device-input'), /TK-30|tk30/i);
    assert.match(await text('device-output'), /TK-30|tk30/i);
    assert.equal(await text('device-id'), '17  (10H)');
    assert.equal(await text('device-version'), '0.1.0.0');
    assert.match(await text('device-level'), /^\d+$/);
    assert.match(await text('device-ports'), /^[1-9]\d* inputs?, [1-9]\d* outputs? found$/);
    await ctx.editor.driver.findElement(By.id('device-rescan')).click();
    assert.ok(await ctx.editor.exec('return $("#device-select option").length > 0'));
    assert.equal(await ctx.editor.exec('return midiConnectionController.isConnected()'), true, 'a rescan keeps the link');
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="editor"]')).click();
});

test('every message of the edits above was well formed, paced, and taken in by the amplifier', async (t) => {
    await drained();
    const { received, dropped, refused } = await ctx.amp.state();
    const wire = checkWire(ctx.dump, { late: ctx.jack.xruns(ctx.logFrom) });
    assert.ok(wire.count > 500, `${wire.count} messages seen`);
    assert.deepEqual(wire.malformed, []);
    assert.deepEqual(wire.early, [], `${wire.excused.length} gap(s) excused by late cycles`);
    assert.equal(dropped, 0, 'nothing arrived faster than the amplifier takes it');
    assert.equal(refused, 0, 'every request inside one block');
    t.diagnostic(`${wire.count} of ${received} messages on the wire; closest to the pacing ` +
        `${wire.margin.toFixed(1)} ms; ${ctx.jack.xruns(ctx.logFrom).length} late cycle(s)`);
});

test('values can be typed into a focused knob and the rhythm TEMPO', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await settled();
    // Keys go to whatever has the focus, as a user's typing does.
    const type = (...keys) => ctx.editor.driver.actions().sendKeys(...keys).perform();
    await knob('patch-amp-gain').click();
    await type('73', Key.ENTER);
    await drained();
    assert.equal(await ctx.amp.read(TEMP_AMP + 1, 1), '49', 'GAIN 73 stored');
    assert.equal(await knobValue('patch-amp-gain'), 73);
    assert.equal(await ctx.editor.exec('return document.activeElement === $("[data-item=patch-amp-gain] .knob")[0]'), true);

    // Out of range: held at the end, and the field says so before it closes. It shows that
    // for 700 ms, less than a round trip to the page can take on a busy machine, so the page
    // notes what the field held when it went.
    await ctx.editor.exec(`window.__heldField = null;
        new MutationObserver(function (records) {
            records.forEach(function (r) {
                r.removedNodes.forEach(function (n) {
                    if (n.classList && n.classList.contains('ctl-entry'))
                        window.__heldField = { value: n.value, held: n.classList.contains('held') };
                });
            });
        }).observe($('[data-item=patch-amp-gain]')[0], { childList: true, subtree: true });`);
    await type('150', Key.ENTER);
    await waitFor(async () => (await ctx.editor.exec('return $("[data-item=patch-amp-gain] .ctl-entry").length')) === 0,
        { what: 'the field to close' });
    assert.deepEqual(await ctx.editor.exec('return window.__heldField'), { value: '100', held: true });
    await drained();
    assert.equal(await ctx.amp.read(TEMP_AMP + 1, 1), '64');

    // Escape leaves the value as it was; a double click on the value opens the field.
    const before = (await ctx.amp.state()).received;
    await type('12', Key.ESCAPE);
    await ctx.editor.exec(`$('[data-item="patch-amp-volume"] .ctl-value')[0]
        .dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`);
    assert.equal(await ctx.editor.exec('return document.activeElement === $("[data-item=patch-amp-volume] .ctl-entry")[0]'), true);
    await type('5', Key.ENTER);
    await drained();
    assert.equal(await ctx.amp.read(TEMP_AMP + 2, 1), '05', 'VOLUME 5 stored');
    assert.equal((await ctx.amp.state()).received - before, 1, 'only the typed VOLUME was sent');
    assert.equal(await knobValue('patch-amp-gain'), 100);

    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="rhythm"]')).click();
    const tempo = await ctx.editor.driver.findElement(By.css('[data-item="system-sys-global-rhythm-tempo"] .spin'));
    await tempo.click();
    await type('200', Key.ENTER);
    await drained();
    assert.equal(await ctx.editor.exec('return $("[data-item=system-sys-global-rhythm-tempo] .ctl-value").text()'), '200 BPM');
    await ctx.editor.driver.findElement(By.css('.menu-item[data-page="editor"]')).click();
});
