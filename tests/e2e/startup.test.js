'use strict';
// Start-up: the window with the content's start page, the bundle unpacked at every start,
// the unzip's refusal of unsafe archives, and automation only on request.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, buildDir, run, waitFor } = require('./lib/program');

test('the window shows the start page with the bridge, and a second start unpacks the bundle again', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();

  assert.equal(await editor.driver.getTitle(), 'TK-30 Editor');
  assert.equal(await editor.exec('return typeof $$app.getevent'), 'function');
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
