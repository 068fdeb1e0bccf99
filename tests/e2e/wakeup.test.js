'use strict';
// Resume from suspend: logind's PrepareForSleep(false) on the system bus becomes "wakeup".
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { TestEnvironment, run } = require('./lib/program');

const signal = path.join(__dirname, 'fixtures', 'sleep-signal.py');

test('a resume posts "wakeup"; going to sleep and signals from others post nothing', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const bus = await env.startSystemBus();
  const editor = await env.launch({ env: { DBUS_SYSTEM_BUS_ADDRESS: bus } });
  await editor.openProbe();

  // The system's Python, which has the GObject bindings.
  for (const [who, sleeping] of [['stranger', 'false'], ['own', 'true'], ['own', 'false']]) {
    const sent = await run('/usr/bin/python3', [signal, bus, who, sleeping]);
    assert.equal(sent.status, 0, sent.stderr);
  }
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fwakeup\fPBT_APMRESUMESUSPEND']);
  await editor.exec('$$app.control(arguments[0])', 'set_window_size:{"mode":"min"}');
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fset_window_size\f{"result":1}']);
});
