'use strict';
// The MIDI monitor and the keyboard against tk30-virtual-amp on a JACK server with the dummy
// driver: a knob turn shows as a decoded DT1 with the parameter's name, the main actions work
// from the keyboard alone, F1 lists the keys, and COPY's text is on the desktop clipboard (xclip).
//
// With ORVANT_SCREENSHOT_DIR set, the monitor and the help are saved there as PNG files.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { By, Key } = require('selenium-webdriver');
const { waitFor } = require('./lib/program');
const { connectedEditor, closeSession, quietLine } = require('./lib/session');

const TEMP_AMP = 0x30003000;
let ctx = null;

test.before(async () => {
    ctx = await connectedEditor({ jack: { realtime: true } });
});

test.after(async () => {
    await closeSession(ctx);
});

// Keys pressed on whatever has the focus, as a user would.
async function press(...keys) {
    const actions = ctx.editor.driver.actions();
    const mods = keys.slice(0, -1);
    mods.forEach((m) => actions.keyDown(m));
    actions.sendKeys(keys[keys.length - 1]);
    mods.reverse().forEach((m) => actions.keyUp(m));
    await actions.perform();
}

async function screenshot(name) {
    const dir = process.env.ORVANT_SCREENSHOT_DIR;
    if (dir) {
        // The rows drawn last reach the screen with the next frames.
        await ctx.editor.painted();
        fs.writeFileSync(path.join(dir, name), Buffer.from(await ctx.editor.driver.takeScreenshot(), 'base64'));
    }
}

const quiet = () => quietLine(ctx.amp);

test('a knob turn shows in the monitor as a DT1 with the parameter and its value', async () => {
    await ctx.editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp")');
    await quiet();
    const knob = await ctx.editor.driver.findElement(By.css('[data-item="patch-amp-gain"] .knob'));
    await knob.sendKeys(Key.ARROW_UP);
    const gain = Number(await knob.getAttribute('aria-valuenow'));
    const stored = gain.toString(16).toUpperCase().padStart(2, '0');
    await waitFor(async () => (await ctx.amp.read(TEMP_AMP + 1, 1)) === stored, { what: 'the gain in the amplifier' });
    // Ctrl+M with the focus still on the knob: the knob leaves Ctrl keys to the page.
    await press(Key.CONTROL, 'm');
    await waitFor(() => ctx.editor.exec('return Pages.current() === "monitor"'), { what: 'the monitor page' });
    // The newest row in view is the knob's data set (the view follows the traffic).
    const row = await waitFor(async () => {
        const rows = await ctx.editor.exec('return MonitorPage.visibleRows()');
        const r = rows[rows.length - 1];
        return r && r[5] === 'GAIN = ' + gain ? r : null;
    }, { what: 'the GAIN row' });
    const [time, dir, command, address, block, detail, bytes] = row;
    assert.match(time, /^\d\d:\d\d:\d\d\.\d{3}$/);
    assert.deepEqual([dir, command, address, block, detail], ['OUT', 'DT1', '30 00 30 01', 'temporary patch AMP', 'GAIN = ' + gain]);
    assert.match(bytes, new RegExp('^F0 7D 10 00 00 00 02 1E 12 30 00 30 01 ' + stored + ' [0-9A-F]{2} F7$'));
    // COPY hands the desktop clipboard one line per message shown.
    await ctx.editor.exec('$("#monitor-copy").trigger("click")');
    assert.match(await ctx.editor.exec('return Notice.last()'), /^Copied \d+ messages as text$/);
    assert.match(await ctx.editor.exec('return MonitorPage.copied()'), new RegExp('OUT\\s+DT1\\s+30 00 30 01\\s+temporary patch AMP\\s+GAIN = ' + gain + '\\s+F0 7D'));
    // Scrolled to the top, the first messages are drawn: the identity exchange of the connect.
    await ctx.editor.exec('document.getElementById("monitor-scroll").scrollTop = 0');
    await waitFor(async () => {
        const rows = await ctx.editor.exec('return MonitorPage.visibleRows()');
        return rows.some((r) => r[1] === 'OUT' && r[2] === 'IDENTITY REQUEST') && rows.some((r) => r[1] === 'IN' && r[2] === 'IDENTITY REPLY');
    }, { what: 'the identity rows at the top' });
    await ctx.editor.exec('var b = document.getElementById("monitor-scroll"); b.scrollTop = b.scrollHeight');
    await waitFor(async () => {
        const rows = await ctx.editor.exec('return MonitorPage.visibleRows()');
        return rows.length && rows[rows.length - 1][5] === 'GAIN = ' + gain;
    }, { what: 'the GAIN row again at the end' });
    await screenshot('monitor.png');

    // Only OUT: no row from the amplifier is left; PAUSE holds the table while messages go on.
    const all = await ctx.editor.exec('return MonitorPage.count()');
    await ctx.editor.exec('$(".monitor-toggle").filter(function () { return $(this).text() === "IN"; }).trigger("click")');
    const outOnly = await ctx.editor.exec('return MonitorPage.count()');
    assert.ok(outOnly > 0 && outOnly < all, `${outOnly} of ${all} rows are OUT`);
    await ctx.editor.exec('document.getElementById("monitor-scroll").scrollTop = 0');
    // Drawn at the top: the first row is the editor's first message, its identity request.
    const top = await waitFor(async () => {
        const rows = await ctx.editor.exec('return MonitorPage.visibleRows()');
        return rows.length && rows[0][2] === 'IDENTITY REQUEST' && rows;
    }, { what: 'the first rows' });
    assert.deepEqual(top.filter((r) => r[1] !== 'OUT'), []);
    await ctx.editor.exec('var b = document.getElementById("monitor-scroll"); b.scrollTop = b.scrollHeight');
    await ctx.editor.exec('$("#monitor-pause").trigger("click")');
    const lastDetail = async () => { const rows = await ctx.editor.exec('return MonitorPage.visibleRows()'); return rows[rows.length - 1][5]; };
    await waitFor(async () => (await lastDetail()) === 'GAIN = ' + gain, { what: 'the view at its end' });
    await ctx.editor.exec('Items.all().filter(function (c) { return c.item.id === "patch-amp-bass"; })[0].change(33)');
    await waitFor(async () => (await ctx.amp.read(TEMP_AMP + 3, 1)) === '21', { what: 'BASS 33' });
    // Twenty turns of the page's own 50 ms timers after that: the monitor's drawing timer, on
    // the same loop, would have drawn the row of a quiet line by then (within 250 ms).
    await ctx.editor.driver.executeAsyncScript(`var done = arguments[arguments.length - 1], left = 20;
        (function next() { if (left-- <= 0) { done(); } else { setTimeout(next, 50); } })();`);
    assert.equal(await lastDetail(), 'GAIN = ' + gain, 'paused');
    await ctx.editor.exec('$("#monitor-pause").trigger("click")');
    await waitFor(async () => (await lastDetail()) === 'BASS = 33', { what: 'the row after RESUME' });
    await ctx.editor.exec('$(".monitor-toggle").filter(function () { return $(this).text() === "IN"; }).trigger("click")');

    // What the desktop clipboard holds after COPY, read by xclip: the rows shown, one line each
    // (time, direction, command, address, block, value, bytes), the IN filter kept.
    const clipboard = async () => {
        const r = await ctx.env.display.x('xclip', ['-selection', 'clipboard', '-o', '-t', 'UTF8_STRING']);
        assert.equal(r.status, 0, 'xclip: ' + r.stderr);
        return r.stdout;
    };
    await (await ctx.editor.driver.findElement(By.id('monitor-copy'))).click();
    let text = await clipboard();
    // Messages may still arrive after the click: the table can only have grown.
    const shownRows = await ctx.editor.exec('return MonitorPage.count()');
    assert.equal(text, await ctx.editor.exec('return MonitorPage.copied()') + '\n', 'what COPY said it copied');
    let lines = text.slice(0, -1).split('\n');
    assert.ok(lines.length > 10 && lines.length <= shownRows, `${lines.length} lines, ${shownRows} rows shown`);
    const line = /^(\d\d:\d\d:\d\d\.\d{3})\s+(IN|OUT)\s+(.+?)\s+((?:[0-9A-F]{2} )*(?:F0|F7|[0-9A-F]{2}))$/;
    lines.forEach((l) => assert.match(l, line));
    const bass = lines.filter((l) => /BASS = 33/.test(l));
    assert.equal(bass.length, 1, 'the BASS turn once');
    assert.match(bass[0], /^\d\d:\d\d:\d\d\.\d{3}\s+OUT\s+DT1\s+30 00 30 03\s+temporary patch AMP\s+BASS = 33\s+F0 7D 10 00 00 00 02 1E 12 30 00 30 03 21 [0-9A-F]{2} F7$/);
    const sum = bass[0].split(/\s+/).slice(-7, -1).map((h) => parseInt(h, 16)).reduce((a, b) => a + b, 0);
    assert.equal(sum % 128, 0, 'the copied bytes keep their checksum');
    // Filtered to IN, the clipboard gets only what the amplifier sent.
    await ctx.editor.exec('$(".monitor-toggle").filter(function () { return $(this).text() === "OUT"; }).trigger("click")');
    await (await ctx.editor.driver.findElement(By.id('monitor-copy'))).click();
    text = await clipboard();
    lines = text.slice(0, -1).split('\n');
    assert.ok(lines.length > 0 && lines.length <= await ctx.editor.exec('return MonitorPage.count()'));
    assert.ok(lines.length < shownRows, `${lines.length} IN of ${shownRows}`);
    assert.deepEqual(lines.filter((l) => line.exec(l)[2] !== 'IN'), []);
    await ctx.editor.exec('$(".monitor-toggle").filter(function () { return $(this).text() === "OUT"; }).trigger("click")');

    await press(Key.CONTROL, 'm');
    await waitFor(() => ctx.editor.exec('return Pages.current() === "editor"'), { what: 'back to the editor' });
});

test('F1 lists the keys; "?" is typed, not taken, in a text field', async () => {
    await ctx.editor.exec('Pages.show("editor"); document.activeElement.blur()');
    await press(Key.F1);
    await waitFor(() => ctx.editor.exec('return HelpOverlay.isOpen()'), { what: 'the help' });
    const listed = await ctx.editor.exec('return $("#help-overlay tr").map(function () { return $(this).text(); }).get()');
    for (const [keys, what] of [['Ctrl+M', /MIDI monitor/], ['Alt+2', /TUNER/], ['Ctrl+ArrowDown', /Next patch/], ['Ctrl+S', /WRITE/], ['F1', /keys/]]) {
        assert.ok(listed.some((row) => row.includes(keys) && what.test(row)), `${keys} is listed`);
    }
    await screenshot('keyboard-help.png');
    await press(Key.ESCAPE);
    await waitFor(() => ctx.editor.exec('return !HelpOverlay.isOpen()'), { what: 'the help to close' });

    const field = await ctx.editor.driver.findElement(By.css('[data-item="patch-name-edit"] input'));
    const name = await field.getAttribute('value');
    await field.sendKeys(Key.END, '?');
    assert.equal(await ctx.editor.exec('return HelpOverlay.isOpen()'), false);
    assert.equal(await field.getAttribute('value'), (name + '?').slice(0, 16));
    await field.sendKeys(Key.BACK_SPACE, Key.ESCAPE);
    await ctx.editor.exec('document.activeElement.blur()');
    await press(Key.SHIFT, '?');
    await waitFor(() => ctx.editor.exec('return HelpOverlay.isOpen()'), { what: 'the help from "?"' });
    await press(Key.F1);
    await waitFor(() => ctx.editor.exec('return !HelpOverlay.isOpen()'), { what: 'the help closed by F1' });
});

test('pages and patches change from the keyboard alone', async () => {
    await ctx.editor.exec('Pages.show("editor"); document.activeElement.blur()');
    await press(Key.ALT, '2');
    await waitFor(() => ctx.editor.exec('return Pages.current() === "tuner"'), { what: 'the TUNER page' });
    await press(Key.ALT, '1');
    await waitFor(() => ctx.editor.exec('return Pages.current() === "editor"'), { what: 'the EDITOR page' });
    await quiet();
    const before = await ctx.editor.exec('return deviceNotification.currentPatch()');
    await press(Key.CONTROL, Key.ARROW_DOWN);
    // Edits above make the editor ask first; DISCARD from the keyboard too.
    const asked = await waitFor(() => ctx.editor.exec(
        'return $(".ui-dialog[data-dialog=unsavedEdits]:visible").length ? "asked" : deviceNotification.currentPatch() !== arguments[0] ? "moved" : null', before),
    { what: 'the next patch or the question' });
    if (asked === 'asked') {
        await ctx.editor.exec('$(".ui-dialog[data-dialog=unsavedEdits] button").filter(function () { return $(this).text() === "DISCARD"; }).focus()');
        await press(Key.ENTER);
    }
    const next = (before + 1) % 28;
    await waitFor(async () => (await ctx.amp.state()).patch === next && (await ctx.editor.exec('return deviceNotification.currentPatch()')) === next,
        { timeout: 15000, what: 'patch ' + (next + 1) });
    await press(Key.CONTROL, Key.ARROW_UP);
    await waitFor(async () => (await ctx.amp.state()).patch === before, { timeout: 15000, what: 'the patch before' });
});
