'use strict';
// The keyboard through the X server, as a user presses it: F1 lists every key (the zoom keys
// and Ctrl+Q too), and Ctrl+Q quits the way the window's close button does, the amplifier
// released first.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, run, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');

async function setUp(t) {
    const env = await TestEnvironment.create({ windowManager: true });
    t.after(() => env.close());
    const jack = await JackServer.start();
    t.after(() => jack.stop());
    // A name of its own: libjack binds its client sockets by client name alone, machine-wide.
    const amp = await VirtualAmp.start({ env: jack.env(), args: ['--name', `TK-30-keys-${process.pid}`] });
    t.after(() => amp.stop());
    const editor = await env.launch({ env: jack.env() });
    t.after(async () => {
        if (editor.driver && editor.isRunning()) {
            await editor.exit().catch(() => {});
        }
    });
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'),
        { timeout: 20000, what: 'the device choice' });
    await editor.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !LoadingScreen.isVisible() && ' +
        '$("#startup-loading").length === 0'), { timeout: 30000, what: 'the connection' });
    return { env, amp, editor };
}

// Keys typed into the editor's window by the X server.
async function press(env, keys) {
    const window = await waitFor(() => env.display.editorWindow(), { what: 'the window' });
    const typed = await run('xdotool', ['windowactivate', '--sync', window.id, 'key', '--clearmodifiers', keys],
        { env: { ...process.env, DISPLAY: env.display.name } });
    assert.equal(typed.status, 0, typed.stderr);
}

test('F1 lists the zoom keys and Ctrl+Q; Ctrl+Q releases the amplifier and quits', async (t) => {
    const { env, amp, editor } = await setUp(t);
    assert.equal((await amp.state()).mode, 1, 'claimed');

    await press(env, 'F1');
    await waitFor(() => editor.exec('return $("#help-overlay").is(":visible")'), { what: 'the keyboard help' });
    const listed = await editor.exec(`return $("#help-overlay tr").map(function () {
        return $(this).find("kbd").map(function () { return $(this).text(); }).get().join(" or ") + " = " +
            $(this).find(".help-what").text(); }).get();`);
    for (const line of ['Ctrl++ or Ctrl+= = Zoom in', 'Ctrl+- = Zoom out', 'Ctrl+0 = Zoom back to 100 %']) {
        assert.ok(listed.includes(line), `${line} in ${JSON.stringify(listed)}`);
    }
    assert.ok(listed.some((l) => /^Ctrl\+Q = Quit/.test(l)), 'Ctrl+Q listed');
    await press(env, 'Escape');
    await waitFor(async () => !(await editor.exec('return $("#help-overlay").is(":visible")')), { what: 'the help to close' });

    await press(env, 'ctrl+q');
    await editor.ended();
    assert.equal((await amp.state()).mode, 0, 'released on quitting');
});
