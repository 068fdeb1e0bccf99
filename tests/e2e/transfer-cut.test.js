'use strict';
// EXPORT ALL cut short in the real program, with tk30-virtual-amp on a JACK server with the dummy
// driver: by the close button, by a kill, by an amplifier that goes silent. The simulator's memory
// dump tells what really reached it, and it must match what the editor says.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor, run, descendants } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');
const { waitDialog, press, click } = require('./lib/dialogs');

const PATCH_BLOCKS = ['PATCH_COM', 'EFX_SW', 'EFX_KNOB', 'AMP', 'CHORUS', 'FLANGER', 'PHASER', 'TREMOLO',
    'HEAVY_OCT', 'DELAY', 'REVERB', 'COMP', 'T_WAH', 'EQ', 'NS', 'PDL_WAH', 'PDL_VOL'];
const COUNT = 12; // the liveset exported: user patches 02-13

async function setUp(t, { windowManager = false, ampArgs = [] } = {}) {
    const env = await TestEnvironment.create({ windowManager });
    t.after(() => env.close());
    const ctx = { env, editorEnv: {} };
    ctx.jack = await JackServer.start({ realtime: true });
    t.after(() => ctx.jack.stop());
    Object.assign(ctx.editorEnv, ctx.jack.env());
    // A name of its own: two clients of one name on two servers can collide in libjack.
    ctx.ampName = `TK-30-${process.pid}`;
    ctx.amp = await VirtualAmp.start({ env: ctx.jack.env(), args: ['--name', ctx.ampName, ...ampArgs] });
    t.after(() => ctx.amp.stop());
    return ctx;
}

// timeout: after a kill the JACK server waits out the dead clients' time-out at the next start.
async function launch(ctx, { timeout = 20000 } = {}) {
    const editor = await ctx.env.launch({ env: ctx.editorEnv, timeout });
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    return editor;
}

async function toLibrarian(editor) {
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !LoadingScreen.isVisible()'),
        { timeout: 30000, what: 'the connection', seen: () => editor.pageState() });
    await click(editor, '.menu-item[data-page="librarian"]');
    await waitFor(() => editor.exec('return librarianServices.canTransfer()'), { timeout: 30000, what: 'an idle line' });
}

// User patch `row` (0-based) of a dump as one text per block.
function row(memory, r) {
    return PATCH_BLOCKS.map((b) => memory[`PATCH(${r + 1})%${b}`]);
}

// A liveset of COUNT patches of distinct bytes, chosen; answers each patch as row() gives it.
function makeLiveset(editor) {
    return editor.exec(`
        var patches = [];
        for (var k = 0; k < arguments[0]; k++) {
            var c = LibrarianCell.empty();
            LibrarianCell.blocks().forEach(function (bid, b) {
                c.paramSet[bid] = c.paramSet[bid].map(function (_, i) {
                    return ('0' + ((k * 37 + b * 11 + i * 5 + 1) % 128).toString(16).toUpperCase()).slice(-2);
                });
            });
            c.setName('CUT ' + (k + 2));
            patches.push(c);
        }
        var l = librarianServices.createLiveset('CUT', patches);
        librarianServices.select(l.id);
        return patches.map(function (c) { return LibrarianCell.blocks().map(function (bid) { return c.paramSet[bid].join(''); }); });`,
    COUNT);
}

async function startExport(editor) {
    await click(editor, '#lib-export');
    await press(editor, 'lib-confirm', 'OK');
}

// Waits until the export writes user patch `label` ("06").
function writing(editor, label) {
    return waitFor(async () => new RegExp('^Writing user patch ' + label + ' ').test(await editor.exec('return LibrarianTransfer.describe()')),
        { timeout: 90000, interval: 20, what: 'the export to write user patch ' + label, seen: () => editor.pageState() });
}

// Per user patch 02 ... 13: "new", "old" or "mixed".
function states(memory, before, patches) {
    return patches.map((blocks, k) => {
        const now = row(memory, k + 1);
        const isNew = now.every((hex, b) => hex === blocks[b]);
        const isOld = now.every((hex, b) => hex === row(before, k + 1)[b]);
        return isNew ? 'new' : isOld ? 'old' : 'mixed';
    });
}

function stored(ctx) {
    try {
        const text = fs.readFileSync(path.join(ctx.env.home.dataFolder, 'pref', 'TRANSFER'), 'utf8');
        return text === '' ? null : JSON.parse(text);
    } catch (_) {
        return null;
    }
}

test('the close button during EXPORT ALL asks; STOP AND QUIT ends after the patch being written: no patch is mixed', async (t) => {
    const ctx = await setUp(t, { windowManager: true });
    const before = await ctx.amp.memory();
    const editor = await launch(ctx);
    await press(editor, 'chooseDevice', 'OK');
    await toLibrarian(editor);
    const patches = await makeLiveset(editor);
    await startExport(editor);
    await writing(editor, '06');

    const window = await waitFor(() => ctx.env.display.editorWindow(), { what: 'the window' });
    const key = await run('xdotool', ['windowactivate', '--sync', window.id, 'key', '--clearmodifiers', 'alt+F4'],
        { env: { ...process.env, DISPLAY: ctx.env.display.name } });
    assert.equal(key.status, 0, key.stderr);
    const question = await waitDialog(editor, 'quitBusy');
    assert.match(question, /^EXPORT is under way \((Writing|Checking) user patch \d\d \(\d+ of 12\)\)\. Quitting now could leave/);
    assert.ok(editor.isRunning(), 'nothing quits before the answer');
    await press(editor, 'quitBusy', 'STOP AND QUIT');
    await editor.ended({ timeout: 30000 });
    assert.equal((await ctx.amp.state()).mode, 0, 'released on the way out');

    const after = await ctx.amp.memory();
    const seen = states(after, before, patches);
    assert.ok(!seen.includes('mixed'), seen.join(' '));
    const firstOld = seen.indexOf('old');
    assert.ok(firstOld >= 4, 'user patches 02-06 at least are new: ' + seen.join(' '));
    assert.ok(seen.slice(firstOld).every((s) => s === 'old'), seen.join(' '));
    // Kept for the next start: stopped, nothing mixed, the rows written.
    const record = stored(ctx);
    assert.equal(record.state, 'stopped');
    assert.equal(record.current, null);
    assert.deepEqual(record.done, Array.from({ length: firstOld }, (_, k) => k + 1));
});

test('the editor killed during EXPORT ALL: the next start names the patch that may be mixed', async (t) => {
    // --verbose: every message the simulator takes in, to kill the editor half way through a patch.
    const ctx = await setUp(t, { ampArgs: ['--verbose'] });
    const before = await ctx.amp.memory();
    let editor = await launch(ctx);
    await press(editor, 'chooseDevice', 'OK');
    await toLibrarian(editor);
    const patches = await makeLiveset(editor);
    await startExport(editor);
    // Killed once six blocks of user patch 07 (7-bit addresses 307xxxxx) have reached the amplifier.
    const into07 = () => ctx.amp.traffic.filter((m) => m.way === 'in' && m.text.substr(16, 2) === '12' &&
        m.text.substr(18, 3) === '307').length;
    await waitFor(() => into07() >= 6, { timeout: 90000, interval: 5, what: 'user patch 07 to be written' });
    // Its WebKit processes are ended by close(), which finds them only while their parent lives.
    editor.family = descendants(editor.pid);
    process.kill(editor.pid, 'SIGKILL');
    await waitFor(() => !editor.isRunning(), { what: 'the editor to die' });
    await editor.close();
    const after = await ctx.amp.memory();
    const seen = states(after, before, patches);
    const record = stored(ctx);
    assert.equal(record.state, 'running');
    // User patch 07 was being written (08 on a machine slow to kill).
    const m = record.current;
    assert.ok(m === 6 || m === 7, 'the row being written: ' + m + ', ' + seen.join(' '));
    const label = (r) => String(r + 1).padStart(2, '0');
    t.diagnostic(`killed with ${row(after, m).filter((hex, b) => hex === patches[m - 1][b]).length} of user patch ` +
        `${label(m)}'s 17 blocks new`);

    // The next start connects by itself and says it.
    editor = await launch(ctx, { timeout: 60000 });
    const text = await waitDialog(editor, 'interrupted', { timeout: 60000 });
    const lines = text.split('<br>');
    assert.equal(lines[0], 'EXPORT into the TK-30 was cut short: the editor ended while it ran.');
    assert.equal(lines[1], `Written and checked: user patches 02\u2013${label(m - 1)}.`);
    assert.equal(lines[2], `May be mixed (part new, part old): user patch ${label(m)}. Write it again to be sure of it.`);
    assert.equal(lines[3], `Not written, as before: user patches ${label(m + 1)}\u201313.`);
    // And so it is: those before it new, those after it as they were; only it may be either.
    assert.deepEqual(seen.slice(0, m - 1), Array(m - 1).fill('new'));
    assert.deepEqual(seen.slice(m), Array(COUNT - m).fill('old'));
    await press(editor, 'interrupted', 'OK');
    await waitFor(() => stored(ctx) === null, { what: 'the record to be forgotten' });
});

test('an amplifier that goes silent during EXPORT ALL: COMMUNICATION ERROR, its CANCEL and DISCONNECTED name what was written', async (t) => {
    const ctx = await setUp(t);
    const before = await ctx.amp.memory();
    const editor = await launch(ctx);
    await press(editor, 'chooseDevice', 'OK');
    await toLibrarian(editor);
    // Shorter waits for a reply, so the test does not sit through 15 s twice.
    await editor.exec('ProductSetting.timeout = 4');
    const patches = await makeLiveset(editor);
    await startExport(editor);
    await writing(editor, '05');
    await ctx.amp.command('silent 0');
    const error = await waitDialog(editor, 'communication', { timeout: 30000 });
    const lines = error.split('<br>');
    assert.match(lines[0], /^No answer from the TK-30 while (reading back|writing) user patch 05 [A-Z_]+\. Try again\.$/);
    const lists = lines.slice(1);
    assert.equal(lists[0], 'Written and checked: user patches 02\u201304.');
    assert.match(lists[1], /^May be mixed \(part new, part old\): user patch 05, \d+ of its 17 blocks sent\. Write it again to be sure of it\.$/);
    assert.equal(lists[2], 'Not written, as before: user patches 06\u201313.');
    const memory = await ctx.amp.memory();
    const seen = states(memory, before, patches);
    assert.deepEqual(seen.slice(0, 3), Array(3).fill('new'), seen.join(' '));
    assert.deepEqual(seen.slice(4), Array(8).fill('old'), seen.join(' '));

    await press(editor, 'communication', 'CANCEL');
    const interrupted = await waitDialog(editor, 'interrupted');
    assert.deepEqual(interrupted.split('<br>'), ['EXPORT was interrupted.', ...lists]);
    // The link watch gives the silent amplifier up: DISCONNECTED carries the lists too.
    const disconnected = await waitDialog(editor, 'disconnected', { timeout: 30000 });
    assert.deepEqual(disconnected.split('<br>'), ['Check the pairing device and connecting device again.', '',
        'EXPORT was interrupted.', ...lists]);

    // The amplifier back, connected again: the report is said once more, until OK.
    await ctx.amp.command('silent -1');
    await press(editor, 'disconnected', 'OK');
    const again = await waitDialog(editor, 'interrupted', { timeout: 30000 });
    assert.deepEqual(again.split('<br>'), ['EXPORT was interrupted.', ...lists]);
    await press(editor, 'interrupted', 'OK');
    await waitFor(() => stored(ctx) === null, { what: 'the record to be forgotten' });
});
