'use strict';
// Start-up time and idle memory of tk30-editor against the floor: a minimal GTK + WebKitGTK
// program (bench/floor) showing the same start page. Without the bridge the content stops at
// once (it needs its native objects), so the floor is measured twice: plain, and with the
// bridge's web extension loaded, which runs the same content as the editor does. All run under
// Xvfb, started by WebKitWebDriver through a wrapper that notes the moment of the exec.
//
//   start:   from the exec to the page's parser start (performance.timing.domLoading), which is
//            when the start page's first script gets to run; "ready" is domInteractive, all
//            of the page's start-up scripts done
//   memory:  resident set (VmRSS) of the program and of its web process, after two seconds
//            without input (the proportional set depends on what else runs, so it is left out)
// Goal: the editor at most 1.2 times the floor on both.
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, descendants, sleep, buildDir, editorPath } = require('../tests/e2e/lib/program');

const RUNS = Number(process.env.ORVANT_BENCH_RUNS || 7);
// The floor draws the way the editor does: without a GPU the editor turns WebKit's compositing
// off (host/RenderingSwitches.cpp), and so does the floor here.
const hasRenderNode = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
const floorEnv = hasRenderNode || process.env.WEBKIT_DISABLE_COMPOSITING_MODE ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
const floorPath = path.join(buildDir, 'bench', 'floor', 'tk30-floor-browser');

function memory(pid) {
  const field = (file, name) => {
    const m = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(file, 'utf8'));
    return m ? Number(m[1]) : NaN;
  };
  return { rss: field(`/proc/${pid}/status`, 'VmRSS') };
}

function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch (_) {
    return '';
  }
}

// The page's timing once it has loaded. Without the bridge the content says so in an alert,
// which is accepted here.
async function loadTiming(editor) {
  for (let attempt = 0; ; ++attempt) {
    try {
      return await editor.exec(`return new Promise((resolve) => {
          const done = () => resolve(performance.timing.toJSON());
          if (document.readyState === 'complete') done(); else addEventListener('load', done);
        })`);
    } catch (error) {
      if (error.name !== 'UnexpectedAlertOpenError' || attempt > 10)
        throw error;
      await editor.driver.switchTo().alert().accept();
    }
  }
}

async function measure(env, { binary, args, processName: name, browserName, environment = {} }) {
  const stamp = path.join(env.home.root, 'exec-stamp');
  const wrapper = path.join(env.home.root, 'stamp-and-exec');
  fs.writeFileSync(wrapper, `#!/bin/sh\ndate +%s%N > '${stamp}'\nexec '${binary}' "$@"\n`, { mode: 0o755 });
  const editor = await env.launch({ binary: wrapper, args, processName: name, browserName, env: environment });
  const timing = await loadTiming(editor);
  const exec = Number(BigInt(fs.readFileSync(stamp, 'utf8').trim()) / 1000000n);
  await sleep(2000);
  const web = descendants(editor.pid).find((pid) => processName(pid).startsWith('WebKitWebProces'));
  const result = {
    start: timing.domLoading - exec,
    ready: timing.domInteractive - exec,
    program: memory(editor.pid),
    web: web ? memory(web) : { rss: NaN },
  };
  await editor.close();
  return result;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function main() {
  const programs = ['editor', 'floor', 'floor+bridge'];
  const samples = Object.fromEntries(programs.map((name) => [name, []]));
  const extensions = path.join(buildDir, 'web-extensions');
  for (let run = 0; run <= RUNS; ++run) {
    const env = await TestEnvironment.create();
    try {
      const editor = await measure(env, { binary: editorPath, args: [], processName: 'tk30-editor',
        browserName: 'tk30-editor' });
      const page = path.join(env.home.contentFolder, 'index.html');
      const floor = { binary: floorPath, processName: 'tk30-floor-browser', browserName: 'tk30-floor-browser',
        environment: floorEnv };
      const plain = await measure(env, { ...floor, args: [page] });
      const bridged = await measure(env, { ...floor, args: [`--bridge=${extensions}`, page] });
      if (run > 0) { // the first round only warms the file cache
        samples.editor.push(editor);
        samples.floor.push(plain);
        samples['floor+bridge'].push(bridged);
      }
    } finally {
      await env.close();
    }
  }
  const rows = [
    ['start (ms, exec to first script)', (s) => s.start],
    ['ready (ms, start-up scripts done)', (s) => s.ready],
    ['program RSS (MiB)', (s) => s.program.rss / 1024],
    ['web process RSS (MiB)', (s) => s.web.rss / 1024],
    ['program + web RSS (MiB)', (s) => (s.program.rss + s.web.rss) / 1024],
  ];
  console.log(`tk30-editor against the GTK + WebKitGTK floor, median of ${RUNS} runs; ratio = editor / floor`);
  console.log(`${'figure'.padEnd(36)}${programs.map((p) => p.padStart(14)).join('')}` +
    `${'ratio'.padStart(8)}${'ratio+bridge'.padStart(14)}`);
  for (const [label, pick] of rows) {
    const [e, f, b] = programs.map((name) => median(samples[name].map(pick)));
    console.log(`${label.padEnd(36)}${[e, f, b].map((v) => v.toFixed(1).padStart(14)).join('')}` +
      `${(e / f).toFixed(2).padStart(8)}${(e / b).toFixed(2).padStart(14)}`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
