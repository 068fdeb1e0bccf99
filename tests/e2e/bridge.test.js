'use strict';
// The bridge in a real page: frames of our own content get their own module objects over one
// queue and one registry; any other document gets no native access at all.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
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

test('documents outside the content folder get no native access', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const editor = await env.launch();
  await editor.openProbe();
  const outside = path.join(env.home.tmp, 'outside.html');
  fs.writeFileSync(outside, frameHtml);
  // A sibling folder whose name starts like the content folder's is outside it too.
  const sibling = `${env.home.contentFolder.replace(/\/$/, '')}-other`;
  fs.mkdirSync(sibling, { recursive: true });
  fs.writeFileSync(path.join(sibling, 'page.html'), frameHtml);

  await addFrame(editor, pathToFileURL(outside).href);
  assert.equal(await editor.exec(
    'var w = document.getElementById("frame").contentWindow; return typeof w.$$app + typeof w.$return'),
  'undefinedundefined');

  for (const page of [outside, path.join(sibling, 'page.html')]) {
    await editor.driver.get(pathToFileURL(page).href);
    await waitFor(() => editor.exec('return window.frameReady === true'), { what: page });
    assert.equal(await editor.exec('return typeof window.$$app + typeof window.$$sh'),
      'undefinedundefined', page);
  }
});
