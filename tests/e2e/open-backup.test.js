'use strict';
// A backup (.alb) handed to the editor from outside (the desktop's double click, a command
// line, a second start) offers RESTORE: it asks, naming the file, then writes the amplifier.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');
const { press } = require('./lib/dialogs');
const { quietLine } = require('./lib/session');

const SYSTEM = 0x20000000;

const notice = (editor) => editor.exec('return Notice.last()');

test('a backup named by a second start is restored after the question that names it; offline it says to connect first', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const jack = await JackServer.start();
  t.after(() => jack.stop());
  const amp = await VirtualAmp.start({ env: jack.env() });
  t.after(() => amp.stop());
  const backup = path.join(env.home.home, 'whole amp.alb');
  const answers = path.join(env.home.tmp, 'answers.txt');
  fs.writeFileSync(answers, backup + '\n');
  const editor = await env.launch({ env: { ...jack.env(), ORVANT_MIDI_API: 'jack', ORVANT_DIALOG_ANSWERS: answers } });
  const midi = { ...jack.env(), ORVANT_MIDI_API: 'jack' };

  // Not connected yet (the device choice is open): the file is not taken, and the page says why.
  await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'), { what: 'the device choice' });
  fs.writeFileSync(path.join(env.home.tmp, 'early.alb'), '{}');
  assert.equal((await env.startPlain([path.join(env.home.tmp, 'early.alb')], { env: midi })).status, 0);
  await waitFor(async () => /^"early\.alb" is a backup: connect the TK-30/.test(await notice(editor)), { what: 'the offline notice' });

  await press(editor, 'chooseDevice', 'OK');
  await waitFor(() => editor.exec('return midiConnectionController.isConnected() && librarianServices.canTransfer()'),
    { timeout: 60000, what: 'the connection' });
  const original = await amp.read(SYSTEM, 16);
  // The reads that follow a connect take the line for a while: a backup begun meanwhile is refused.
  await quietLine(amp);
  await waitFor(() => editor.exec('return librarianServices.canTransfer()'), { timeout: 30000, what: 'an idle line' });
  await editor.exec('allBackupController.backupToFile(function (p) { Notice.show("saved " + p); }, function () { Notice.show("backup refused"); })');
  await waitFor(async () => {
    await editor.failIfBroken();
    const said = await notice(editor);
    if (said === 'backup refused')
      throw new Error(`the backup was refused; ${await editor.pageState()}`);
    return said === 'saved ' + backup;
  }, { timeout: 90000, what: 'the backup',
    seen: async () => `${await editor.pageState()}; the amplifier ${JSON.stringify(await amp.state())}` });

  const changed = original.replace(/^../, (b) => (parseInt(b, 16) ^ 1).toString(16).padStart(2, '0').toUpperCase());
  await amp.command(`set ${SYSTEM.toString(16).toUpperCase()} ${changed.slice(0, 2)}`);
  assert.notEqual(await amp.read(SYSTEM, 16), original);

  await waitFor(() => editor.exec('return librarianServices.canTransfer()'), { timeout: 30000, what: 'an idle line' });
  const second = await env.startPlain([backup], { env: midi });
  assert.equal(second.status, 0, second.stderr);
  await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=lib-confirm]:visible").length > 0'), { what: 'the question' });
  assert.match(await editor.exec('return $(".ui-dialog[data-dialog=lib-confirm]:visible").text()'),
    new RegExp('replaced by the backup ' + backup.replace(/[.]/g, '\\.')));
  await press(editor, 'lib-confirm', 'OK');
  await waitFor(async () => (await editor.failIfBroken(), await notice(editor)) === `Backup ${backup} restored into the TK-30`,
    { timeout: 120000, what: 'the restore', seen: () => editor.pageState() });
  assert.equal(await amp.read(SYSTEM, 16), original);
});
