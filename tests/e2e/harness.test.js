'use strict';
// The fixtures themselves where a busy machine takes them: a start that fails ends what it had
// started, and a file that hangs is ended at its limit with the name of the test that hung.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Display, TestHome, run, descendants, sourceDir, waitFor, scaled } = require('./lib/program');
const { isRunning } = require('./lib/processTree');

test('a window manager that never comes fails the start, which ends what it started', async (t) => {
  const home = new TestHome();
  t.after(() => home.remove());
  const bin = path.join(home.root, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'openbox'), '#!/bin/sh\nexec sleep 1000\n', { mode: 0o755 });
  const before = new Set(descendants(process.pid));
  const path0 = process.env.PATH;
  process.env.PATH = `${bin}:${path0}`;
  let failed;
  try {
    failed = await Display.start({ windowManager: true, timeout: 300, env: home.env() }).catch((e) => e);
  } finally {
    process.env.PATH = path0;
  }
  assert.ok(failed instanceof Error, 'the start failed');
  assert.match(failed.message, /waiting for the window manager/);
  const left = descendants(process.pid).filter((p) => !before.has(p) && isRunning(p));
  assert.deepEqual(left, [], 'nothing it started is left running');
});

test('a file that hangs is ended at its limit, says which test, and leaves nothing running', async (t) => {
  const pidFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'orvant-hangs-')), 'pid');
  t.after(() => fs.rmSync(path.dirname(pidFile), { recursive: true, force: true }));
  const ran = await run(process.execPath, [path.join(sourceDir, 'scripts', 'run-node-test'), '--limit', '2',
    path.join(__dirname, 'fixtures', 'hangs.js')], { env: { ...process.env, HANGS_PID_FILE: pidFile }, timeout: 60000 });
  assert.equal(ran.timedOut, false, 'the runner itself ended');
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.match(ran.stderr, /passed its time limit/);
  assert.match(ran.stderr, /ended during "waits for ever"/);
  assert.match(ran.stderr, /waiting for "a child that never ends"/, 'the wait under way is named');
  assert.match(ran.stdout, /^ok 1 - passes$/m, 'what ran before is reported');
  const child = Number(fs.readFileSync(pidFile, 'utf8'));
  assert.equal(isRunning(child), false, `the hanging test's child ${child} was ended`);
});

test('a wait whose check never answers ends at its limit and says so', async () => {
  const began = Date.now();
  const failed = await waitFor(() => new Promise(() => {}), { timeout: 200, what: 'a page that hangs' }).catch((e) => e);
  assert.ok(failed instanceof Error, 'the wait failed');
  assert.match(failed.message, /waiting for a page that hangs: the last check did not answer/);
  assert.ok(Date.now() - began < scaled(200 + 5000) + 2000, `ended after ${Date.now() - began} ms`);
});
