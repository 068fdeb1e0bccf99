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
