'use strict';
// The manual and the licences from the window: the real program hands the desktop's handler
// (a recorder, tests/e2e/lib/program.js) the address of its own copy of each page, and the
// pages are there, made from the README, the manual pages and the packages' licence files.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL, fileURLToPath } = require('node:url');
const { TestEnvironment, waitFor, sourceDir } = require('./lib/program');
const { press } = require('./lib/dialogs');

// The next address the handler gets after `count` earlier ones, as a URL: GIO hands a handler
// that takes URLs (%u) a local file as its path unless the address has a fragment.
async function handled(env, count) {
  const got = await waitFor(() => env.home.handledUris()[count], { timeout: 20000, what: `address ${count + 1} at the desktop's handler` });
  return got.startsWith('/') ? pathToFileURL(got).href : got;
}

test('TROUBLESHOOTING in DEVICE NOT FOUND and MANUAL and LICENCES in the window open the bundle\'s own pages', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  // No MIDI system: no ports, so the editor says DEVICE NOT FOUND.
  const editor = await env.launch({ env: { ORVANT_MIDI_API: 'jack', JACK_NO_START_SERVER: '1', JACK_DEFAULT_SERVER: 'none-here' } });
  const manual = path.join(env.home.contentFolder, 'doc', 'manual.html');
  const licences = path.join(env.home.contentFolder, 'doc', 'licences.html');

  await press(editor, 'deviceNotFound', 'TROUBLESHOOTING');
  assert.equal(await handled(env, 0), pathToFileURL(manual).href + '#troubleshooting');
  // Still there: REFRESH and OFFLINE MODE remain the ways on.
  assert.equal(await editor.exec('return $(".ui-dialog[data-dialog=deviceNotFound]:visible").length'), 1);
  await press(editor, 'deviceNotFound', 'OFFLINE MODE');

  await editor.exec('$(".footer-link[data-link=manual]").trigger("click")');
  assert.equal(await handled(env, 1), pathToFileURL(manual).href);
  await editor.exec('$(".footer-link[data-link=licences]").trigger("click")');
  assert.equal(await handled(env, 2), pathToFileURL(licences).href);
  assert.equal(env.home.handledUris().length, 3);

  // The manual: the README with its troubleshooting section and pictures, and both manual pages.
  const page = fs.readFileSync(fileURLToPath(env.home.handledUris()[0].replace(/#.*$/, '')), 'utf8');
  assert.match(page, /<h2 id="troubleshooting">Troubleshooting<\/h2>/);
  assert.match(page, /DEVICE NOT FOUND/);
  for (const image of page.matchAll(/<img [^>]*src="([^"]+)"/g))
    assert.ok(fs.existsSync(path.join(path.dirname(manual), image[1])), image[1]);
  assert.match(page, /id="man-tk30-editor"[\s\S]*--automation[\s\S]*id="man-tk30-virtual-amp"/);
  // The licences: each front-end package's own licence text, and the system libraries by package.
  const text = fs.readFileSync(licences, 'utf8').replace(/&quot;/g, '"').replace(/&#x27;/g, '\'')
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  for (const file of ['jquery/LICENSE.txt', 'jquery-ui/LICENSE.txt', '@fontsource/noto-sans-jp/LICENSE', '@fontsource/roboto-condensed/LICENSE'])
    assert.ok(text.includes(fs.readFileSync(path.join(sourceDir, 'node_modules', file), 'utf8').trim()), file);
  assert.match(text, /Dual licensed under the MIT or GPL Version 2 licenses/);
  for (const pkg of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'librtmidi6', 'libssl3', 'libc6'])
    assert.match(text, new RegExp(`<td>${pkg.replace(/[.+]/g, '\\$&')}</td>[^\\n]*/usr/share/doc/${pkg.replace(/[.+]/g, '\\$&')}/copyright`), pkg);
});
