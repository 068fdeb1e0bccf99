'use strict';
// One instance per name: a second start hands its arguments to the running window.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment } = require('./lib/program');

const reply = 'app\fcommand\fset_window_size\f{"result":1}';

test('a second start hands its arguments over as "open" events in order and exits 0', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();

  const second = await env.startPlain(['first one', '/not/there/second.tsl']);
  assert.equal(second.status, 0, second.stderr);
  assert.deepEqual(await editor.waitForEvents(2), [
    'app\fcommand\fopen\ffirst one',
    'app\fcommand\fopen\f/not/there/second.tsl',
  ]);

  // A file named relative to the second start's folder arrives as the file's full path.
  fs.writeFileSync(path.join(env.home.tmp, 'patch.tsl'), '');
  const relative = await env.startPlain(['patch.tsl'], { cwd: env.home.tmp });
  assert.equal(relative.status, 0, relative.stderr);
  assert.deepEqual(await editor.waitForEvents(1),
    [`app\fcommand\fopen\f${path.join(env.home.tmp, 'patch.tsl')}`]);

  // Without arguments the second start only raises the window: the next event is the reply
  // to a request made after it.
  const bare = await env.startPlain([]);
  assert.equal(bare.status, 0, bare.stderr);
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"mode":"min"}');
  assert.deepEqual(await editor.waitForEvents(1), [reply]);
  assert.ok(editor.isRunning());
});

test('--help and --version print and exit 0 without a display or the running window', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();

  for (const [args, pattern] of [
    [['--help'], /^Usage: tk30-editor \[OPTION\]\.\.\. \[FILE\]\.\.\.$[\s\S]*ORVANT_MIDI_API[\s\S]*registry\.ini/m],
    [['-h'], /^Usage: tk30-editor/],
    [['--version'], /^tk30-editor \d+\.\d+\.\d+\n$/],
    [['song.lvx', '--version'], /^tk30-editor \d+\.\d+\.\d+\n$/],
  ]) {
    const result = await env.startPlain(args, { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, pattern);
  }
  // After "--" a name that looks like a switch is a file for the running window.
  const file = await env.startPlain(['--', '--help']);
  assert.equal(file.status, 0, file.stderr);
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fopen\f--help']);
});
