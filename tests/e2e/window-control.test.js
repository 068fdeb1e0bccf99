'use strict';
// Window control from the content: $$app.control("set_window_size:{...}").
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');

const reply = 'app\fcommand\fset_window_size\f{"result":1}';

test('set_window_size resizes within the limits it keeps, and replies', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();

  const steps = [
    // [request parameters, client size afterwards]
    ['{"width":800,"height":600}', [950, 618]], // the minimum 950×618 holds
    ['{"mode":"min","width":1000,"height":700}', [1000, 700]],
    ['{"mode":"min","width":1000,"height":700}', [1000, 700]], // no change, still a reply
    ['{"mode":"min","width":800,"height":600}', [1000, 700]], // a lower minimum shrinks nothing
    ['{"width":800,"height":600}', [800, 600]],
    ['{"width":1250,"height":750}', [1250, 750]],
    ['{"width":40000,"height":40000}', [1280, 800]], // held to the screen's work area
    ['{"mode":"max","width":1200}', [1200, 800]], // only the width has a maximum
    ['', [800, 600]], // 0×0, enlarged to the minimum
  ];
  for (const [parameters, size] of steps) {
    await editor.exec('$$app.control(arguments[0])', `set_window_size:${parameters}`);
    assert.deepEqual(await editor.waitForEvents(1), [reply], parameters);
    await waitFor(async () => String(await editor.exec('return [innerWidth, innerHeight]')) === String(size),
      { what: `${size} after ${parameters}` });
  }
});

test('requests without ":", other commands and bad parameters change nothing and post nothing', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();

  for (const request of ['set_window_size', 'set_window_sizes:{}', 'resize:{"width":1000}',
    'set_window_size:[1000,700]', 'set_window_size:{"width":"wide"}', 'set_window_size:{oops'])
    await editor.exec('$$app.control(arguments[0])', request);
  // Requests are handled in order: the first event is the reply to this one.
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"mode":"min","width":1000,"height":700}');
  assert.deepEqual(await editor.waitForEvents(1), [reply]);
  await waitFor(async () => String(await editor.exec('return [innerWidth, innerHeight]')) === '1000,700',
    { what: 'the marker request to resize' });
  assert.deepEqual(await editor.events(), []);
});
