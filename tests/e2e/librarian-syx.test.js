'use strict';
// System-exclusive files through the real program: a .syx named on the command line becomes a
// liveset, TRY sends its patch to tk30-virtual-amp (its memory dump tells), SAVE .SYX writes the
// data sets back to a file, and a file that is not one is refused without a change. The search
// box and the favourites view on a filled library.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { TestEnvironment, waitFor, run, buildDir, dragTo } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');
const { topDialog, press, click } = require('./lib/dialogs');
const { By } = require('selenium-webdriver');
// Its dialogs are pressed only once they are on top, as a later one may open over them.
const TOP = { top: true, timeout: 15000 };

const MODEL = '000000021E';

function sum7(hex) {
    let s = 0;
    for (let i = 0; i < hex.length; i += 2) {
        s += parseInt(hex.substr(i, 2), 16);
    }
    return ((128 - (s % 128)) & 0x7f).toString(16).toUpperCase().padStart(2, '0');
}

function dt1(deviceId, address8, data) {
    return 'F07D' + deviceId + MODEL + '12' + address8 + data + sum7(address8 + data) + 'F7';
}

function ascii(text) {
    return Buffer.from(text.padEnd(16, ' ')).toString('hex').toUpperCase();
}

// The file's messages split on F0 ... F7 here, each checked: this model, DT1, checksum.
function dataSets(file) {
    const bytes = fs.readFileSync(file);
    const out = [];
    let start = 0;
    for (let i = 0; i < bytes.length; i++) {
        if (bytes[i] === 0xf7) {
            const m = bytes.subarray(start, i + 1).toString('hex').toUpperCase();
            assert.ok(m.startsWith('F07D10' + MODEL + '12'), m);
            let s = 0;
            for (let k = 9; k < m.length / 2 - 1; k++) {
                s += parseInt(m.substr(k * 2, 2), 16);
            }
            assert.equal(s % 128, 0, 'checksum of ' + m);
            out.push({ address: m.substr(18, 8), data: m.substring(26, m.length - 4) });
            start = i + 1;
        }
    }
    assert.equal(start, bytes.length);
    return out;
}

const AMP = randomHex(10, 5);

function randomHex(size, seed) {
    let s = seed;
    let out = '';
    for (let i = 0; i < size; i++) {
        s = (s * 1103515245 + 12345) & 0x7fffffff;
        out += ((s >> 16) & 0x7f).toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
}

test('a .syx on the command line becomes a liveset; TRY plays it on the amplifier; SAVE .SYX writes it; a wrong file is refused', async (t) => {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const jack = await JackServer.start({ realtime: true });
    t.after(() => jack.stop());
    const ampName = `TK-30-${process.pid}`;
    const amp = await VirtualAmp.start({ env: jack.env(), args: ['--name', ampName] });
    t.after(() => amp.stop());

    // Written elsewhere: device id 11, user patch 5 (7-bit 30500000), the name and the AMP block.
    const source = path.join(env.home.tmp, 'Lead Tone.syx');
    fs.writeFileSync(source, Buffer.from(dt1('11', '30500000', ascii('SYX LEAD')) + dt1('11', '30503000', AMP), 'hex'));
    const saved = path.join(env.home.tmp, 'saved.syx');
    const answers = path.join(env.home.tmp, 'dialog-answers.txt');
    fs.writeFileSync(answers, saved + '\n');

    const editor = await env.launch({ env: { ...jack.env(), ORVANT_DIALOG_ANSWERS: answers }, args: [source] });
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    await press(editor, 'chooseDevice', 'OK', TOP);
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !LoadingScreen.isVisible()'),
        { timeout: 30000, what: 'the connection' });

    // The file's patch in a new liveset named after the file, the librarian page shown.
    await waitFor(() => editor.exec('var l = librarianServices.livesets()[0]; return l.name === "Lead Tone"'),
        { what: 'the imported liveset' });
    assert.deepEqual(await editor.exec(`var l = librarianServices.livesets()[0];
        return [l.patches.length, l.patches[0].name()]`), [1, 'SYX LEAD        ']);
    assert.match(await editor.exec('return Notice.last()'), /Imported 1 patch into the new liveset "Lead Tone"/);
    await click(editor, '.menu-item[data-page="librarian"]');

    await (await editor.driver.findElement(By.css('#lib-patch-list li[data-index="0"]'))).click();
    await click(editor, '#lib-try');
    await waitFor(() => editor.exec('return /^Trying/.test(Notice.last())'), { timeout: 30000, what: 'TRY' });
    const memory = await amp.memory();
    assert.equal(memory['PATCH%AMP'], AMP);
    assert.equal(memory['PATCH%PATCH_COM'], ascii('SYX LEAD'));

    await click(editor, '#lib-patch-syx');
    await waitFor(() => fs.existsSync(saved), { what: 'the saved file' });
    const sets = dataSets(saved);
    // Each of the 17 blocks at the temporary patch; the AMP block as the file brought it.
    assert.equal(new Set(sets.map((s) => s.address.substr(0, 6))).size, 17);
    assert.ok(sets.every((s) => s.address.startsWith('30')));
    assert.equal(sets.find((s) => s.address === '30003000').data, AMP);
    assert.equal(sets.find((s) => s.address === '30000000').data, ascii('SYX LEAD'));
    assert.deepEqual(fs.readdirSync(env.home.tmp).filter((f) => f.includes('orvant-tmp')), [], 'no temporary file left');

    // A second start hands a file of data requests over: refused with the reason, no liveset added.
    const wrong = path.join(env.home.tmp, 'requests.syx');
    fs.writeFileSync(wrong, Buffer.from('F07D10' + MODEL + '11' + '30003000' + '0000000A' + sum7('300030000000000A') + 'F7', 'hex'));
    const count = await editor.exec('return librarianServices.livesets().length');
    const second = await env.startPlain([wrong], { env: jack.env() });
    assert.equal(second.status, 0, second.stderr);
    await waitFor(async () => (await topDialog(editor)) === 'unsupportedData', { what: 'UNSUPPORTED DATA' });
    assert.equal(await editor.exec('return $(".ui-dialog[data-dialog=unsupportedData] .dialog-text").text()'),
        '"requests.syx" cannot be imported: message 1 is not a data set (DT1). Nothing was changed.');
    assert.equal(await editor.exec('return librarianServices.livesets().length'), count);
    await press(editor, 'unsupportedData', 'OK', TOP);
});

async function offline(editor) {
    await press(editor, 'deviceNotFound', 'OFFLINE MODE', TOP);
    await press(editor, 'offline', 'OK', TOP);
    // The start-up screen goes half a second after the page is built; until then it takes clicks.
    await waitFor(() => editor.exec('return $("#startup-loading").length === 0'), { what: 'the start-up screen to go' });
}

// ORVANT_SCREENSHOTS=folder keeps a picture of the page for the README.
async function screenshot(editor, name) {
    const folder = process.env.ORVANT_SCREENSHOTS;
    if (folder) {
        fs.writeFileSync(path.join(folder, name), Buffer.from(await editor.driver.takeScreenshot(), 'base64'));
    }
}

test('the search box filters patches of every liveset by name and tag; stars make the favourites view and are kept', async (t) => {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    let editor = await env.launch();
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    await offline(editor);
    await editor.exec(`
        var names = [['CLEAN SPARKLE', 'CRUNCH RHYTHM', 'LEAD SOLO', 'AMBIENT SWELL'],
                     ['BLUES LEAD', 'CLEAN CHORUS', 'METAL CHUG'],
                     ['FUNK CLEAN', 'JAZZ WARM', 'LEAD OCTAVE', 'DOOM']];
        var tags = { 'LEAD SOLO': ['live', 'solo'], 'CLEAN CHORUS': ['live'], 'JAZZ WARM': ['studio'], 'AMBIENT SWELL': ['worship', 'live'] };
        names.forEach(function (set, n) {
            var patches = set.map(function (name) {
                var c = LibrarianCell.empty();
                c.setName(name);
                c.tags = tags[name] || [];
                return c;
            });
            librarianServices.createLiveset(['SUNDAY GIG', 'STUDIO', 'REHEARSAL'][n], patches);
        });
        LibrarianPage.render();`);
    const shown = () => editor.exec(`return $('#lib-patch-list li[data-index]').map(function () {
        return $(this).find('.lib-name').text() + ' @' + $(this).find('.lib-slot').text(); }).get()`);

    // Ctrl+F from the editor page shows the librarian with the box focused; typing filters over
    // every liveset, in list order.
    assert.equal(await editor.exec('return Pages.current()'), 'editor');
    await editor.driver.actions().keyDown('\uE009').sendKeys('f').keyUp('\uE009').perform();
    await waitFor(() => editor.exec('return document.activeElement.id === "lib-search" && Pages.current() === "librarian"'),
        { what: 'the search box' });
    await editor.driver.switchTo().activeElement().sendKeys('clean');
    assert.deepEqual(await shown(), ['FUNK CLEAN @REHEARSAL', 'CLEAN CHORUS @STUDIO', 'CLEAN SPARKLE @SUNDAY GIG']);
    await editor.exec('$("#lib-search").val("#live").trigger("input")');
    assert.deepEqual(await shown(), ['CLEAN CHORUS @STUDIO', 'LEAD SOLO @SUNDAY GIG', 'AMBIENT SWELL @SUNDAY GIG']);

    // A star clicked in the results; Enter in the box goes to the first result, S stars it.
    await (await editor.driver.findElement(By.css('#lib-patch-list li[data-index="1"] .lib-star'))).click();
    await screenshot(editor, 'librarian-search.png');
    await editor.exec('$("#lib-search").val("lead").trigger("input")');
    await (await editor.driver.findElement(By.css('#lib-search'))).sendKeys('\uE007');
    assert.equal(await editor.exec('return document.activeElement.closest("#lib-patch-list") !== null'), true);
    await editor.driver.switchTo().activeElement().sendKeys('s');
    await editor.exec('$("#lib-search").val("").trigger("input")');
    await click(editor, '#lib-favorites');
    assert.deepEqual(await shown(), ['LEAD OCTAVE @REHEARSAL', 'LEAD SOLO @SUNDAY GIG']);
    assert.equal(await editor.exec('return $("#lib-liveset-title").text()'), 'FAVOURITES');
    await editor.exec('$("#lib-search").val("#solo").trigger("input")');
    assert.deepEqual(await shown(), ['LEAD SOLO @SUNDAY GIG']);

    // A found patch dragged onto another liveset moves there, as a liveset's own row would.
    await click(editor, '#lib-favorites');
    await editor.exec('$("#lib-search").val("jazz").trigger("input")');
    assert.deepEqual(await shown(), ['JAZZ WARM @REHEARSAL']);
    const gig = '#lib-liveset-list li[data-id="' + await editor.exec(`return librarianServices.livesets().filter(function (l) {
        return l.name.trim() === 'SUNDAY GIG'; })[0].id`) + '"]';
    await dragTo(editor, '#lib-patch-list li[data-index="0"]', gig);
    await waitFor(async () => (await shown())[0] === 'JAZZ WARM @SUNDAY GIG', { what: 'the found patch in SUNDAY GIG' });
    // What the storage holds: each liveset's patch names.
    const stored = await editor.exec(`return librarianServices.livesets().map(function (l) {
        return l.name.trim() + ': ' + JSON.parse($$app.storage2(String(l.id))).data[0].map(function (c) {
            return hexToAscii(c.paramSet['PATCH%PATCH_COM'].slice(0, 16).join('')).trim(); }).join(', '); })`);
    assert.deepEqual(stored, ['REHEARSAL: FUNK CLEAN, LEAD OCTAVE, DOOM', 'STUDIO: BLUES LEAD, CLEAN CHORUS, METAL CHUG',
        'SUNDAY GIG: CLEAN SPARKLE, CRUNCH RHYTHM, LEAD SOLO, AMBIENT SWELL, JAZZ WARM', 'LIVESET 1: ']);
    assert.equal(await editor.exec('return $("#lib-undo").attr("title")'), 'Undo move patch "JAZZ WARM" (Ctrl+Z)');

    // Kept with the livesets: a new start finds the same favourites.
    await editor.exit();
    editor = await env.launch();
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    await offline(editor);
    assert.deepEqual(await editor.exec(`return LibrarianSearch.search(librarianServices.livesets(), '', { favorites: true })
        .map(function (r) { return r.cell.name().trim() + ' ' + r.cell.tags.join(','); })`), ['LEAD OCTAVE ', 'LEAD SOLO live,solo']);
});

test('a .syx dragged from another program onto the window is imported', async (t) => {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const editor = await env.launch();
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && $("#lib-liveset-list").length === 1'),
        { what: 'the editor page' });
    await offline(editor);
    const file = path.join(env.home.tmp, 'Dropped Tone.syx');
    fs.writeFileSync(file, Buffer.from(dt1('10', '30000000', ascii('DROPPED')) + dt1('10', '30003000', AMP), 'hex'));

    // A file manager's window beside the editor's, offering the file.
    const window = await env.display.editorWindow();
    const source = spawn(path.join(buildDir, 'orvant-drag-source'), ['1100', '100', file],
        { env: { ...process.env, ...env.env() }, stdio: ['ignore', 'pipe', 'inherit'] });
    t.after(() => source.exitCode === null && source.kill());
    let said = '';
    source.stdout.on('data', (d) => { said += d; });
    await waitFor(() => said.includes('ready'), { what: 'the drag source' });
    // Its window stands where the drag begins, as the X server sees it.
    await waitFor(async () => /"[^"]*": \("orvant-drag-source" [^)]*\)\s+160x100\+\d+\+\d+\s+\+1100\+100/
        .test((await env.display.x('xwininfo', ['-root', '-tree'])).stdout), { what: 'the drag source\'s window at 1100, 100' });
    const target = [window.x + Math.floor(window.width / 2), window.y + Math.floor(window.height / 2)];
    const moved = await run('xdotool', ['mousemove', '1180', '150', 'mousedown', '1', 'mousemove', '1170', '155',
        'sleep', '0.2', 'mousemove', '1000', '250', 'sleep', '0.2', 'mousemove', String(target[0] + 10), String(target[1]),
        'sleep', '0.2', 'mousemove', String(target[0]), String(target[1]), 'sleep', '0.5', 'mouseup', '1'],
    { env: { ...process.env, DISPLAY: env.display.name } });
    assert.equal(moved.status, 0, moved.stderr);
    await waitFor(() => said.includes('dropped'), { what: 'the drop' });
    assert.ok(!said.includes('not dropped'), said);
    await waitFor(() => editor.exec('return librarianServices.livesets()[0].name === "Dropped Tone"'), { what: 'the imported liveset' });
    assert.deepEqual(await editor.exec(`var l = librarianServices.livesets()[0];
        return [l.patches.length, l.patches[0].name(), l.patches[0].paramSet['PATCH%AMP'].join(''), Pages.current()]`),
    [1, 'DROPPED         ', AMP, 'librarian']);
});
