'use strict';
// `make install`: the program, its web extension, a desktop entry and the icon, in a tree that
// runs from wherever it was installed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, buildDir, run } = require('./lib/program');

test('an installed tree carries its desktop entry and icon and finds its web extension', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const prefix = path.join(env.home.root, 'prefix');
  const install = await run('cmake', ['--install', buildDir, '--prefix', prefix], { timeout: 60000 });
  assert.equal(install.status, 0, install.stderr);

  const entry = path.join(prefix, 'share', 'applications', 'tk30-editor.desktop');
  const validate = await run('desktop-file-validate', [entry]);
  assert.equal(validate.status, 0, validate.stdout + validate.stderr);
  const text = fs.readFileSync(entry, 'utf8');
  assert.match(text, /^Exec=tk30-editor %F$/m);
  assert.match(text, /^Icon=tk30-editor$/m);
  assert.ok(fs.existsSync(path.join(prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', 'tk30-editor.svg')));
  assert.ok(fs.existsSync(path.join(prefix, 'lib', 'tk30-editor', 'web-extensions', 'liborvant-bridge.so')));

  const editor = await env.launch({ binary: path.join(prefix, 'bin', 'tk30-editor') });
  assert.equal(await editor.exec('return typeof window.$$app'), 'object');
});
