'use strict';
// Start-up: the window with the content's start page, leftovers of killed writes removed, the
// bundle unpacked at every start (and a plain word when the disk is too full for it), the
// unzip's refusal of unsafe archives, and automation only on request.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { TestEnvironment, buildDir, descendants, editorPath, run, waitFor } = require('./lib/program');

test('the window shows the start page with the bridge, and a second start unpacks the bundle again', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  // What writes killed mid-way left, beside files of the user's that only look alike.
  const config = path.dirname(env.home.registryFile);
  const pref = path.join(env.home.dataFolder, 'pref');
  const stale = [path.join(config, '.registry.ini.Ab3dE9.orvant-tmp'), path.join(pref, '.7.x1Y2z3.orvant-tmp')];
  const kept = [path.join(pref, '7.Ab3dE9'), path.join(pref, '.7.orvant-tmp')];
  for (const file of [...stale, ...kept]) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, 'x'.repeat(4096));
  }
  const editor = await env.launch();
  assert.deepEqual(stale.filter((f) => fs.existsSync(f)), []);
  assert.deepEqual(kept.filter((f) => fs.existsSync(f)), kept);

  assert.equal(await editor.driver.getTitle(), 'TK-30 Editor');
  assert.equal(await editor.exec('return typeof $$app.getevent'), 'function');
  // The version the window shows is the one --version prints.
  const version = await env.startPlain(['--version']);
  assert.match(version.stdout, /^tk30-editor \d+\.\d+\.\d+\n$/);
  await waitFor(() => editor.exec('return $("#app-version").text() !== "Ver."'), { what: 'the version shown' });
  assert.equal(await editor.exec('return $("#app-version").text()'), 'Ver.' + version.stdout.trim().split(' ')[1]);
  const window = await env.display.editorWindow();
  assert.equal(window.title, 'TK-30 Editor');
  assert.deepEqual([window.width, window.height], [950, 618]);
  assert.deepEqual(await editor.exec('return [innerWidth, innerHeight]'), [950, 618]);
  // The page is really drawn in the window, not only loaded behind a blank one.
  await waitFor(async () => (await env.display.colourCount(window.id)) > 50, { what: 'the page drawn' });

  const index = path.join(env.home.contentFolder, 'index.html');
  const packed = fs.readFileSync(path.join(buildDir, 'bundle', 'stage', 'html', 'index.html'), 'utf8');
  assert.equal(fs.readFileSync(index, 'utf8'), packed);
  assert.ok(fs.existsSync(path.join(env.home.dataFolder, 'tmp.zip')));
  fs.writeFileSync(index, 'changed by hand');
  await editor.exit();

  const again = await env.launch();
  assert.equal(fs.readFileSync(index, 'utf8'), packed);
  assert.equal(await again.driver.getTitle(), 'TK-30 Editor');
});

test('an archive with a "../" entry is refused and nothing lands outside the destination', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const archive = path.join(env.home.tmp, 'evil.zip');
  const made = await run('python3', ['-c', [
    'import sys, zipfile',
    'with zipfile.ZipFile(sys.argv[1], "w") as z:',
    '    z.writestr("good.txt", "fine")',
    '    z.writestr("../evil.txt", "escaped")',
  ].join('\n'), archive]);
  assert.equal(made.status, 0, made.stderr);
  const destination = path.join(env.home.tmp, 'out', 'inner');

  const editor = await env.launch();
  await editor.openProbe();
  const outcome = await editor.exec(
    'try { $$fs.unzip(arguments[0], arguments[1]); return "unpacked"; } catch (e) { return "refused"; }',
    archive, destination);
  assert.equal(outcome, 'refused');
  assert.ok(!fs.existsSync(path.join(destination, 'good.txt')));
  assert.ok(!fs.existsSync(path.join(env.home.tmp, 'out', 'evil.txt')));
});

test('without --automation no WebDriver session can drive the window', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  await assert.rejects(env.launch({ automation: false, timeout: 8000 }));
});

test('a disk too full for the interface gets a dialog naming the folder and the space, and no archive is left', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const bundle = fs.statSync(path.join(buildDir, 'bundle', 'bundle.zip')).size;
  const vendor = path.join(env.home.data, 'Tarvik');
  fs.mkdirSync(vendor);
  // Too small for the archive itself, then room for the archive but not for what it holds.
  for (const size of [256 * 1024, bundle + 256 * 1024]) {
    // A small file system of its own, seen only by the editor (a mount namespace of its own).
    const script = 'mount -t tmpfs -o size=$1 tmpfs "$2" || exit 99; "$3"; echo "status $?";' +
      ' cd "$2" && find . -name "*.zip*" -o -name "*.orvant-tmp*"';
    const child = spawn('unshare', ['-m', 'sh', '-c', script, 'sh', `${size}`, vendor, editorPath],
      { env: { ...process.env, ...env.env() }, stdio: ['ignore', 'pipe', 'pipe'] });
    env.processes.push(child);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const closed = new Promise((resolve) => child.on('close', resolve));

    let ended = false;
    closed.then(() => { ended = true; });
    // A loaded machine may take a while to open the display; an editor that ended instead is
    // reported with what it said.
    const dialog = await waitFor(async () => {
      if (ended)
        return 'ended';
      const { stdout: tree } = await env.display.x('xwininfo', ['-root', '-tree']);
      return /"TK-30 Editor": \("tk30-editor"/.test(tree);
    }, { timeout: 30000, what: `the dialog (${size} bytes)` })
      .catch((error) => { throw new Error(`${error.message}\nstdout: ${stdout}\nstderr: ${stderr}`); });
    assert.equal(dialog, true, `the editor ended without a dialog\nstdout: ${stdout}\nstderr: ${stderr}`);
    await waitFor(() => stderr.includes('start the editor again'), { what: 'the message on stderr' });
    const folder = `${path.join(vendor, 'tk30-editor')}/`;
    assert.match(stderr, new RegExp(`could not be unpacked into ${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    assert.match(stderr, /It needs about \d+\.\d MB there and only \d+\.\d MB are free: make \d+\.\d MB more space/);
    // The dialog waits for the user; a session ending takes it down like a click on Close.
    for (const pid of descendants(child.pid))
      process.kill(pid, 'SIGTERM');
    await closed;
    assert.match(stdout, /^status \d+\n$/, `left behind: ${stdout}`);
  }
});
