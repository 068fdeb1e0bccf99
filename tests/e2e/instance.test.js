'use strict';
// One instance per name: a second start hands its arguments to the running window, and only
// to a window of the same user.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor, editorPath } = require('./lib/program');

const lockName = 'com.tarvik.orvant.tk30-editor.wndclass';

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

test('arguments that are not UTF-8 arrive with U+FFFD in place of the bad bytes, and nothing crashes', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  // The first start's own command line, as a shell passes a Latin-1 file name.
  const wrapper = path.join(env.home.root, 'start-latin1');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec '${editorPath}' "$@" "$(printf '/tmp/caf\\351.tsl')"\n`,
    { mode: 0o755 });
  const editor = await env.launch({ binary: wrapper, processName: path.basename(editorPath) });
  await waitFor(() => editor.exec('return typeof $$app === "object" && document.readyState === "complete"'),
    { what: 'the content page' });
  // The page has said it is ready and handled its "open" event: the name with U+FFFD.
  const notice = await waitFor(() => editor.exec('var n = Notice.last(); return /was not opened/.test(n) && n'),
    { what: 'the notice of the first start\'s file', seen: async () => `the notice: ${await editor.exec('return Notice.last()')}` });
  assert.match(notice, /^"caf\ufffd\.tsl" was not opened/);
  assert.ok(editor.isRunning());
  await editor.openProbe();

  // A second start's arguments: a Latin-1 name, and a lone first byte of a UTF-8 sequence.
  const second = await env.startPlain(
    ['-c', 'exec "$0" "$(printf \'/tmp/n\\351e\')" "$(printf \'\\303\')"', editorPath],
    { binary: '/bin/sh' });
  assert.equal(second.status, 0, second.stderr);
  assert.deepEqual(await editor.waitForEvents(2),
    ['app\fcommand\fopen\f/tmp/n\ufffde', 'app\fcommand\fopen\f\ufffd']);
  assert.ok(editor.isRunning());
});

test('--help and --version print and exit 0, an unknown option exits 2, without a display or the running window', async (t) => {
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
  // A switch it does not know is refused with the usage, and nothing reaches the window.
  for (const args of [['--bogus'], ['-x'], ['--help=foo'], ['song.lvx', '--versio'], ['-hV']]) {
    const result = await env.startPlain(args, { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    assert.equal(result.status, 2, `${args}: ${result.stdout}${result.stderr}`);
    assert.equal(result.stdout, '', args.join(' '));
    const option = args.find((a) => a.startsWith('-'));
    assert.match(result.stderr, new RegExp(`^tk30-editor: unrecognized option '${option}'\nUsage: tk30-editor `), args.join(' '));
  }
  // After "--" a name that looks like a switch is a file for the running window; it is the
  // first event the window gets, so none of the refused starts above sent anything.
  const file = await env.startPlain(['--', '--help']);
  assert.equal(file.status, 0, file.stderr);
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fopen\f--help']);
  const dash = await env.startPlain(['-']);
  assert.equal(dash.status, 0, dash.stderr);
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fopen\f-']);
});

test('a command line too long to hand over is refused aloud, not dropped', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();

  // Ten arguments of 110 000 bytes: over the 1 MiB a hand-over carries.
  const long = Array.from({ length: 10 }, (_, i) => `${i}`.repeat(110000));
  const second = await env.startPlain(long);
  assert.equal(second.status, 1);
  assert.match(second.stderr, /too long to hand to the running editor/);
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"mode":"min"}');
  assert.deepEqual(await editor.waitForEvents(1), [reply]);
});

test('in a runtime folder others may write to, the lock and socket go to a folder of our own', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const shared = path.join(env.home.root, 'shared-runtime');
  fs.mkdirSync(shared);
  fs.chmodSync(shared, 0o1777);
  // What another user could have planted there before the editor started.
  const target = path.join(env.home.tmp, 'planted-target');
  fs.symlinkSync(target, path.join(shared, `${lockName}.lock`));
  fs.writeFileSync(path.join(shared, `${lockName}.sock`), '');
  const runtime = { XDG_RUNTIME_DIR: shared };

  const editor = await env.launch({ env: runtime });
  await editor.openProbe();
  const own = path.join(shared, `orvant-${process.getuid()}`);
  assert.equal(fs.statSync(own).mode & 0o7777, 0o700);
  assert.ok(fs.existsSync(path.join(own, `${lockName}.lock`)));
  assert.ok(fs.statSync(path.join(own, `${lockName}.sock`)).isSocket());
  assert.equal(fs.existsSync(target), false);

  const second = await env.startPlain(['to the window'], { env: runtime });
  assert.equal(second.status, 0, second.stderr);
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fopen\fto the window']);
});

test('a second start hands nothing to a socket of another user', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  // Another user's process holding the lock and listening on the socket (made here by root,
  // which then becomes "nobody" before it listens, as the peer credentials are taken there).
  const received = path.join(env.home.tmp, 'received');
  fs.writeFileSync(received, '');
  const listener = spawn('python3', ['-c', `
import fcntl, os, socket, sys
lock = open(sys.argv[1] + '.lock', 'w'); fcntl.flock(lock, fcntl.LOCK_EX)
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1] + '.sock')
fd = os.open(sys.argv[2], os.O_WRONLY)
os.setgid(65534); os.setuid(65534)
s.listen(4); print('ready', flush=True)
c, _ = s.accept(); data = b''
while True:
    chunk = c.recv(65536)
    if not chunk: break
    data += chunk
os.write(fd, str(len(data)).encode())
`, path.join(env.home.runtime, lockName), received], { stdio: ['ignore', 'pipe', 'inherit'] });
  env.processes.push(listener);
  let out = '';
  listener.stdout.on('data', (d) => { out += d; });
  await waitFor(() => out.includes('ready'), { what: 'the other user\'s listener' });

  const second = await env.startPlain(['/home/someone/secret.tsl']);
  assert.equal(second.status, 1);
  assert.match(second.stderr, /belongs to another user; nothing was sent/);
  await waitFor(() => fs.readFileSync(received, 'utf8') !== '', { what: 'the listener to finish' });
  assert.equal(fs.readFileSync(received, 'utf8'), '0');
});
