'use strict';
// The bridge in a real page: frames of our own content get their own module objects over one
// queue and one registry; any other document gets no native access at all, and files outside
// the content are never loaded, neither as a page nor as a frame nor as a script.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { TestEnvironment, waitFor } = require('./lib/program');

const frameHtml = '<!DOCTYPE html><html><body><script>window.frameReady = true;</script></body></html>';

async function addFrame(editor, url) {
  await editor.exec(`
    var f = document.createElement('iframe');
    f.id = 'frame';
    f.src = arguments[0];
    document.body.appendChild(f);`, url);
  await waitFor(() => editor.exec(
    'var w = document.getElementById("frame").contentWindow; return !!(w && w.frameReady);'),
  { what: 'the frame to load' });
}

function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (req.url.endsWith('.js')) {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end('window.httpScriptRan = true;');
      return;
    }
    // A page framed by the content tries to reach the content's objects.
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!DOCTYPE html><script>
      var seen;
      try { seen = typeof parent.$$sh; } catch (e) { seen = 'refused'; }
      parent.postMessage('framed:' + seen + ':' + typeof window.$$app, '*');
    </script>`);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, requests, base: `http://127.0.0.1:${server.address().port}` })));
}

test('a frame of the content gets its own objects over the same queue and clipboard', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();
  fs.writeFileSync(path.join(env.home.contentFolder, 'e2e-frame.html'), frameHtml);
  await addFrame(editor, 'e2e-frame.html');

  const frame = 'var w = document.getElementById("frame").contentWindow;';
  assert.equal(await editor.exec(`${frame} return typeof w.$$app.getevent + typeof w.$return`),
    'functionfunction');
  assert.equal(await editor.exec(`${frame} return w.$$app !== window.$$app`), true);
  await editor.exec(`${frame} w.$$app.clipboard('from the frame')`);
  assert.equal(await editor.exec('return $$app.clipboard()'), 'from the frame');
  // An event caused in the frame reaches the page that started delivery.
  await editor.exec(`${frame} w.$$ble.connect('frame-device')`);
  assert.deepEqual(await editor.waitForEvents(1), ['ble\fconnectfailed\fframe-device\f']);
});

test('files outside the content folder are never shown: not as the page, not in a frame', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();
  const probeUrl = await editor.driver.getCurrentUrl();
  const outside = path.join(env.home.tmp, 'outside.html');
  fs.writeFileSync(outside, frameHtml);
  // A sibling folder whose name starts like the content folder's is outside it too.
  const sibling = `${env.home.contentFolder.replace(/\/$/, '')}-other`;
  fs.mkdirSync(sibling, { recursive: true });
  fs.writeFileSync(path.join(sibling, 'page.html'), frameHtml);
  // So is a link inside the content folder that points out of it.
  fs.symlinkSync(outside, path.join(env.home.contentFolder, 'e2e-link.html'));
  const refused = [pathToFileURL(outside).href, pathToFileURL(path.join(sibling, 'page.html')).href,
    pathToFileURL(path.join(env.home.contentFolder, 'e2e-link.html')).href];

  await editor.exec('window.samePage = true');
  for (const [i, url] of refused.entries()) {
    await editor.exec(`var f = document.createElement('iframe'); f.id = 'refused' + arguments[1];
      f.src = arguments[0]; document.body.appendChild(f);`, url, i);
    await editor.exec('location.href = arguments[0]', url);
  }
  // Navigations are decided in the order they were asked for: once a frame of the content
  // asked for after them has loaded, one of them let through would have begun.
  fs.writeFileSync(path.join(env.home.contentFolder, 'e2e-frame.html'), frameHtml);
  await addFrame(editor, 'e2e-frame.html');
  assert.equal(await editor.driver.getCurrentUrl(), probeUrl);
  assert.equal(await editor.exec('return window.samePage'), true);
  for (const i of refused.keys())
    assert.deepEqual(await editor.exec(`var w = document.getElementById('refused' + arguments[0]).contentWindow;
      return [w.location.href, typeof w.frameReady, typeof w.$$app];`, i),
    ['about:blank', 'undefined', 'undefined'], refused[i]);
  // Refused means refused: nothing went to the desktop either.
  assert.deepEqual(env.home.handledUris(), []);
});

test('a frame of the content gets no bridge when a document above it is not content', async (t) => {
  const { server, requests, base } = await startServer();
  const env = await TestEnvironment.create();
  t.after(async () => { await env.close(); server.close(); });
  const editor = await env.launch();
  await editor.openProbe();
  fs.writeFileSync(path.join(env.home.contentFolder, 'e2e-frame.html'), frameHtml);

  // Content inside a document that is not content (here one made from text): same origin,
  // but the frame above it could script it, so it gets nothing.
  await editor.exec(`var f = document.createElement('iframe'); f.id = 'outer';
    f.srcdoc = '<iframe id="inner" src="e2e-frame.html"></iframe>'; document.body.appendChild(f);`);
  const inner = 'var w = document.getElementById("outer").contentDocument.getElementById("inner");' +
    ' w = w && w.contentWindow;';
  await waitFor(() => editor.exec(`${inner} return !!(w && w.frameReady);`), { what: 'the inner frame' });
  assert.equal(await editor.exec(`${inner} return typeof w.$$app + typeof w.$return`),
    'undefinedundefined');

  // A page of another origin framed by the content reaches none of the content's objects.
  await editor.exec(`window.framedSays = [];
    window.addEventListener('message', (e) => window.framedSays.push(e.data));
    var f = document.createElement('iframe'); f.src = arguments[0]; document.body.appendChild(f);`,
  `${base}/framed.html`);
  await waitFor(() => editor.exec('return window.framedSays.length === 1'), { what: 'the framed page' });
  assert.deepEqual(await editor.exec('return window.framedSays'), ['framed:refused:undefined']);
  assert.deepEqual(requests, ['/framed.html']);
});

test('content with a query or a fragment in its address keeps its bridge', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();
  const probeUrl = await editor.driver.getCurrentUrl();
  // Each step loads the page anew; its script stops before "probeReady" without a bridge.
  const reloaded = (what) => waitFor(() => editor.exec(
    'return window.before === undefined && window.probeReady === true'), { what });
  for (const suffix of ['?q=1#p', '?q=%2F..%2F#/../x']) {
    await editor.exec('window.before = true; location.href = arguments[0]', probeUrl + suffix);
    await reloaded(suffix);
    assert.equal(await editor.driver.getCurrentUrl(), probeUrl + suffix);
  }
  await editor.exec('window.before = true; location.hash = "x"; location.reload()');
  await reloaded('the reload');
  assert.match(await editor.driver.getCurrentUrl(), /#x$/);
  assert.equal(await editor.exec('return typeof $$app.getevent + typeof $$sh.exec'), 'functionfunction');
});

test('the content runs only scripts from its own folder', async (t) => {
  const { server, requests, base } = await startServer();
  const env = await TestEnvironment.create();
  t.after(async () => { await env.close(); server.close(); });
  const editor = await env.launch();
  const index = pathToFileURL(path.join(env.home.contentFolder, 'index.html')).href;
  await waitFor(async () => (await editor.driver.getCurrentUrl()) === index, { what: 'the content' });
  // The real content has come up under its policy.
  await waitFor(() => editor.exec('return document.querySelectorAll("#layout-wrapper *").length > 0'),
    { what: 'the layout' });
  assert.equal(await editor.exec('return typeof $$app.getevent'), 'function');

  fs.writeFileSync(path.join(env.home.contentFolder, 'e2e-own.js'), 'window.ownScriptRan = true;');
  const outsideScript = path.join(env.home.tmp, 'outside.js');
  fs.writeFileSync(outsideScript, 'window.outsideScriptRan = true;');
  // Each refusal leaves a mark: the policy's violation report for what it stops (the inline
  // script, the link), an error event for a script whose load is stopped.
  await editor.exec(`window.refusals = [];
    document.addEventListener('securitypolicyviolation', function (e) {
      window.refusals.push('policy ' + e.blockedURI);
    });
    function add(src, text) {
      var s = document.createElement('script');
      if (src) s.src = src; else s.textContent = text;
      s.onerror = function () { window.refusals.push('error ' + src); };
      document.head.appendChild(s);
    }
    add(null, 'window.inlineScriptRan = true;');
    add(arguments[0] + '/script.js');
    add(arguments[1]);
    add('e2e-own.js');
    var a = document.createElement('a'); a.href = 'javascript:window.linkScriptRan = true';
    document.body.appendChild(a); a.click();`, base, pathToFileURL(outsideScript).href);
  await waitFor(() => editor.exec('return window.ownScriptRan === true'), { what: 'our own script' });
  const refusals = () => editor.exec('return window.refusals');
  await waitFor(async () => {
    const seen = await refusals();
    return seen.filter((r) => r === 'policy inline').length >= 2 && seen.filter((r) => r.startsWith('error ')).length >= 2;
  }, { what: 'the refusals of the inline script, the link, and the two scripts from outside',
    seen: async () => `marks: ${JSON.stringify(await refusals())}` });
  assert.deepEqual(await editor.exec(`return [typeof window.inlineScriptRan, typeof window.httpScriptRan,
    typeof window.outsideScriptRan, typeof window.linkScriptRan]`),
  ['undefined', 'undefined', 'undefined', 'undefined']);
  assert.deepEqual(requests, []);
});
