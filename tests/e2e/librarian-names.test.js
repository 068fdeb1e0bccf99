'use strict';
// Names and files of the librarian in the real program: liveset names in any script kept in
// the stored entries and in .lvx files, a stored liveset that is no longer JSON marked and
// left alone, a file of more livesets' worth of patches, patch names folded one way
// everywhere, and RESTORE asking every time.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');
const { topDialog, press, click } = require('./lib/dialogs');
// Its dialogs are pressed only once they are on top, as a later one may open over them.
const TOP = { top: true };

const NAME = 'Gig \u{1F3B8} \u00dcn\u00efc\u00f8d\u00e9 \u2013 \u65e5\u672c';

async function setUp(t, { answers = [] } = {}) {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const answerFile = path.join(env.home.tmp, 'dialog-answers.txt');
    fs.writeFileSync(answerFile, answers.map((a) => a + '\n').join(''));
    return { env, answerFile, editorEnv: { ORVANT_DIALOG_ANSWERS: answerFile }, pref: path.join(env.home.dataFolder, 'pref') };
}

async function launch(ctx, { offline = true } = {}) {
    const editor = await ctx.env.launch({ env: ctx.editorEnv });
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    if (offline) {
        await press(editor, 'deviceNotFound', 'OFFLINE MODE', TOP);
        await press(editor, 'offline', 'OK', TOP);
    } else {
        await press(editor, 'chooseDevice', 'OK', TOP);
        await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !LoadingScreen.isVisible()'),
            { timeout: 30000, what: 'the connection' });
    }
    await waitFor(() => editor.exec('return $("#startup-loading").length === 0'), { what: 'the start-up screen to go' });
    await editor.driver.findElement(By.css('.menu-item[data-page="librarian"]')).click();
    return editor;
}

function dialogText(editor, kind) {
    return editor.exec('return $(".ui-dialog[data-dialog=\\"" + arguments[0] + "\\"] .dialog-text").text()', kind);
}

// The name dialog answered with a text (set as a whole: WebDriver types no astral characters).
async function answerName(editor, text) {
    await waitFor(async () => (await topDialog(editor)) === 'lib-name', { what: 'the name dialog' });
    await editor.exec('$(".lib-name-input").val(arguments[0])', text);
    await press(editor, 'lib-name', 'OK', TOP);
}

function livesetRows(editor) {
    return editor.exec(`return $("#lib-liveset-list li[data-id]").map(function () {
        return [[$(this).find(".lib-name").text(), $(this).find(".lib-slot").text()]]; }).get();`);
}

// Waits for the liveset list (its first rows) to show what is expected; fails with what it shows.
async function rowsShow(editor, expected) {
    let rows = null;
    try {
        await waitFor(async () => {
            rows = (await livesetRows(editor)).slice(0, expected.length);
            return JSON.stringify(rows) === JSON.stringify(expected);
        }, { what: 'the liveset list' });
    } catch (e) {
        assert.deepEqual(rows, expected);
    }
}

function patchFile(names) {
    const patches = names.map((n) => ({
        memo: { memo: '', isHarborPatch: false },
        paramSet: { 'PATCH%PATCH_COM': Buffer.from(n.padEnd(16).slice(0, 16)).toString('hex').toUpperCase().match(/../g) }
    }));
    return JSON.stringify({ name: 'inside', formatRev: '0000', device: 'TK-30', data: [patches] });
}

test('a liveset name in any script is kept whole, across a restart and in its .lvx file', async (t) => {
    const ctx = await setUp(t);
    const saved = path.join(ctx.env.home.home, 'gig.lvx');
    fs.writeFileSync(ctx.answerFile, saved + '\n');
    let editor = await launch(ctx);
    await click(editor, '#lib-new');
    await answerName(editor, NAME);
    await rowsShow(editor, [[NAME, '']]);
    assert.equal(await editor.exec('return $("#lib-liveset-title").text()'), NAME);
    await click(editor, '#lib-file-export');
    await waitFor(() => fs.existsSync(saved), { what: 'the .lvx file' });
    // UTF-8 on disk: the guitar's four bytes are there as they are.
    const bytes = fs.readFileSync(saved);
    assert.ok(bytes.includes(Buffer.from('\u{1F3B8}', 'utf8')));
    assert.equal(JSON.parse(bytes.toString('utf8')).name, NAME);
    await editor.exit();

    editor = await launch(ctx);
    await rowsShow(editor, [[NAME, '']]);
    await editor.exit();
});

test('a stored liveset that is not JSON is marked as unreadable, cannot be changed, and its file is left as it was', async (t) => {
    const ctx = await setUp(t);
    fs.mkdirSync(ctx.pref, { recursive: true });
    const broken = '{"name":"Broken set","formatRev":"0000","device":"TK-30","data":[[{"memo"';
    fs.writeFileSync(path.join(ctx.pref, 'ID_LIST'), '{"list":[0,3]}');
    fs.writeFileSync(path.join(ctx.pref, '0'), JSON.stringify({ name: 'Good', formatRev: '0000', device: 'TK-30', data: [[]] }));
    fs.writeFileSync(path.join(ctx.pref, '3'), broken);
    const editor = await launch(ctx);
    await rowsShow(editor, [['Good', ''], ['Broken set', 'could not be read']]);
    assert.match(await editor.exec('return Notice.last()'), /^A liveset could not be read \(Broken set\)/);
    await editor.driver.findElement(By.css('#lib-liveset-list li[data-id="3"]')).click();
    const said = await waitFor(() => editor.exec('return $("#lib-liveset-title").text() === "Broken set" && $("#lib-patches .lib-empty").text()'),
        { what: 'the broken liveset chosen' });
    assert.match(said, /^This liveset could not be read: its text is not JSON/);
    assert.ok(said.includes(path.join(ctx.pref, '3')), said);
    assert.deepEqual(await editor.exec('return $("#lib-rename, #lib-delete, #lib-file-export").map(function () { return this.disabled; }).get()'),
        [true, true, true]);
    // The keys that would rename or delete it say why they do not.
    await editor.driver.findElement(By.css('#lib-liveset-list')).sendKeys('\uE032'); // F2
    await answerName(editor, 'Renamed');
    await waitFor(async () => (await topDialog(editor)) === 'file', { what: 'FILE ERROR' });
    assert.match(await dialogText(editor, 'file'), /could not be read.*is kept exactly as it is, so it cannot be renamed here/);
    await press(editor, 'file', 'OK', TOP);
    await editor.exec('librarianServices.deleteLiveset(librarianServices.find(3))');
    assert.match(await dialogText(editor, 'file'), /cannot be deleted here/);
    await press(editor, 'file', 'OK', TOP);
    // Changes to the other liveset leave its file alone too.
    await editor.exec('librarianServices.renameLiveset(librarianServices.find(0), "Good too")');
    await editor.exit();
    assert.equal(fs.readFileSync(path.join(ctx.pref, '3'), 'utf8'), broken);
    assert.equal(JSON.parse(fs.readFileSync(path.join(ctx.pref, '0'), 'utf8')).name, 'Good too');
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(ctx.pref, 'ID_LIST'), 'utf8')).list, [0, 3]);
});

test('a .lvx of 35 patches opens as two livesets and says so; RENAME folds a name as the EDITOR name field does', async (t) => {
    const ctx = await setUp(t);
    const big = path.join(ctx.env.home.home, 'Big.lvx');
    fs.writeFileSync(big, patchFile(Array.from({ length: 35 }, (_, i) => 'TONE ' + (i + 1))));
    fs.writeFileSync(ctx.answerFile, big + '\n');
    const editor = await launch(ctx);
    await click(editor, '#lib-file-import');
    await waitFor(async () => (await topDialog(editor)) === 'importChanged', { what: 'what the import did' }).catch(async (e) => {
        throw new Error(e.message + ': ' + JSON.stringify(await editor.exec('return [$(".ui-dialog:visible").map(function () { ' +
            'return $(this).attr("data-dialog") + " " + $(this).find(".dialog-text").text(); }).get(), Notice.last(), ' +
            'librarianServices.livesets().map(function (l) { return l.name; })]')));
    });
    assert.equal(await dialogText(editor, 'importChanged'), '"Big.lvx" has 35 patches, and a liveset holds 30. ' +
        'Patches 1\u201330 are in "Big", 31\u201335 are in "Big (2)". Nothing was left out.');
    await press(editor, 'importChanged', 'OK', TOP);
    await rowsShow(editor, [['Big', ''], ['Big (2)', '']]);
    assert.deepEqual(await editor.exec('return librarianServices.livesets().slice(0, 2).map(function (l) { return l.patches.length; })'), [30, 5]);

    // RENAME of the chosen liveset's first patch.
    await editor.driver.findElement(By.css('#lib-patch-list li[data-index="0"]')).click();
    await click(editor, '#lib-patch-rename');
    await waitFor(async () => (await topDialog(editor)) === 'lib-name', { what: 'the name dialog' });
    const input = await editor.driver.findElement(By.css('.lib-name-input'));
    await input.clear();
    await input.sendKeys('\u00c9LAN \u00e9');
    await press(editor, 'lib-name', 'OK', TOP);
    await waitFor(async () => (await editor.exec('return $("#lib-patch-list li[data-index=0] .lib-name").text()')) === 'ELAN e',
        { what: 'the new name' });
    assert.equal(await editor.exec('return Notice.last()'),
        '"\u00c9LAN \u00e9" is stored as "ELAN e": the TK-30 shows plain letters, digits and signs only.');
    // The same typed into the EDITOR's name field.
    await editor.driver.findElement(By.css('.menu-item[data-page="editor"]')).click();
    const field = await editor.driver.findElement(By.css('[data-item="patch-name-edit"] input'));
    await field.clear();
    await field.sendKeys('\u00c9LAN \u00e9');
    assert.equal(await editor.exec('return $("[data-item=patch-name-edit] input").val()'), 'ELAN e');
});

test('RESTORE asks every time and offers no "Do not ask again"', async (t) => {
    const ctx = await setUp(t);
    const jack = await JackServer.start();
    t.after(() => jack.stop());
    const amp = await VirtualAmp.start({ env: jack.env(), args: ['--name', `TK-30-names-${process.pid}`] });
    t.after(() => amp.stop());
    Object.assign(ctx.editorEnv, jack.env());
    const backup = path.join(ctx.env.home.home, 'TK-30.alb');
    fs.writeFileSync(ctx.answerFile, backup + '\n' + backup + '\n');
    const editor = await launch(ctx, { offline: false });
    await editor.exec('$native.fs.writeString(arguments[0], AllDataModel.toText())', backup);
    // Even after "Do not ask again" was chosen for overwriting patches.
    await editor.exec('librarianServices.confirmFlag(false)');
    for (let round = 0; round < 2; round++) {
        await click(editor, '#lib-restore');
        await waitFor(async () => (await topDialog(editor)) === 'lib-confirm', { what: 'the RESTORE question' });
        assert.equal(await editor.exec('return $(".ui-dialog[data-dialog=lib-confirm] .ui-dialog-title").text()'), 'RESTORE');
        assert.equal(await editor.exec('return $(".lib-dont-ask:visible").length'), 0, 'no "Do not ask again"');
        await press(editor, 'lib-confirm', 'CANCEL', TOP);
    }
    assert.equal((await amp.state()).mode, 1);
    await editor.exit();
});
