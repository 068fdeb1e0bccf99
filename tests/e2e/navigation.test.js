'use strict';
// What the web view may do by itself: navigation stays inside for http:, https: and file:;
// other addresses and new windows go to the desktop; downloads are reported, not performed;
// the window's title follows the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { TestEnvironment, waitFor } = require('./lib/program');

function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/file.bin') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream',
        'Content-Disposition': 'attachment; filename="file.bin"' });
      res.end(Buffer.alloc(4096, 7));
      return;
    }
    if (req.url === '/plain.bin') {
      // Nothing a web view can show, and no word that it is an attachment.
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(Buffer.alloc(4096, 9));
      return;
    }
    if (req.url === '/nothing') {
      // "No content": the navigation ends where it began.
      res.writeHead(204);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><title>Inside</title><p>inside</p>');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, requests, base: `http://127.0.0.1:${server.address().port}` })));
}

function findFiles(root, name) {
  const found = [];
  for (const entry of fs.readdirSync(root, { withFileTypes: true, recursive: true }))
    if (entry.name.startsWith(name))
      found.push(path.join(entry.parentPath || entry.path, entry.name));
  return found;
}

async function addLink(editor, id, href, target) {
  await editor.exec(`const a = document.createElement('a');
    a.id = arguments[0]; a.href = arguments[1]; a.textContent = arguments[0];
    if (arguments[2]) a.target = arguments[2];
    document.body.appendChild(a); document.body.appendChild(document.createElement('br'));`,
  id, href, target || '');
}

test('links leave the page only for http:, https: and file:; the rest goes to the desktop', async (t) => {
  const { server, requests, base } = await startServer();
  const env = await TestEnvironment.create();
  t.after(async () => { await env.close(); server.close(); });
  const editor = await env.launch();
  await editor.openProbe();
  const probeUrl = await editor.driver.getCurrentUrl();
  await editor.exec('window.samePage = true');

  await addLink(editor, 'mail', 'mailto:someone@example.invalid');
  // WebKit hands the policy the address in canonical form, with the scheme in lower case.
  await addLink(editor, 'upper', 'MAILTO:Other@example.invalid');
  await addLink(editor, 'popup', `${base}/popup`, '_blank');
  await editor.exec(`const b = document.createElement('button'); b.id = 'open';
    b.onclick = () => window.open(arguments[0] + '/scripted'); document.body.appendChild(b);`, base);

  for (const id of ['mail', 'upper', 'popup', 'open'])
    await editor.driver.findElement(By.id(id)).click();
  const expected = ['mailto:someone@example.invalid', 'mailto:Other@example.invalid',
    `${base}/popup`, `${base}/scripted`];
  await waitFor(() => env.home.handledUris().length >= expected.length, { what: 'the desktop handler' });
  assert.deepEqual(env.home.handledUris().sort(), [...expected].sort());
  assert.equal(await editor.driver.getCurrentUrl(), probeUrl);
  assert.equal(await editor.exec('return window.samePage'), true);
  assert.equal((await editor.driver.getAllWindowHandles()).length, 1);
  assert.deepEqual(requests, []);
  assert.deepEqual(await editor.events(), []);

  await addLink(editor, 'inside', `${base}/inside.html`);
  await editor.driver.findElement(By.id('inside')).click();
  await waitFor(async () => (await editor.driver.getTitle()) === 'Inside', { what: 'the http page' });
  assert.equal(await editor.exec('return typeof window.$$app'), 'undefined');
  assert.equal(env.home.handledUris().length, expected.length);
});

test('a download posts one "download" event and writes nothing; the title follows the page', async (t) => {
  const { server, base } = await startServer();
  const env = await TestEnvironment.create();
  t.after(async () => { await env.close(); server.close(); });
  const editor = await env.launch();
  await editor.openProbe();

  await addLink(editor, 'download', `${base}/file.bin`);
  await editor.driver.findElement(By.id('download')).click();
  assert.deepEqual(await editor.waitForEvents(1), [`app\fcommand\fdownload\f${base}/file.bin`]);
  await addLink(editor, 'plain', `${base}/plain.bin`);
  await editor.driver.findElement(By.id('plain')).click();
  assert.deepEqual(await editor.waitForEvents(1), [`app\fcommand\fdownload\f${base}/plain.bin`]);
  // Another event after it proves nothing else came in between.
  await editor.exec('document.title = "Renamed page"');
  await waitFor(async () => (await env.display.editorWindow()).title === 'Renamed page',
    { what: 'the window title' });
  await editor.exec('$$app.control("set_window_size:{\\"mode\\":\\"min\\"}")');
  assert.deepEqual(await editor.waitForEvents(1), ['app\fcommand\fset_window_size\f{"result":1}']);
  assert.deepEqual(findFiles(env.home.root, 'file.bin'), []);
  assert.deepEqual(findFiles(env.home.root, 'plain.bin'), []);
});

test('the content page keeps its events after a download link and a cancelled navigation', async (t) => {
  const { server, requests, base } = await startServer();
  const env = await TestEnvironment.create();
  t.after(async () => { await env.close(); server.close(); });
  const editor = await env.launch();
  await waitFor(() => editor.exec('return typeof $native === "object" && typeof $$app === "object"'),
    { what: 'the content page' });
  const startUrl = await editor.driver.getCurrentUrl();
  // Every event the page is given, before its own handlers see it.
  await editor.exec(`window.seen = [];
    const original = $$app.getevent;
    $$app.getevent = function () {
      const text = original.call($$app);
      if (text) window.seen.push(text);
      return text;
    };`);
  let pending = [];
  // Waits for events starting with `prefix` and takes them; others stay for later.
  const waitSeen = async (prefix) => {
    await waitFor(async () => {
      pending = pending.concat(await editor.exec('return window.seen.splice(0)'));
      return pending.some((text) => text.startsWith(prefix));
    }, { what: prefix.replace(/\f/g, ' ') });
    const found = pending.filter((text) => text.startsWith(prefix));
    pending = pending.filter((text) => !text.startsWith(prefix));
    return found;
  };
  const ask = async () => {
    await editor.exec(`$$app.control('set_window_size:{"mode":"min"}');
      $$midi.inconnect(JSON.stringify({ MIDIDeviceNameKey: 'nowhere', MIDIEntityNameKey: 'nowhere',
        MIDIEndpointUIDKey: 'nowherenowhere:out', MIDIEndpointIndexKey: 'nowhere:out' }));`);
    assert.deepEqual(await waitSeen('app\fcommand\fset_window_size'),
      ['app\fcommand\fset_window_size\f{"result":1}']);
    assert.equal((await waitSeen('midi\fconnectfailed')).length, 1);
  };

  await editor.exec(`const a = document.createElement('a'); a.id = 'dl'; a.href = arguments[0];
    document.body.appendChild(a); a.click();`, `${base}/file.bin`);
  assert.deepEqual(await waitSeen('app\fcommand\fdownload'), [`app\fcommand\fdownload\f${base}/file.bin`]);
  await ask();
  // A navigation that ends where it began, once the server has answered it.
  await editor.exec('location.href = arguments[0];', `${base}/nothing`);
  await waitFor(() => requests.includes('/nothing'), { what: 'the request for /nothing', seen: () => `requests: ${requests}` });
  await ask();
  assert.equal(await editor.driver.getCurrentUrl(), startUrl);
});
