'use strict';
// The file dialogs, answered through ORVANT_DIALOG_ANSWERS: each request posts exactly one event.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment } = require('./lib/program');

test('each dialog posts its one event, with an empty result on cancel', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const answers = path.join(env.home.root, 'answers.txt');
  const cases = [
    // [call, answer, event]; the bridge's JSON writes "/" as "\/".
    ['$$fs.openmediafile("")', '/music/Take 1.wav',
      'fs\fopenmediafile\f{"title":"Take 1","url":"\\/music\\/Take 1.wav"}'],
    ['$$fs.openmediafile("/music")', '', 'fs\fopenmediafile\f'],
    ['$$fs.openmediafile("")', '/music/Untitled', 'fs\fopenmediafile\f{"title":"Untitled","url":"\\/music\\/Untitled"}'],
    ['$$fs.openfilename(\'["wav","syx"]\')', '/docs/a.syx', 'fs\fopenfilename\f/docs/a.syx'],
    ['$$fs.openfilename()', '', 'fs\fopenfilename\f'],
    ['$$fs.savefilename("backup", "syx")', '/docs/patch', 'fs\fsavefilename\f/docs/patch.syx'],
    ['$$fs.savefilename("backup", "syx")', '/docs/patch.tsl', 'fs\fsavefilename\f/docs/patch.tsl'],
    ['$$fs.savefilename("backup", "")', '/docs/plain', 'fs\fsavefilename\f/docs/plain'],
    ['$$fs.savefilename("backup", "syx")', '', 'fs\fsavefilename\f'],
  ];
  fs.writeFileSync(answers, cases.map(([, answer]) => answer).join('\n') + '\n');

  const editor = await env.launch({ env: { ORVANT_DIALOG_ANSWERS: answers } });
  await editor.openProbe();
  for (const [call, , event] of cases) {
    await editor.exec(call);
    assert.deepEqual(await editor.waitForEvents(1), [event], call);
  }
  // With the answers used up a dialog is cancelled.
  await editor.exec('$$fs.openfilename()');
  assert.deepEqual(await editor.waitForEvents(1), ['fs\fopenfilename\f']);
  assert.deepEqual(await editor.events(), []);
});
