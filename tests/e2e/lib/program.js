'use strict';
// End-to-end fixtures: a virtual display (Xvfb, optionally with a window manager), a fresh
// HOME with its XDG folders, and the editor started by WebKitWebDriver and driven through
// selenium-webdriver. Everything started here is ended by close(), also when a test fails,
// and by a failed start itself. Every limit here and in the tests is a base value that
// timeScale.js stretches (ORVANT_TEST_TIME_SCALE, larger where CI is set).
//
//   const { TestEnvironment } = require('./lib/program');
//   const env = await TestEnvironment.create();
//   t.after(() => env.close());
//   const editor = await env.launch();            // the editor with its start page
//   await editor.openProbe();                      // a page that records the events it gets
//   await editor.exec('$$app.control(arguments[0])', 'set_window_size:{}');
//   const [reply] = await editor.waitForEvents(1);

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const util = require('node:util');
const { Builder, By, Capabilities } = require('selenium-webdriver');
const { scaled, describeLimit } = require('./timeScale');
const { childPids, descendants, isRunning, signal, endChild } = require('./processTree');

const sourceDir = process.env.ORVANT_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const buildDir = process.env.ORVANT_BUILD_DIR || path.join(sourceDir, 'build');
const APP = 'tk30-editor';
const editorPath = path.join(buildDir, APP);

// Every child still running when node ends is killed with what it started (the editor below
// WebKitWebDriver) and every temporary home removed, so a crashed or cancelled test leaves
// nothing behind.
const children = new Set();
const homes = new Set();
process.on('exit', () => {
  const pids = [...children].flatMap((child) => [...descendants(child.pid), child.pid]);
  pids.forEach((pid) => signal(pid, 'SIGKILL'));
  for (const root of homes)
    fs.rmSync(root, { recursive: true, force: true, maxRetries: 3 });
});

function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The waits under way, for the message of a file ended at its time limit (fileWatch.js).
const activeWaits = new Set();
const NO_ANSWER = Symbol('no answer');
const CHECK_GRACE_MS = 5000; // for a check begun just before the limit
global.orvantActiveWaits = activeWaits;

// Calls `check` until it answers something truthy, and answers that. `timeout` is a base value,
// stretched by the time scale. A check that throws ends the wait at once, and so does one that
// has not answered when the time is up (a WebDriver call to a page that hangs never returns by
// itself); at the limit the error says what the last check answered when that says more than
// false, or what `seen` (a function, may be async) tells of the state.
async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition', seen = null } = {}) {
  const end = Date.now() + scaled(timeout);
  const entry = { what, since: Date.now() };
  activeWaits.add(entry);
  try {
    for (;;) {
      let timer;
      const late = new Promise((resolve) => { timer = setTimeout(resolve, Math.max(0, end - Date.now()) + scaled(CHECK_GRACE_MS), NO_ANSWER); });
      let value;
      try {
        value = await Promise.race([Promise.resolve().then(check), late]);
      } finally {
        clearTimeout(timer);
      }
      if (value === NO_ANSWER)
        throw new Error(`timed out after ${describeLimit(timeout)} waiting for ${what}: the last check did not answer`);
      if (value)
        return value;
      if (Date.now() > end) {
        let saw = '';
        if (seen)
          saw = await Promise.race([Promise.resolve().then(seen).then((text) => `; ${text}`, (e) => `; (${e.message})`),
            sleep(scaled(5000)).then(() => '; (what it saw did not come either)')]);
        else if (value !== false && value !== undefined && value !== null)
          saw = `; the last check gave ${util.inspect(value)}`;
        throw new Error(`timed out after ${describeLimit(timeout)} waiting for ${what}${saw}`);
      }
      await sleep(interval);
    }
  } finally {
    activeWaits.delete(entry);
  }
}

function run(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = track(spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] }));
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; child.kill('SIGKILL'); }, scaled(options.timeout || 20000));
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout, stderr, timedOut });
    });
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// What a process that does not answer is doing: its state, the kernel function it waits in,
// and the commands of the processes below it.
function processState(pid) {
  const read = (file) => {
    try {
      return fs.readFileSync(file, 'utf8').trim();
    } catch (_) {
      return '?';
    }
  };
  const state = (/^State:\s*(.*)$/m.exec(read(`/proc/${pid}/status`)) || [])[1] || 'gone';
  const below = descendants(pid).map((p) => `${p} ${read(`/proc/${p}/cmdline`).replace(/\0/g, ' ')} [${read(`/proc/${p}/wchan`)}]`);
  return `${state}, waiting in ${read(`/proc/${pid}/wchan`)}${below.length ? `; below it: ${below.join(', ')}` : ''}`;
}

function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch (_) {
    return '?';
  }
}

// The folders the editor writes to. It runs as root here and may be told to remove or write
// files, so it is never started with one of them outside the test's own temporary folder.
const OWN_FOLDERS = ['HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR', 'TMPDIR'];

function realOrResolved(folder) {
  try {
    return fs.realpathSync(folder);
  } catch (_) {
    return path.resolve(folder);
  }
}

// Throws unless `root` lies inside the system's temporary folder and every folder of `env`
// named in OWN_FOLDERS lies inside `root`, links resolved.
function checkOwnFolders(env, root) {
  const temp = realOrResolved(os.tmpdir());
  const base = realOrResolved(root);
  if (temp === '/' || !base.startsWith(temp + path.sep))
    throw new Error(`refusing to start the editor: ${root} is not inside the temporary folder ${temp}`);
  for (const name of OWN_FOLDERS) {
    const value = env[name];
    const real = value ? realOrResolved(value) : '';
    if (real !== base && !real.startsWith(base + path.sep))
      throw new Error(`refusing to start the editor: ${name}=${value || ''} is not inside ${root}`);
  }
}

// A fresh HOME with its XDG folders, and a desktop handler that records what it is asked to open.
class TestHome {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'orvant-e2e-'));
    homes.add(this.root);
    const folder = (name, mode) => {
      const p = path.join(this.root, name);
      fs.mkdirSync(p, { recursive: true, mode });
      return p;
    };
    this.home = folder('home');
    this.config = folder('config');
    this.data = folder('data');
    this.cache = folder('cache');
    this.runtime = folder('runtime', 0o700);
    this.tmp = folder('tmp');
    this.handledFile = path.join(this.root, 'handled-uris.txt');
    this.installHandler();
  }

  get dataFolder() { return path.join(this.data, 'Tarvik', APP); }
  get contentFolder() { return path.join(this.dataFolder, 'html'); }
  get registryFile() { return path.join(this.config, 'Tarvik', APP, 'registry.ini'); }

  env() {
    return {
      HOME: this.home,
      XDG_CONFIG_HOME: this.config,
      XDG_DATA_HOME: this.data,
      XDG_CACHE_HOME: this.cache,
      XDG_RUNTIME_DIR: this.runtime,
      TMPDIR: this.tmp,
      // No session bus: nothing may start one, and no accessibility bus is looked for.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(this.root, 'no-session-bus')}`,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      ORVANT_VORLO_DISCOVERY_TARGETS: '127.0.0.1',
    };
  }

  // The desktop's default handler for mailto:, http:, https: and HTML files writes each
  // address it gets to handled-uris.txt.
  installHandler() {
    const bin = path.join(this.root, 'record-uri');
    fs.writeFileSync(bin, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.handledFile}'\n`, { mode: 0o755 });
    const apps = path.join(this.data, 'applications');
    fs.mkdirSync(apps, { recursive: true });
    const types = ['x-scheme-handler/mailto', 'x-scheme-handler/http', 'x-scheme-handler/https', 'text/html'];
    fs.writeFileSync(path.join(apps, 'orvant-e2e-handler.desktop'), [
      '[Desktop Entry]', 'Type=Application', 'Name=Recorder', 'NoDisplay=true',
      `Exec=${bin} %u`, `MimeType=${types.join(';')};`, ''].join('\n'));
    fs.writeFileSync(path.join(this.config, 'mimeapps.list'), ['[Default Applications]',
      ...types.map((t) => `${t}=orvant-e2e-handler.desktop`), ''].join('\n'));
  }

  handledUris() {
    try {
      return fs.readFileSync(this.handledFile, 'utf8').split('\n').filter(Boolean);
    } catch (_) {
      return [];
    }
  }

  // The settings store as { dword: {...}, sz: {...} }.
  registry() {
    const result = {};
    let group = null;
    let text = '';
    try {
      text = fs.readFileSync(this.registryFile, 'utf8');
    } catch (_) {
      return result;
    }
    for (const line of text.split('\n')) {
      const header = /^\[(.+)\]$/.exec(line);
      if (header) {
        group = result[header[1]] = result[header[1]] || {};
        continue;
      }
      const pair = /^([^=#]+)=(.*)$/.exec(line);
      if (pair && group)
        group[pair[1]] = pair[2];
    }
    return result;
  }

  writeRegistry(dwords) {
    fs.mkdirSync(path.dirname(this.registryFile), { recursive: true });
    const lines = ['[dword]', ...Object.entries(dwords).map(([k, v]) => `${k}=${v >>> 0}`), ''];
    fs.writeFileSync(this.registryFile, lines.join('\n'));
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 5 });
    homes.delete(this.root);
  }
}

// Xvfb on a display number it picks itself, so parallel runs never meet.
class Display {
  // `xvfbTimeout` is the base limit for Xvfb to give its display number, `timeout` the one for
  // the window manager to come up: usually a matter of milliseconds, seconds on starved CPUs.
  // `env`: the HOME and XDG folders for the window manager.
  static async start({ windowManager = false, size = '1280x800', xvfbTimeout = 30000, timeout = 10000, env = {} } = {}) {
    const display = new Display();
    try {
      await display.begin({ windowManager, size, xvfbTimeout, timeout, env });
    } catch (error) {
      // A display that came up late, or a window manager that did, would keep node running.
      await display.stop();
      throw error;
    }
    return display;
  }

  async begin({ windowManager, size, xvfbTimeout, timeout, env }) {
    // One Xvfb, waited for: with -displayfd it takes the first free number itself, so there is
    // nothing to collide with, and one slow to start on starved CPUs would only start over.
    this.name = `:${await this.startXvfb(size, xvfbTimeout)}`;
    if (windowManager) {
      // Its own folders (the test's HOME and XDG ones): openbox writes its messages to
      // $XDG_CACHE_HOME/openbox/openbox.log, which is read back when it ends.
      const wm = track(spawn('openbox', ['--sm-disable'], {
        env: { ...process.env, ...env, DISPLAY: this.name }, stdio: ['ignore', 'ignore', 'pipe'] }));
      this.wm = wm;
      let log = '';
      wm.stderr.on('data', (d) => { log += d; });
      const own = () => {
        try {
          return fs.readFileSync(path.join(env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'openbox', 'openbox.log'), 'utf8');
        } catch (_) {
          return '';
        }
      };
      let last = null;
      await waitFor(async () => {
        if (wm.exitCode !== null || wm.signalCode !== null)
          throw new Error(`openbox ended (${wm.signalCode || wm.exitCode}): ${JSON.stringify((log + own()).trim())}; Xvfb ${this.xvfbState()}`);
        last = await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
        return /window id/.test(last.stdout);
      }, { timeout: 2 * timeout, interval: 100, what: 'the window manager',
        seen: () => `xprop said ${JSON.stringify(last && (last.stdout + last.stderr).trim())}; openbox: ${JSON.stringify(log.trim())}` });
    }
  }

  xvfbState() {
    const xvfb = this.xvfb;
    return xvfb.exitCode === null && xvfb.signalCode === null ? `runs (${processState(xvfb.pid)}), said ${JSON.stringify(this.xvfbLog.trim())}`
      : `ended (${xvfb.signalCode || xvfb.exitCode}), said ${JSON.stringify(this.xvfbLog.trim())}`;
  }

  // Resolves with the display number Xvfb picked.
  startXvfb(size, timeout) {
    // -noreset: by default the server resets when its last client goes, and a client that
    // connects meanwhile gets "cannot open display". A check such as xprop is often the only
    // client while openbox or the editor starts, and under load the reset takes long enough
    // for them to meet it (openbox then exits and the window manager never comes).
    const xvfb = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] }));
    this.xvfb = xvfb;
    let stderr = '';
    this.xvfbLog = '';
    xvfb.stderr.on('data', (d) => { stderr += d; this.xvfbLog += d; });
    let timer;
    return new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n'))
          resolve(text.trim());
      });
      xvfb.on('exit', (code, how) => reject(new Error(`Xvfb did not start (${how || code}): ${stderr}`)));
      timer = setTimeout(() => reject(new Error(`Xvfb gave no display number within ${describeLimit(timeout)} ` +
        `(${processState(xvfb.pid)}): ${stderr}`)), scaled(timeout));
    }).finally(() => clearTimeout(timer));
  }

  x(command, args) {
    return run(command, ['-display', this.name, ...args]);
  }

  // The editor's top-level window as the X server sees it: {id, title, x, y, width, height}.
  async editorWindow() {
    const { stdout } = await this.x('xwininfo', ['-root', '-tree']);
    for (const line of stdout.split('\n')) {
      const m = /^\s*(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\)): \("tk30-editor" "[^"]*"\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+([+-]\d+)([+-]\d+)/.exec(line);
      if (!m)
        continue;
      const width = Number(m[3]);
      const height = Number(m[4]);
      if (width <= 10 && height <= 10)
        continue; // GTK's leader window, never shown
      return { id: m[1], title: m[2] || '', width, height, x: Number(m[5]), y: Number(m[6]) };
    }
    return null;
  }

  // The pixels of a window (xwd): {width, height, rgb} with three bytes a pixel.
  async capture(id) {
    const child = track(spawn('xwd', ['-silent', '-display', this.name, '-id', id],
      { stdio: ['ignore', 'pipe', 'ignore'] }));
    const chunks = [];
    child.stdout.on('data', (d) => chunks.push(d));
    await new Promise((resolve) => child.on('close', resolve));
    const data = Buffer.concat(chunks);
    const field = (i) => data.readUInt32BE(i * 4);
    const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] =
      [field(0), field(4), field(5), field(7), field(11), field(12), field(19)];
    if (bitsPerPixel !== 32)
      throw new Error(`xwd: ${bitsPerPixel} bits per pixel`);
    const start = headerSize + colours * 12;
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const at = start + y * bytesPerLine + x * 4;
        const pixel = byteOrder ? data.readUInt32BE(at) : data.readUInt32LE(at);
        rgb.writeUIntBE(pixel & 0xffffff, (y * width + x) * 3, 3);
      }
    }
    return { width, height, rgb };
  }

  // How many colours a window shows: 1 while it is blank.
  async colourCount(id) {
    const { rgb } = await this.capture(id);
    const seen = new Set();
    for (let i = 0; i < rgb.length && seen.size < 1000; i += 3)
      seen.add(rgb.readUIntBE(i, 3));
    return seen.size;
  }

  async windowState(id) {
    return (await this.x('xprop', ['-id', id, '_NET_WM_STATE'])).stdout;
  }

  async stop() {
    await endChild(this.wm);
    await endChild(this.xvfb);
  }
}

// One run of the editor driven through WebKitWebDriver.
class Editor {
  constructor(environment) {
    this.environment = environment;
    this.home = environment.home;
  }

  // `binary` may be a wrapper that execs the program named `processName`. `timeout` is the base
  // limit for the automation session: WebKitWebDriver starts the program, which loads WebKit
  // and its web process before the session answers, seconds on a busy machine.
  async start({ args = [], env = {}, automation = true, binary = editorPath, timeout = 20000,
    browserName = APP, processName = path.basename(binary) }) {
    const childEnv = { ...process.env, ...this.environment.env(), ...env };
    checkOwnFolders(childEnv, this.home.root);
    const port = await freePort();
    this.webdriver = track(spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      cwd: this.home.home,
      env: childEnv,
      stdio: ['ignore', 'ignore', 'pipe'],
    }));
    this.log = '';
    this.webdriver.stderr.on('data', (d) => { this.log += d; });
    await waitFor(() => canConnect(port), { what: 'WebKitWebDriver', seen: () => `its log: ${JSON.stringify(this.log)}` });
    const capabilities = new Capabilities();
    capabilities.set('browserName', browserName);
    capabilities.set('webkitgtk:browserOptions', {
      binary, args: automation ? ['--automation', ...args] : args,
    });
    const session = new Builder().usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities(capabilities).build();
    const program = () => childPids(this.webdriver.pid).find((pid) => {
      try {
        return path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) === processName;
      } catch (_) {
        return false;
      }
    });
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => {
        const pid = program();
        const started = pid === undefined ? `${processName} is not running`
          : `${processName} runs (pid ${pid}, ${descendants(pid).length} processes below it)`;
        reject(new Error(`no automation session within ${describeLimit(timeout)}: ${started}; ` +
          `the end of what WebKitWebDriver and the editor wrote: ${JSON.stringify(this.logTail())}`));
      }, scaled(timeout));
    });
    try {
      this.driver = await Promise.race([session, limit]);
    } finally {
      clearTimeout(timer);
    }
    this.pid = program();
    return this;
  }

  // The end of what WebKitWebDriver and the program it started wrote to stderr.
  logTail(chars = 2000) {
    const log = (this.log || '').trim();
    return log.length > chars ? `...${log.slice(-chars)}` : log;
  }

  exec(script, ...args) {
    return this.driver.executeScript(script, ...args);
  }

  // Resolves once the page has drawn `frames` more frames: what it changed is on the screen.
  async painted(frames = 2) {
    await this.driver.executeAsyncScript(`var done = arguments[arguments.length - 1], left = arguments[0];
      (function next() { if (left-- <= 0) { done(); } else { requestAnimationFrame(next); } })();`, frames);
  }

  // Navigates to a page inside the content folder that records every event it is given.
  async openProbe() {
    const target = path.join(this.home.contentFolder, 'e2e-probe.html');
    fs.copyFileSync(path.join(__dirname, '..', 'fixtures', 'probe.html'), target);
    await this.driver.get(pathToFileURL(target).href);
    await waitFor(() => this.exec('return window.probeReady === true'), { what: 'the probe page' });
  }

  // The events the probe page has received since the last call.
  async events() {
    return this.exec('return window.captured.splice(0)');
  }

  // Waits for `count` more events and returns exactly those; later ones stay for the next call.
  async waitForEvents(count, { timeout = 10000 } = {}) {
    await waitFor(() => this.exec('return window.captured.length >= arguments[0]', count),
      { timeout, what: `${count} event(s)`, seen: async () => `got ${JSON.stringify(await this.exec('return window.captured'))}` });
    return this.exec('return window.captured.splice(0, arguments[0])', count);
  }

  // What the page shows, for the message of a wait that failed: the dialogs open (kind and
  // text), the last notice and the progress bar's step. Never throws.
  async pageState() {
    try {
      const state = await this.exec(`var clip = function (t) { t = $.trim(t).replace(/\\s+/g, ' '); return t.length > 160 ? t.slice(0, 160) + '...' : t; };
        return {
          dialogs: $('.ui-dialog:visible').map(function () { return $(this).attr('data-dialog') + ': ' + clip($(this).find('.ui-dialog-content').text()); }).get(),
          notice: typeof Notice !== 'undefined' ? Notice.last() : null,
          connected: typeof midiConnectionController !== 'undefined' ? midiConnectionController.isConnected() : null
        };`);
      return `the page showed ${JSON.stringify(state)}`;
    } catch (error) {
      return `the page did not answer (${error.message.split('\n')[0]})`;
    }
  }

  // Throws when the page shows one of the dialogs that end a transfer or a connection, so that a
  // wait for the transfer's end fails at once instead of at its limit.
  async failIfBroken(kinds = ['disconnected', 'communication', 'writeCheck']) {
    const shown = await this.exec('return $(".ui-dialog:visible").map(function () { return $(this).attr("data-dialog"); }).get()');
    if (shown.some((kind) => kinds.includes(kind)))
      throw new Error(`dialog ${shown.filter((kind) => kinds.includes(kind)).join(', ')} opened; ${await this.pageState()}`);
  }

  isRunning() {
    return this.pid !== undefined && isRunning(this.pid);
  }

  // Ends the editor as the content does ($$app.exit()) and waits until the process is gone.
  async exit({ timeout = 10000 } = {}) {
    const ending = this.ended({ timeout });
    // The window may be gone before WebDriver has its answer; what counts is that it ends.
    await this.exec('$$app.exit()').catch(() => {});
    await ending;
  }

  // Waits for the editor to quit by itself (the content's "exit", the close button), lets its
  // WebKit processes finish, then closes the session. The web process closes its JACK clients
  // on the way out; killed before that, it leaves them dead on the server, which then stalls
  // for seconds per client at its next graph change.
  async ended({ timeout = 10000 } = {}) {
    this.family = descendants(this.pid);
    await waitFor(() => !this.isRunning(), { timeout, what: 'the editor to end' });
    await waitFor(() => !this.family.some(isRunning), { timeout: 5000, what: 'the WebKit processes to end' })
      .catch(() => {});
    await this.close();
  }

  // Kills the editor with its WebKit processes, and ends WebKitWebDriver; also after a start
  // that failed half-way, when the program may run without a session.
  async close() {
    const pids = [...new Set([...(this.pid !== undefined ? [this.pid] : []),
      ...(this.webdriver ? descendants(this.webdriver.pid) : []),
      ...(this.pid !== undefined ? descendants(this.pid) : []), ...(this.family || [])])];
    pids.forEach((pid) => signal(pid, 'SIGKILL'));
    if (pids.length)
      await waitFor(() => !pids.some(isRunning), { what: 'the editor\'s processes to end after SIGKILL',
        seen: () => `still running: ${pids.filter(isRunning).map((pid) => `${pid} ${processName(pid)} (${processState(pid)})`).join('; ')}` });
    await endChild(this.webdriver);
    this.driver = null;
  }
}

class TestEnvironment {
  static async create({ windowManager = false, size } = {}) {
    const environment = new TestEnvironment();
    environment.home = new TestHome();
    environment.editors = [];
    environment.processes = [];
    try {
      environment.display = await Display.start({ windowManager, size, env: environment.home.env() });
    } catch (error) {
      environment.home.remove();
      throw error;
    }
    return environment;
  }

  env() {
    return { ...this.home.env(), DISPLAY: this.display.name };
  }

  // Starts the editor through WebKitWebDriver; resolves once its session is there.
  async launch(options = {}) {
    const editor = new Editor(this);
    this.editors.push(editor);
    try {
      await editor.start(options);
    } catch (error) {
      // The start's own failure is the one to tell; a close that fails as well is added to it.
      await editor.close().catch((closing) => { error.message += `; then ${closing.message}`; });
      throw error;
    }
    return editor;
  }

  // A message bus of its own standing in for the system bus; returns its address, to be given
  // to the editor as DBUS_SYSTEM_BUS_ADDRESS. With `socketName` 'session-bus' it is the
  // session bus of the test: the services it starts (the accessibility bus) get the test's
  // folders and display.
  async startSystemBus(socketName = 'system-bus') {
    const socket = path.join(this.home.root, socketName);
    const bus = track(spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile',
      `--address=unix:path=${socket}`], { stdio: 'ignore', env: { ...process.env, ...this.env() } }));
    this.processes.push(bus);
    await waitFor(() => fs.existsSync(socket), { what: 'the message bus' });
    return `unix:path=${socket}`;
  }

  // A start of the program from a terminal, without WebDriver: {status, stdout, stderr}.
  startPlain(args = [], { cwd, env = {}, binary = editorPath } = {}) {
    const childEnv = { ...process.env, ...this.env(), ...env };
    checkOwnFolders(childEnv, this.home.root);
    return run(binary, args, { cwd: cwd || this.home.home, env: childEnv });
  }

  async close() {
    for (const editor of this.editors)
      await editor.close();
    for (const child of this.processes)
      await endChild(child);
    await this.display.stop();
    this.home.remove();
  }
}

// A mouse drag from one element to another (at a fraction of the target's height).
async function dragTo(editor, from, to, at = 0.5) {
  await waitFor(() => editor.exec('return $(arguments[0]).length === 1 && $(arguments[1]).length === 1', from, to),
    { what: from + ' and ' + to });
  const source = await editor.driver.findElement(By.css(from));
  const target = await editor.driver.findElement(By.css(to));
  const rect = await target.getRect();
  await editor.driver.actions().move({ origin: source }).press().move({ origin: source, x: 6, y: 6 })
    .move({ origin: target, x: 0, y: Math.round((at - 0.5) * rect.height) }).release().perform();
}

module.exports = {
  TestEnvironment, TestHome, Display, waitFor, sleep, run, descendants, endChild, editorPath, buildDir, sourceDir,
  checkOwnFolders, dragTo, scaled,
};
