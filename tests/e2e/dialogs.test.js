'use strict';
// The file dialogs, answered through ORVANT_DIALOG_ANSWERS: each request posts exactly one event.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, run, waitFor } = require('./lib/program');

test('each dialog posts its one event, with an empty result on cancel', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const answers = path.join(env.home.root, 'answers.txt');
  const cases = [
    // [call, answer, event]; the bridge's JSON writes "/" as "\/".
    ['$$fs.openmediafile("")', '/music/Take 1.wav',
      'fs\fopenmediafile\f{"title":"Take 1","url":"\\/music\\/Take 1.wav"}'],
    ['$$fs.openmediafile("/music")', '', 'fs\fopenmediafile\f'],
    ['$$fs.openmediafile("")', '/music/Untitled', 'fs\fopenmediafile\f{"title":"Untitled","url":"\\/music\\/Untitled"}'],
    ['$$fs.openfilename(\'["wav","syx"]\')', '/docs/a.syx', 'fs\fopenfilename\f/docs/a.syx'],
    ['$$fs.openfilename()', '', 'fs\fopenfilename\f'],
    ['$$fs.savefilename("backup", "syx")', '/docs/patch', 'fs\fsavefilename\f/docs/patch.syx'],
    ['$$fs.savefilename("backup", "syx")', '/docs/patch.tsl', 'fs\fsavefilename\f/docs/patch.tsl'],
    ['$$fs.savefilename("backup", "")', '/docs/plain', 'fs\fsavefilename\f/docs/plain'],
    ['$$fs.savefilename("backup", "syx")', '', 'fs\fsavefilename\f'],
  ];
  fs.writeFileSync(answers, cases.map(([, answer]) => answer).join('\n') + '\n');

  const editor = await env.launch({ env: { ORVANT_DIALOG_ANSWERS: answers } });
  await editor.openProbe();
  for (const [call, , event] of cases) {
    await editor.exec(call);
    assert.deepEqual(await editor.waitForEvents(1), [event], call);
  }
  // With the answers used up a dialog is cancelled.
  await editor.exec('$$fs.openfilename()');
  assert.deepEqual(await editor.waitForEvents(1), ['fs\fopenfilename\f']);
  assert.deepEqual(await editor.events(), []);
});

test('a chosen file name that is not UTF-8 arrives with U+FFFD in place of the bad byte', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const answers = path.join(env.home.root, 'answers.txt');
  const latin1 = (text) => Buffer.from(text, 'latin1');
  fs.writeFileSync(answers, Buffer.concat([latin1('/docs/caf\xe9.syx\n'), latin1('/music/\xe9t\xe9.wav\n')]));
  const editor = await env.launch({ env: { ORVANT_DIALOG_ANSWERS: answers } });
  await editor.openProbe();
  await editor.exec('$$fs.openfilename()');
  assert.deepEqual(await editor.waitForEvents(1), ['fs\fopenfilename\f/docs/caf\ufffd.syx']);
  await editor.exec('$$fs.openmediafile("")');
  assert.deepEqual(await editor.waitForEvents(1),
    ['fs\fopenmediafile\f{"title":"\ufffdt\ufffd","url":"\\/music\\/\ufffdt\ufffd.wav"}']);
  assert.ok(editor.isRunning());
});

test('the desktop dialogs: a chosen file, a typed name that gets its extension, and Escape', async (t) => {
  const env = await TestEnvironment.create({ windowManager: true });
  t.after(() => env.close());
  const music = path.join(env.home.home, 'Music');
  const documents = path.join(env.home.home, 'Documents');
  fs.mkdirSync(music);
  fs.mkdirSync(documents);
  fs.writeFileSync(path.join(music, 'Take 1.wav'), 'RIFF');
  const editor = await env.launch();
  await editor.openProbe();
  const keys = async (...args) => {
    const done = await run('xdotool', args, { env: { ...process.env, DISPLAY: env.display.name } });
    assert.equal(done.status, 0, done.stderr);
  };
  const dialogShown = () => waitFor(async () => {
    const { stdout } = await run('xdotool', ['getactivewindow', 'getwindowname'],
      { env: { ...process.env, DISPLAY: env.display.name } });
    return /TK-30 Editor/.test(stdout) && (await env.display.x('xwininfo', ['-root', '-tree'])).stdout
      .split('\n').filter((line) => /\("tk30-editor"/.test(line) && !/10x10/.test(line)).length > 1;
  }, { what: 'the dialog' });

  // The media dialog opens in ~/Music: the file is chosen by typing its name in the location.
  await editor.exec('$$fs.openmediafile("")');
  await dialogShown();
  await keys('key', 'ctrl+l');
  await keys('type', '--delay', '10', 'Take 1.wav');
  await keys('key', 'Return');
  assert.deepEqual(await editor.waitForEvents(1),
    [`fs\fopenmediafile\f{"title":"Take 1","url":${JSON.stringify(path.join(music, 'Take 1.wav')).replace(/\//g, '\\/')}}`]);

  // The save dialog opens in ~/Documents with the suggested name, here replaced by one typed
  // without extension.
  await editor.exec('$$fs.savefilename("backup", "syx")');
  await dialogShown();
  await keys('key', 'ctrl+a');
  await keys('type', '--delay', '10', 'patch');
  await keys('key', 'Return');
  assert.deepEqual(await editor.waitForEvents(1), [`fs\fsavefilename\f${path.join(documents, 'patch.syx')}`]);

  await editor.exec('$$fs.openfilename(\'["syx"]\')');
  await dialogShown();
  await keys('key', 'Escape');
  assert.deepEqual(await editor.waitForEvents(1), ['fs\fopenfilename\f']);
  // The choosers keep their settings without a session bus and say nothing about it.
  assert.doesNotMatch(editor.log, /CRITICAL|dconf-WARNING/);
});

test('one desktop dialog at a time: a request made while one is open waits for its answer, then opens', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();
  // The editor's windows with a title, as the X server lists them (mapped or not).
  const titled = async (title) => (await env.display.x('xwininfo', ['-root', '-tree'])).stdout.split('\n')
    .map((line) => new RegExp(`^\\s*(0x[0-9a-f]+) "${title}"`).exec(line)).filter(Boolean).map((m) => m[1]);
  const escape = async (id) => {
    const done = await run('xdotool', ['windowfocus', '--sync', id, 'key', 'Escape'],
      { env: { ...process.env, DISPLAY: env.display.name } });
    assert.equal(done.status, 0, done.stderr);
  };

  await editor.exec('$$fs.savefilename("a", "alb", "First dialog")');
  await editor.exec('$$fs.openfilename(\'["lvx"]\', "Second dialog")');
  // The control's reply is handled after both requests: by then a second dialog would be open.
  await editor.exec('$$app.control("set_window_size:{\\"mode\\":\\"min\\"}")');
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fset_window_size\f{"result":1}']);
  const [first] = await waitFor(async () => { const ids = await titled('First dialog'); return ids.length ? ids : null; },
    { what: 'the first dialog' });
  assert.deepEqual(await titled('Second dialog'), []);

  await escape(first);
  assert.deepEqual(await editor.waitForEvents(1), ['fs\fsavefilename\f']);
  const [second] = await waitFor(async () => { const ids = await titled('Second dialog'); return ids.length ? ids : null; },
    { what: 'the second dialog, once the first has answered' });
  await escape(second);
  assert.deepEqual(await editor.waitForEvents(1), ['fs\fopenfilename\f']);
});

test('the page: the button whose dialog is open is busy, and a second click asks for nothing', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  // No MIDI system: the librarian works offline on its stored livesets.
  const editor = await env.launch({ env: { ORVANT_MIDI_API: 'jack', JACK_NO_START_SERVER: '1', JACK_DEFAULT_SERVER: 'none-here' } });
  await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=deviceNotFound]:visible").length > 0'), { what: 'DEVICE NOT FOUND' });
  await editor.exec(`$('.ui-dialog[data-dialog="deviceNotFound"] .ui-dialog-buttonpane button')
    .filter(function () { return $(this).text() === 'OFFLINE MODE'; }).trigger('click');`);
  await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=offline]:visible").length > 0'), { what: 'OFFLINE MODE' });
  await editor.exec(`$('.ui-dialog[data-dialog="offline"] .ui-dialog-buttonpane button').trigger('click');
    $('.menu-item[data-page="librarian"]').trigger('click');
    window.__asked = 0; var f = $native.fs.savefilename; $native.fs.savefilename = function () { window.__asked++; return f.apply(this, arguments); };`);
  const dialogs = async () => (await env.display.x('xwininfo', ['-root', '-tree'])).stdout.split('\n')
    .map((line) => /^\s*(0x[0-9a-f]+) "Save the liveset/.exec(line) || /^\s*(0x[0-9a-f]+) "Export /.exec(line)).filter(Boolean).map((m) => m[1]);
  await waitFor(() => editor.exec('return $("#lib-file-export").is(":visible") && !$("#lib-file-export").prop("disabled")'),
    { what: 'SAVE FILE' });
  await editor.exec('document.getElementById("lib-file-export").click()');
  const [id] = await waitFor(async () => { const ids = await dialogs(); return ids.length ? ids : null; }, { what: 'the save dialog' });
  assert.equal(await editor.exec('return $("#lib-file-export").attr("aria-busy")'), 'true');
  await editor.exec('document.getElementById("lib-file-export").click(); document.getElementById("lib-syx-export").click()');
  assert.equal(await editor.exec('return window.__asked'), 1);
  const done = await run('xdotool', ['windowfocus', '--sync', id, 'key', 'Escape'], { env: { ...process.env, DISPLAY: env.display.name } });
  assert.equal(done.status, 0, done.stderr);
  await waitFor(() => editor.exec('return !fileDialogs.busy() && $("#lib-file-export").attr("aria-busy") === undefined'),
    { what: 'the button free again' });
  assert.deepEqual(await dialogs(), []);
});
