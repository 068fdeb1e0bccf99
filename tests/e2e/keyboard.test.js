'use strict';
// The editor by keyboard alone, through WebDriver key actions on one editor connected to
// tk30-virtual-amp: every dialog and the keyboard help open with the focus on their safe answer,
// keep Tab and Shift+Tab inside and close with Escape as that answer; a value edited and
// written, a .syx imported into the librarian and a liveset moved, with no mouse at all.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Key } = require('selenium-webdriver');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');

const MODEL = '000000021E';
const userPatch = (n) => 0x30000000 + ((0x10 * n) % 0x80) * 0x10000 + Math.floor((0x10 * n) / 0x80) * 0x1000000;

function ascii(text) {
    return Buffer.from(text.padEnd(16, ' ')).toString('hex').toUpperCase();
}

function dt1(address8, data) {
    let s = 0;
    for (let i = 0; i < (address8 + data).length; i += 2)
        s += parseInt((address8 + data).substr(i, 2), 16);
    const sum = ((128 - (s % 128)) & 0x7f).toString(16).toUpperCase().padStart(2, '0');
    return 'F07D10' + MODEL + '12' + address8 + data + sum + 'F7';
}

const ctx = {};

test.before(async () => {
    ctx.env = await TestEnvironment.create();
    ctx.jack = await JackServer.start();
    ctx.amp = await VirtualAmp.start({ env: ctx.jack.env(), args: ['--name', `TK-30-kbd-${process.pid}`] });
    ctx.syx = path.join(ctx.env.home.tmp, 'Keys Lead.syx');
    fs.writeFileSync(ctx.syx, Buffer.from(dt1('30500000', ascii('KEYS LEAD')), 'hex'));
    ctx.answers = path.join(ctx.env.home.tmp, 'dialog-answers.txt');
    fs.writeFileSync(ctx.answers, ctx.syx + '\n');
    ctx.editor = await ctx.env.launch({ env: { ...ctx.jack.env(), ORVANT_DIALOG_ANSWERS: ctx.answers } });
    const editor = ctx.editor;
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'),
        { timeout: 20000, what: 'the device choice' });
    // The start's own dialog, answered by keyboard: the device list has the focus, Tab goes to
    // the buttons; OK is the last.
    await keys(Key.TAB, Key.TAB);
    assert.equal(await focused(), 'BUTTON:OK');
    await keys(Key.ENTER);
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !$("#patch-write").prop("disabled") && ' +
        '!LoadingScreen.isVisible()'), { timeout: 30000, what: 'the connection' });
});

test.after(async () => {
    if (ctx.editor)
        await ctx.editor.close();
    if (ctx.amp)
        await ctx.amp.stop();
    if (ctx.env)
        await ctx.env.close();
    if (ctx.jack)
        await ctx.jack.stop();
});

async function keys(...sequence) {
    await ctx.editor.driver.actions().sendKeys(...sequence).perform();
}

async function chord(modifiers, key) {
    let actions = ctx.editor.driver.actions();
    modifiers.forEach((m) => { actions = actions.keyDown(m); });
    actions = actions.sendKeys(key);
    [...modifiers].reverse().forEach((m) => { actions = actions.keyUp(m); });
    await actions.perform();
}

// What has the focus: tag and text of a button, else tag and id or class.
function focused() {
    return ctx.editor.exec(`var e = document.activeElement;
        if (!e || e === document.body) { return 'BODY'; }
        if (e.tagName === 'BUTTON') { return 'BUTTON:' + e.textContent.trim(); }
        return e.tagName + (e.id ? '#' + e.id : '') + (e.getAttribute('role') ? '[' + e.getAttribute('role') + ']' : '');`);
}

// Tab until `check` (a script answering true for document.activeElement) holds; at most `limit`.
async function tabTo(check, what, limit = 80) {
    for (let i = 0; i < limit; i++) {
        if (await ctx.editor.exec(`var e = document.activeElement; return !!(${check});`))
            return;
        await keys(Key.TAB);
    }
    assert.fail(`${what} not reached in ${limit} Tab presses; the focus is on ${await focused()}`);
}

const inTop = `(function () {
    var open = $('.ui-dialog:visible, #help-overlay:visible').last()[0];
    return !!open && open.contains(document.activeElement);
})()`;

// Each dialog: how it opens, what has the focus then, and what Escape answers.
const DIALOGS = [
    { name: 'CLEAR', open: 'Dialogs.open("clearPatch", rec(["CANCEL", "CLEAR"]))', focus: 'BUTTON:CANCEL', answer: 'CANCEL' },
    { name: 'unsaved edits', open: 'Dialogs.open("unsavedEdits", rec(["CANCEL", "DISCARD", "WRITE"]))', focus: 'BUTTON:CANCEL', answer: 'CANCEL' },
    { name: 'device choice', open: 'Dialogs.open("chooseDevice", rec(["CANCEL", "OK"]))', focus: 'SELECT', answer: 'CANCEL' },
    { name: 'DISCONNECTED', open: 'Dialogs.open("disconnected", rec(["CANCEL", "OK"]))', focus: 'SELECT', answer: 'CANCEL' },
    { name: 'device not found', open: 'Dialogs.open("deviceNotFound", rec(["OFFLINE MODE", "REFRESH"]))', focus: 'BUTTON:OFFLINE MODE', answer: 'OFFLINE MODE' },
    { name: 'quit while busy', open: 'Dialogs.open("quitBusy", rec(["CANCEL", "STOP AND QUIT", "QUIT WHEN DONE"]))', focus: 'BUTTON:CANCEL', answer: 'CANCEL' },
    { name: 'file error', open: 'Dialogs.open("file", rec(["OK"]), "x could not be read.")', focus: 'BUTTON:OK', answer: 'OK' },
    { name: 'librarian Delete', open: 'LibrarianDialogs.confirm("DELETE", "Delete it?", function () { window.__answer = "OK"; }, ' +
        'function () { window.__answer = "CANCEL"; }, true)', focus: 'BUTTON:CANCEL', answer: 'CANCEL' },
    { name: 'librarian name', open: 'LibrarianDialogs.askName("RENAME", "A", function () { window.__answer = "OK"; }, ' +
        'function () { window.__answer = "CANCEL"; })', focus: 'INPUT', answer: 'CANCEL' },
    { name: 'WRITE', open: '$("#patch-write").trigger("click")', focus: 'SELECT#write-patch-number', answer: null },
];

test('every dialog: focus on the safe answer, Tab and Shift+Tab stay inside, Escape is that answer', async () => {
    const editor = ctx.editor;
    await editor.exec(`window.rec = function (labels) {
        var b = {}; labels.forEach(function (l) { b[l] = function () { window.__answer = l; }; }); return b; };`);
    for (const d of DIALOGS) {
        await editor.exec('window.__answer = null; ' + d.open);
        await waitFor(() => editor.exec(`return ${inTop}`), { what: `${d.name} to open with the focus inside` });
        assert.ok((await focused()).startsWith(d.focus), `${d.name}: focus on ${d.focus}, not ${await focused()}`);
        const stops = await editor.exec('return $(".ui-dialog:visible").last().find(":tabbable").length');
        for (const shift of [false, true]) {
            for (let i = 0; i <= stops; i++) {
                await (shift ? chord([Key.SHIFT], Key.TAB) : keys(Key.TAB));
                await waitFor(() => editor.exec(`return ${inTop}`),
                    { timeout: 2000, what: `${d.name}: focus inside after ${shift ? 'Shift+' : ''}Tab ${i + 1}`, seen: focused });
            }
        }
        await keys(Key.ESCAPE);
        await waitFor(() => editor.exec('return $(".ui-dialog:visible").length === 0'), { what: `${d.name} to close on Escape` });
        assert.equal(await editor.exec('return window.__answer'), d.answer, `${d.name}: Escape answered`);
    }
});

test('the keyboard help: F1 opens it on CLOSE, Tab and Shift+Tab stay inside, Escape closes it', async () => {
    const editor = ctx.editor;
    await editor.exec('document.activeElement && document.activeElement.blur && document.activeElement.blur()');
    await keys(Key.F1);
    await waitFor(() => editor.exec('return $("#help-overlay").is(":visible")'), { what: 'the help' });
    assert.equal(await focused(), 'BUTTON:CLOSE');
    for (const step of [[], [], [], [Key.SHIFT], [Key.SHIFT], [Key.SHIFT]]) {
        await chord(step, Key.TAB);
        assert.ok(await editor.exec(`return ${inTop}`), `focus inside the help, on ${await focused()}`);
    }
    const listed = await editor.exec(`return $("#help-overlay tr").map(function () {
        return $(this).find("kbd").map(function () { return $(this).text(); }).get().join(" ") + " = " +
            $(this).find(".help-what").text(); }).get().join("\\n");`);
    for (const expected of [/^Ctrl\+\+ Ctrl\+= = Zoom in$/m, /^Alt\+ArrowUp Alt\+ArrowDown = Move the chosen liveset/m,
        /^Insert = Livesets: a new liveset$/m, /^PageUp PageDown = Knob or fader/m, /^Escape = Close the dialog/m,
        /^Ctrl\+O = Import/m]) {
        assert.match(listed, expected);
    }
    await keys(Key.ESCAPE);
    await waitFor(async () => !(await editor.exec('return $("#help-overlay").is(":visible")')), { what: 'the help to close' });

    // A dialog that opens over the help takes the focus, and the help gives way; F1 does not
    // open the help over a dialog.
    await keys(Key.F1);
    await waitFor(() => editor.exec('return $("#help-overlay").is(":visible")'), { what: 'the help again' });
    await editor.exec('window.__answer = null; Dialogs.open("file", rec(["OK"]), "x could not be read.")');
    await waitFor(async () => (await focused()) === 'BUTTON:OK' && !(await editor.exec('return $("#help-overlay").is(":visible")')),
        { what: 'the dialog to take over from the help', seen: focused });
    await keys(Key.F1);
    await editor.painted(2);
    assert.equal(await editor.exec('return $("#help-overlay").is(":visible")'), false, 'no help over a dialog');
    await keys(Key.ESCAPE);
    await waitFor(() => editor.exec('return $(".ui-dialog:visible").length === 0'), { what: 'the dialog to close' });
    assert.equal(await editor.exec('return window.__answer'), 'OK');
});

test('by keyboard: a knob edited, the patch named and written', async () => {
    const editor = ctx.editor;
    await chord([Key.ALT], '1');
    await waitFor(() => editor.exec('return Pages.current() === "editor"'), { what: 'the EDITOR page' });
    // Focus rings: the tabs and the patch rows show a 2 px outline.
    await tabTo('e.classList.contains("menu-item")', 'a page tab');
    assert.equal(await editor.exec('return getComputedStyle(document.activeElement).outlineWidth'), '2px');
    await tabTo('e.closest("#patch-list")', 'the patch list');
    assert.equal(await editor.exec('return getComputedStyle(document.activeElement).outlineWidth'), '2px');

    await tabTo('e.getAttribute("role") === "slider" && e.closest(".fx-panel")', 'a knob of the open panel');
    const before = await editor.exec('return document.activeElement.getAttribute("aria-valuenow")');
    await keys(Key.ARROW_UP, Key.ARROW_UP);
    await waitFor(async () => (await editor.exec('return document.activeElement.getAttribute("aria-valuenow")')) !== before,
        { what: 'the knob to move' });
    await waitFor(() => editor.exec('return !$("#patch-edited").prop("hidden")'), { what: 'EDITED' });

    await chord([Key.SHIFT], Key.TAB);
    await tabTo('e.closest("[data-item=patch-name-edit]") && e.tagName === "INPUT"', 'the patch name', 200);
    await chord([Key.CONTROL], 'a');
    await keys('KEYS ONLY', Key.TAB);
    await chord([Key.CONTROL], 's');
    await waitFor(() => editor.exec('return $("#dialog-writePatch").dialog("isOpen")'), { what: 'the write dialog' });
    const target = await editor.exec('return Number($("#write-patch-number").val())');
    await tabTo('e.tagName === "BUTTON" && e.textContent.trim() === "WRITE"', 'the dialog\'s WRITE', 6);
    await keys(Key.ENTER);
    await waitFor(async () => (await ctx.amp.read(userPatch(target), 16)) === ascii('KEYS ONLY'),
        { timeout: 20000, what: 'the patch written' });
    await waitFor(() => editor.exec('return $("#patch-writing").prop("hidden") && $("#patch-edited").prop("hidden")'),
        { timeout: 20000, what: 'the write to end' });
});

test('by keyboard: a .syx imported, a new liveset made and moved above it', async () => {
    const editor = ctx.editor;
    await chord([Key.CONTROL], 'o');
    await waitFor(() => editor.exec('return librarianServices.livesets().some(function (l) { return l.name === "Keys Lead"; })'),
        { timeout: 20000, what: 'the imported liveset' });
    // The page by its key, Alt and its tab's number.
    const tab = await editor.exec('return $(".menu-item[data-page]").index($(".menu-item[data-page=librarian]")) + 1');
    await chord([Key.ALT], String(tab % 10));
    await waitFor(() => editor.exec('return Pages.current() === "librarian"'), { what: 'the librarian page' });
    await tabTo('e.id === "lib-liveset-list"', 'the liveset list');
    await keys(Key.INSERT);
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=lib-name]:visible").length === 1'), { what: 'the name dialog' });
    assert.equal(await focused(), 'INPUT');
    await chord([Key.CONTROL], 'a');
    await keys('Second', Key.ENTER);
    const names = () => editor.exec('return librarianServices.livesets().map(function (l) { return l.name; })');
    await waitFor(async () => (await names()).includes('Second'), { what: 'the new liveset' });
    await tabTo('e.id === "lib-liveset-list"', 'the liveset list again');
    const order = await names();
    const at = order.indexOf('Second');
    assert.equal(await editor.exec('return librarianServices.selected().name'), 'Second', 'the new liveset is chosen');
    const towards = at > 0 ? Key.ARROW_UP : Key.ARROW_DOWN;
    await chord([Key.ALT], towards);
    const moved = order.slice();
    moved.splice(at, 1);
    moved.splice(at > 0 ? at - 1 : at + 1, 0, 'Second');
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(moved),
        { what: `the order ${JSON.stringify(moved)}`, seen: names });
});
