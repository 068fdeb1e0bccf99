'use strict';
// The window's geometry in the settings store: restored at start, saved when it closes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor, run } = require('./lib/program');

async function clientSize(editor) {
  return editor.exec('return [innerWidth, innerHeight]');
}

test('the geometry is saved on close and restored on the next start', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  env.home.writeRegistry({ x: 40, y: 30, width: 1000, height: 700 });

  const editor = await env.launch();
  const window = await env.display.editorWindow();
  assert.deepEqual([window.x, window.y, window.width, window.height], [40, 30, 1000, 700]);
  await editor.openProbe();
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"width":1100,"height":720}');
  await editor.waitForEvents(1);
  await waitFor(async () => String(await clientSize(editor)) === '1100,720', { what: 'the new size' });
  await editor.exit();

  assert.deepEqual(env.home.registry().dword,
    { x: '40', y: '30', width: '1100', height: '720', maximized: '0' });
  await env.launch();
  const restored = await env.display.editorWindow();
  assert.deepEqual([restored.x, restored.y, restored.width, restored.height], [40, 30, 1100, 720]);
});

test('a stored place outside every monitor is not used, nor a stored size larger than every monitor', async (t) => {
  for (const [stored, size] of [
    [{ x: 5000, y: 4000, width: 1500, height: 900 }, [950, 618]],
    [{ x: 0, y: 0, width: 100000, height: 700 }, [950, 618]],
    [{ x: 10, y: 10, width: 1280, height: 800 }, [1280, 800]],
  ]) {
    const env = await TestEnvironment.create();
    try {
      env.home.writeRegistry(stored);
      const editor = await env.launch();
      const window = await env.display.editorWindow();
      assert.ok(window.x < 1280 && window.y < 800, `placed at ${window.x},${window.y}`);
      assert.deepEqual([window.width, window.height], size, JSON.stringify(stored));
      await editor.openProbe(); // the page lives
    } finally {
      await env.close();
    }
  }
});

test('a size larger than the screen is held to its work area, and so is what the close stores', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"width":40000,"height":40000}');
  await editor.waitForEvents(1);
  await waitFor(async () => String(await clientSize(editor)) === '1280,800', { what: 'the held size' });
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"mode":"min","width":40000}');
  await editor.waitForEvents(1);
  assert.deepEqual(await clientSize(editor), [1280, 800]);
  await editor.exit();
  const stored = env.home.registry().dword;
  assert.deepEqual([stored.width, stored.height], ['1280', '800']);
});

test('a window closed maximized opens maximized, keeps its normal size, and its close button only asks', async (t) => {
  const env = await TestEnvironment.create({ windowManager: true });
  t.after(() => env.close());
  env.home.writeRegistry({ x: 50, y: 60, width: 1000, height: 700, maximized: 1 });

  const editor = await env.launch();
  const window = await waitFor(() => env.display.editorWindow(), { what: 'the window' });
  await waitFor(async () => /MAXIMIZED_HORZ/.test(await env.display.windowState(window.id)),
    { what: 'the window to be maximized' });
  await editor.openProbe();

  // The close button (Alt+F4 through the window manager) posts "exit" and closes nothing.
  const key = await run('xdotool', ['windowactivate', '--sync', window.id, 'key', '--clearmodifiers', 'alt+F4'],
    { env: { ...process.env, DISPLAY: env.display.name } });
  assert.equal(key.status, 0, key.stderr);
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fexit\f']);
  assert.ok(editor.isRunning());
  assert.ok(await env.display.editorWindow());

  await editor.exit();
  const stored = env.home.registry().dword;
  assert.equal(stored.maximized, '1');
  assert.deepEqual([stored.width, stored.height], ['1000', '700']);
});

test('Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page, and the zoom is there at the next start', async (t) => {
  const { Key } = require('selenium-webdriver');
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  env.home.writeRegistry({ width: 1000, height: 700 });
  const keys = async (editor, key) => {
    await editor.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  };
  const width = (editor) => editor.exec('return innerWidth');

  let editor = await env.launch();
  await waitFor(() => editor.exec('return typeof ZoomKeys !== "undefined"'), { what: 'the page' });
  assert.equal(await width(editor), 1000);
  await keys(editor, '=');
  await waitFor(async () => (await width(editor)) === Math.round(1000 / 1.1), { what: 'zoomed to 110 %' });
  await keys(editor, '=');
  await waitFor(async () => (await width(editor)) === Math.round(1000 / 1.25), { what: 'zoomed to 125 %' });
  await keys(editor, '-');
  await waitFor(async () => (await width(editor)) === Math.round(1000 / 1.1), { what: 'back to 110 %' });
  await editor.exit();
  assert.equal(env.home.registry().dword.zoom, '110');

  editor = await env.launch();
  await waitFor(() => editor.exec('return typeof ZoomKeys !== "undefined"'), { what: 'the page' });
  assert.equal(await width(editor), Math.round(1000 / 1.1));
  await keys(editor, '0');
  await waitFor(async () => (await width(editor)) === 1000, { what: '100 %' });
  await editor.exit();
  assert.equal(env.home.registry().dword.zoom, '100');
});
