'use strict';
// The fixture never starts the editor, which runs as root, with its folders outside the test's
// own temporary folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, TestHome, checkOwnFolders } = require('./lib/program');

test('the editor starts only with HOME and the XDG folders inside the test\'s temporary folder', async (t) => {
  const home = new TestHome();
  t.after(() => home.remove());
  fs.symlinkSync('/', path.join(home.root, 'to-root'));
  const refusals = [
    ['HOME', '/root'],
    ['HOME', '/'],
    ['XDG_DATA_HOME', path.join(home.root, '..')],
    ['XDG_CONFIG_HOME', path.join(home.root, 'to-root', 'etc')], // a link out
    ['XDG_RUNTIME_DIR', `${home.root}-other`],
    ['TMPDIR', undefined],
    ['XDG_CACHE_HOME', 'relative'],
  ];
  assert.doesNotThrow(() => checkOwnFolders(home.env(), home.root));
  for (const [name, value] of refusals) {
    const env = { ...home.env(), [name]: value };
    assert.throws(() => checkOwnFolders(env, home.root), /refusing to start the editor/, `${name}=${value}`);
  }
  // A root that is not a temporary folder is refused whatever lies in it.
  assert.throws(() => checkOwnFolders({ HOME: '/usr/x' }, '/usr'), /refusing/);
});

test('a launch with HOME outside is refused before anything starts', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  await assert.rejects(env.launch({ env: { HOME: '/root' } }), /refusing to start the editor: HOME/);
  assert.throws(() => env.startPlain(['--version'], { env: { XDG_DATA_HOME: '/usr/share' } }),
    /refusing to start the editor: XDG_DATA_HOME/);
});
