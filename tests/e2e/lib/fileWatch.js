'use strict';
// Loaded first into every node test file by scripts/run-node-test (node --require).
// - Names the test that was running when the file is ended from outside: the runner sends
//   SIGTERM when the file passes its time limit, and ctest or a user may send one too.
// - Turns SIGTERM, SIGINT and SIGHUP into process.exit, so that every helper's "exit" handler
//   ends what it started (node's default for these signals skips the handlers).
// - At exit ends whatever this process still has running below it, also what no helper tracks
//   (a server a test spawned itself): a file's process never leaves a display, a JACK server
//   or an editor behind to hold the run open.
const { beforeEach, afterEach } = require('node:test');
const { descendants, isRunning, signal } = require('./processTree');

const running = [];
beforeEach((t) => { running.push({ name: t.name, since: Date.now() }); });
afterEach((t) => {
  const at = running.findIndex((r) => r.name === t.name);
  if (at >= 0)
    running.splice(at, 1);
});

const SIGNALS = { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 };
for (const [signal, number] of Object.entries(SIGNALS)) {
  process.on(signal, () => {
    const now = Date.now();
    const what = running.length
      ? running.map((r) => `"${r.name}" (running for ${((now - r.since) / 1000).toFixed(1)} s)`).join(' in ')
      : 'no test (between tests or in a hook)';
    const waits = [...(global.orvantActiveWaits || [])]
      .map((w) => `"${w.what}" (for ${((now - w.since) / 1000).toFixed(1)} s)`);
    const waiting = waits.length ? `, waiting for ${waits.join(', ')}` : '';
    process.stderr.write(`\n# ${signal}: the file was ended during ${what}${waiting}; ending what it started\n`);
    process.exit(128 + number);
  });
}

// Everything below this process gets SIGTERM first (what a JACK server and the editor need to
// end cleanly), a moment to end, then SIGKILL. The helpers' own handlers, which run after this
// one, then find their processes gone; the temporary homes go after the processes using them.
function sweep() {
  const left = descendants(process.pid);
  if (left.length === 0)
    return;
  left.forEach((pid) => signal(pid, 'SIGTERM'));
  // An exit handler cannot wait asynchronously; a second is enough for what took SIGTERM.
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const end = Date.now() + 1000;
  while (left.some(isRunning) && Date.now() < end)
    Atomics.wait(pause, 0, 0, 20);
  // What started meanwhile (a browser's helpers) goes too.
  [...left, ...descendants(process.pid)].forEach((pid) => signal(pid, 'SIGKILL'));
}

process.on('exit', sweep);
