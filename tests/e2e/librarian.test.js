'use strict';
// The librarian through its page, with the real program and tk30-virtual-amp on a JACK server
// with the dummy driver: the amplifier's memory dump tells what really reached it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor, sleep, dragTo } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');
const { topDialog, press, click } = require('./lib/dialogs');
const { checkWire, tapEditor } = require('./lib/wire');
// Its dialogs are pressed only once they are on top, as a later one may open over them.
const TOP = { top: true, timeout: 15000 };

const PATCH_BLOCKS = ['PATCH_COM', 'EFX_SW', 'EFX_KNOB', 'AMP', 'CHORUS', 'FLANGER', 'PHASER', 'TREMOLO',
    'HEAVY_OCT', 'DELAY', 'REVERB', 'COMP', 'T_WAH', 'EQ', 'NS', 'PDL_WAH', 'PDL_VOL'];

async function setUp(t, { amp = true, answers = [] } = {}) {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const answerFile = path.join(env.home.tmp, 'dialog-answers.txt');
    fs.writeFileSync(answerFile, answers.map((a) => a + '\n').join(''));
    const ctx = { env, answerFile, editorEnv: { ORVANT_DIALOG_ANSWERS: answerFile } };
    if (amp) {
        // Real-time where allowed, so that the wire check's frame times keep to the clock.
        ctx.jack = await JackServer.start({ realtime: true });
        t.after(() => ctx.jack.stop());
        Object.assign(ctx.editorEnv, ctx.jack.env());
        // A name of its own: two clients of one name on two servers can collide in libjack.
        ctx.ampName = `TK-30-${process.pid}`;
        ctx.amp = await VirtualAmp.start({ env: ctx.jack.env(), args: ['--name', ctx.ampName] });
        t.after(() => ctx.amp.stop());
    }
    return ctx;
}

async function launch(ctx) {
    const editor = await ctx.env.launch({ env: ctx.editorEnv });
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    return editor;
}

// The dialog on top: its kind (data-dialog) or null.
async function connect(editor) {
    await press(editor, 'chooseDevice', 'OK', TOP);
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !LoadingScreen.isVisible()'),
        { timeout: 30000, what: 'the connection', seen: () => editor.pageState() });
    await click(editor, '.menu-item[data-page="librarian"]');
    await waitFor(() => editor.exec('return !$("#lib-import").prop("disabled")'), { timeout: 20000, what: 'the librarian buttons' });
}

// A dump of what the editor sends from now on, for wireChecked.
async function tap(ctx) {
    ctx.logFrom = ctx.jack.log.length;
    return tapEditor(ctx.jack, ctx.ampName);
}

// Every message since tap() well formed and paced, and all of it taken in by the amplifier.
async function wireChecked(t, ctx, tapped) {
    const { dropped, refused } = await ctx.amp.state();
    const late = ctx.jack.xruns(ctx.logFrom);
    const wire = checkWire(tapped, { late });
    assert.deepEqual(wire.malformed, []);
    assert.deepEqual(wire.early, [], `${wire.excused.length} gap(s) excused by late cycles`);
    assert.equal(dropped, 0, 'nothing arrived faster than the amplifier takes it');
    assert.equal(refused, 0, 'every request inside one block');
    t.diagnostic(`${wire.count} messages; closest to the pacing ${wire.margin.toFixed(1)} ms; ${late.length} late cycle(s)`);
}

// Waits until no librarian transfer runs and no progress dialog shows.
function transferDone(editor, timeout = 60000) {
    return waitFor(async () => (await editor.failIfBroken(), editor.exec('return !LibrarianTransfer.busy() && !LibrarianDialogs.isOpen("progress")')),
        { timeout, what: 'the transfer', seen: () => editor.pageState() });
}

function descendants(pid) {
    let children = [];
    try {
        children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch (_) {
        // gone
    }
    return children.flatMap((c) => [c, ...descendants(c)]);
}

function rowBids(row) {
    return PATCH_BLOCKS.map((b) => `PATCH(${row + 1})%${b}`);
}

function randomHex(size, seed) {
    let s = seed;
    let out = '';
    for (let i = 0; i < size; i++) {
        s = (s * 1103515245 + 12345) & 0x7fffffff;
        out += ((s >> 16) & 0x7f).toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
}

test('import every user patch, then export 3: user patches 1, 2 and 3 are written and nothing else', async (t) => {
    const ctx = await setUp(t);
    // Distinct data in every user patch, so that a copy to the wrong place shows.
    const start = await ctx.amp.memory();
    let seed = 1;
    for (let row = 0; row < 28; row++) {
        for (const bid of rowBids(row)) {
            await ctx.amp.command(`set ${addressOf(bid)} ${randomHex(start[bid].length / 2, seed++)}`);
        }
    }
    const before = await ctx.amp.memory();
    const editor = await launch(ctx);
    await connect(editor);
    const tapped = await tap(ctx);

    await click(editor, '#lib-import');
    await waitFor(async () => (await topDialog(editor)) === 'lib-name', { what: 'the name dialog' });
    await editor.exec('$("#lib-dialog-name .lib-name-input").val("FROM AMP")');
    await press(editor, 'lib-name', 'OK', TOP);
    await transferDone(editor);
    const imported = await editor.exec('var l = librarianServices.livesets()[0]; return [l.name, JSON.parse($$app.storage2(String(l.id)))];');
    assert.equal(imported[0], 'FROM AMP');
    const patches = imported[1].data[0];
    assert.equal(patches.length, 27);
    for (let k = 0; k < 27; k++) {
        for (const b of PATCH_BLOCKS) {
            assert.equal(patches[k].paramSet['PATCH%' + b].join(''), before[`PATCH(${k + 2})%${b}`], `patch ${k} ${b}`);
        }
    }

    // A liveset of three patches, taken from user patches 20, 10 and 5 of that import.
    await editor.exec(`
        var from = librarianServices.livesets()[0];
        var l = librarianServices.createLiveset('THREE', [from.patches[19].clone(), from.patches[9].clone(), from.patches[4].clone()]);
        librarianServices.select(l.id);`);
    await waitFor(() => editor.exec('return /THREE/.test($("#lib-liveset-list li.selected").text())'), { what: 'THREE chosen in the list' });
    await click(editor, '#lib-export');
    await press(editor, 'lib-confirm', 'OK', TOP);
    await transferDone(editor);
    const after = await ctx.amp.memory();
    const source = { 1: 21, 2: 11, 3: 6 };
    for (const bid of Object.keys(before)) {
        const m = /^PATCH\((\d+)\)%(.*)$/.exec(bid);
        const row = m ? Number(m[1]) - 1 : -1;
        if (row >= 1 && row <= 3 && PATCH_BLOCKS.includes(m[2])) {
            assert.equal(after[bid], before[`PATCH(${source[row]})%${m[2]}`], bid);
        } else {
            assert.equal(after[bid], before[bid], bid + ' must not change');
        }
    }
    // Each liveset row says which user patch EXPORT ALL wrote it into.
    const slots = await editor.exec('return $("#lib-patch-list li .lib-slot.lib-to").map(function () { return $(this).text(); }).get()');
    assert.deepEqual(slots, ['02', '03', '04']);
    // The amplifier's list shows the new names.
    const shown = await editor.exec('return $("#lib-inst-list li").eq(2).find(".lib-name").text()');
    assert.equal(shown, Buffer.from(before['PATCH(11)%PATCH_COM'], 'hex').toString('latin1').replace(/\s+$/, ''));

    // Dragged with the mouse: the liveset's second patch onto user patch 10, then user patch 5
    // to the end of the liveset.
    await dragTo(editor, '#lib-patch-list li[data-index="1"]', '#lib-inst-list li[data-index="10"]');
    await press(editor, 'lib-confirm', 'OK', TOP);
    await transferDone(editor);
    const dropped = await ctx.amp.memory();
    for (const bid of Object.keys(after)) {
        const m = /^PATCH\((\d+)\)%(.*)$/.exec(bid);
        if (m && Number(m[1]) === 11 && PATCH_BLOCKS.includes(m[2])) {
            assert.equal(dropped[bid], before[`PATCH(11)%${m[2]}`], bid);
        } else {
            assert.equal(dropped[bid], after[bid], bid + ' must not change');
        }
    }
    await dragTo(editor, '#lib-inst-list li[data-index="5"]', '#lib-patch-list', 0.9);
    await transferDone(editor);
    const three = await editor.exec('var l = librarianServices.selected(); return JSON.parse($$app.storage2(String(l.id))).data[0];');
    assert.equal(three.length, 4);
    for (const b of PATCH_BLOCKS) {
        assert.equal(three[3].paramSet['PATCH%' + b].join(''), before[`PATCH(6)%${b}`], b);
    }
    await wireChecked(t, ctx, tapped);
});

// The 7-bit address of a user patch block.
function addressOf(bid) {
    const groups = { PATCH_COM: 0x0000, EFX_SW: 0x1000, EFX_KNOB: 0x2000, AMP: 0x3000, CHORUS: 0x4000, FLANGER: 0x5000,
        PHASER: 0x6000, TREMOLO: 0x7000, HEAVY_OCT: 0x010000, DELAY: 0x011000, REVERB: 0x012000, COMP: 0x013000,
        T_WAH: 0x014000, EQ: 0x015000, NS: 0x016000, PDL_WAH: 0x017000, PDL_VOL: 0x020000, DRIVE: 0x021000 };
    const m = /^PATCH\((\d+)\)%(.*)$/.exec(bid);
    const n = Number(m[1]);
    // PATCH + n x 0x100000 in 7-bit notation: byte 2 carries into byte 3 at 0x80.
    const patch = 0x30000000 + Math.floor(n * 0x10 / 0x80) * 0x1000000 + ((n * 0x10) % 0x80) * 0x10000;
    return (patch + groups[m[2]]).toString(16).toUpperCase().padStart(8, '0');
}

test('backup, change the amplifier, restore: its memory equals the backup again', async (t) => {
    const ctx = await setUp(t);
    const backupPath = path.join(ctx.env.home.home, 'TK-30.alb');
    fs.writeFileSync(ctx.answerFile, backupPath + '\n' + backupPath + '\n');
    let seed = 100;
    const start = await ctx.amp.memory();
    for (const row of [0, 5, 27]) {
        for (const bid of rowBids(row)) {
            await ctx.amp.command(`set ${addressOf(bid)} ${randomHex(start[bid].length / 2, seed++)}`);
        }
    }
    const original = await ctx.amp.memory();
    const editor = await launch(ctx);
    await connect(editor);
    const tapped = await tap(ctx);

    await click(editor, '#lib-backup');
    await waitFor(() => fs.existsSync(backupPath), { timeout: 60000, what: 'the backup file' });
    await transferDone(editor);
    await waitFor(async () => (await editor.exec('return Notice.last()')) === 'Backup saved to ' + backupPath,
        { what: 'the backup notice' });
    // The next dialog for a backup opens where this one was saved.
    assert.equal(ctx.env.home.registry().sz.lastFolder_alb, path.dirname(backupPath));
    const file = JSON.parse(fs.readFileSync(backupPath, 'utf8'));
    assert.equal(file.device, 'TK-30');
    assert.equal(file.system['SYSTEM%SYS'].join(''), original['SYSTEM%SYS']);
    for (let row = 0; row < 28; row++) {
        for (const b of PATCH_BLOCKS) {
            assert.equal(file.userPatch[row]['PATCH%' + b].join(''), original[`PATCH(${row + 1})%${b}`]);
        }
    }

    // Change the amplifier: system settings and patches, as a user would on the device.
    await ctx.amp.command(`set 20000000 ${randomHex(45, 7)}`);
    for (const row of [0, 1, 13, 27]) {
        for (const bid of rowBids(row)) {
            await ctx.amp.command(`set ${addressOf(bid)} ${randomHex(original[bid].length / 2, seed++)}`);
        }
    }
    const changed = await ctx.amp.memory();
    assert.notEqual(changed['SYSTEM%SYS'], original['SYSTEM%SYS']);

    await click(editor, '#lib-restore');
    await press(editor, 'lib-confirm', 'OK', TOP);
    await transferDone(editor, 90000);
    await waitFor(async () => (await editor.exec('return Notice.last()')) === `Backup ${backupPath} restored into the TK-30`,
        { what: 'the restore notice' });
    const restored = await ctx.amp.memory();
    assert.equal(restored['SYSTEM%SYS'], original['SYSTEM%SYS']);
    for (let row = 0; row < 28; row++) {
        for (const bid of rowBids(row)) {
            assert.equal(restored[bid], original[bid], bid);
        }
    }
    await wireChecked(t, ctx, tapped);
});

test('the program killed in the middle of saving leaves every stored liveset readable', async (t) => {
    const ctx = await setUp(t, { amp: false });
    const editor = await launch(ctx);
    // Offline mode: the librarian works on stored livesets.
    await press(editor, 'deviceNotFound', 'OFFLINE MODE', TOP);
    await editor.exec(`
        for (var n = 0; n < 6; n++) {
            var patches = [];
            for (var i = 0; i < 30; i++) {
                var c = LibrarianCell.empty();
                c.setName('SET ' + n + ' PATCH ' + i);
                patches.push(c);
            }
            librarianServices.createLiveset('SET ' + n, patches);
        }
        // Save without a pause until the program is killed: rename, reorder, move between sets.
        window.__saves = 0;
        setInterval(function () {
            var sets = librarianServices.livesets();
            for (var k = 0; k < 4; k++) {
                var a = sets[window.__saves % sets.length];
                var b = sets[(window.__saves + 1) % sets.length];
                librarianServices.renamePatch(a, window.__saves % a.patches.length, 'SAVE ' + window.__saves);
                librarianServices.movePatch(a, 0, a, a.patches.length - 1, false);
                if (a.patches.length > 1 && !b.isFull()) {
                    librarianServices.movePatch(a, 0, b, 0, false);
                } else if (b.patches.length > 1 && !a.isFull()) {
                    librarianServices.movePatch(b, 0, a, 0, false);
                }
                window.__saves++;
            }
        }, 0);`);
    // Each save writes its files whole; a busy machine's disk makes them slower.
    const savesFrom = Date.now();
    await waitFor(() => editor.exec('return window.__saves > 200'), { timeout: 60000, what: 'saves' })
        .catch(async (e) => {
            throw new Error(`${e.message}: ${await editor.exec('return window.__saves')} saves in ${Date.now() - savesFrom} ms`);
        });
    t.diagnostic(`200 saves in ${Date.now() - savesFrom} ms`);
    await sleep(Math.floor(Math.random() * 300));
    // Its WebKit processes are ended by close(), which finds them only while their parent lives.
    editor.family = descendants(editor.pid);
    process.kill(editor.pid, 'SIGKILL');
    await waitFor(() => !editor.isRunning(), { what: 'the program to die' });
    await editor.close();

    const pref = path.join(ctx.env.home.dataFolder, 'pref');
    const list = JSON.parse(fs.readFileSync(path.join(pref, 'ID_LIST'), 'utf8')).list;
    assert.equal(list.length, 7);
    let patchCount = 0;
    for (const id of list) {
        const text = fs.readFileSync(path.join(pref, String(id)), 'utf8');
        const liveset = JSON.parse(text);
        assert.equal(liveset.device, 'TK-30');
        for (const patch of liveset.data[0]) {
            assert.equal(Object.keys(patch.paramSet).length, 17);
        }
        patchCount += liveset.data[0].length;
    }
    // Every patch is somewhere; a move cut short may have left one in two places.
    assert.ok(patchCount >= 6 * 30, `${patchCount} patches`);

    const again = await launch(ctx);
    const loaded = await again.exec('return librarianServices.livesets().map(function (l) { return l.patches.length; })');
    assert.equal(loaded.length, 7);
    assert.equal(loaded.reduce((a, b) => a + b, 0), patchCount);
});
