'use strict';
// The theme follows the desktop: GSettings (the keyfile backend in the test's own config
// folder) says light, then a high-contrast GTK theme, and the page follows while it runs; a
// theme the user picks wins and is kept for the next start; ORVANT_THEME overrides both for
// one run, and with the desktop's animations off nothing moves. The settings portal (a
// stand-in on a bus of the test's own) wins over GSettings.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { TestEnvironment, waitFor, endChild } = require('./lib/program');

function desktop(env, lines) {
    const folder = path.join(env.home.env().XDG_CONFIG_HOME, 'glib-2.0', 'settings');
    fs.mkdirSync(folder, { recursive: true });
    const file = path.join(folder, 'keyfile');
    // Written beside and renamed, so the backend never reads half a file.
    fs.writeFileSync(file + '.new', '[org/gnome/desktop/interface]\n' + lines.join('\n') + '\n');
    fs.renameSync(file + '.new', file);
}

const shown = (editor) => editor.exec('return document.documentElement.getAttribute("data-theme")');

async function themeIs(editor, theme, what) {
    await waitFor(async () => (await shown(editor)) === theme,
        { timeout: 15000, what: `${what}: the ${theme} theme`, seen: async () => `shown: ${await shown(editor)}` });
}

test('the desktop\'s light and high-contrast settings are followed; a pick of the user wins and is kept', async (t) => {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const gsettings = { GSETTINGS_BACKEND: 'keyfile' };
    desktop(env, ["color-scheme='prefer-light'"]);

    let editor = await env.launch({ env: gsettings });
    await waitFor(() => editor.exec('return typeof Themes !== "undefined" && $("#theme-choice").length === 1'), { what: 'the page' });
    await themeIs(editor, 'light', 'the desktop prefers light');
    assert.equal(await editor.exec('return $("#theme-choice").val()'), 'desktop');

    desktop(env, ["color-scheme='prefer-dark'", "gtk-theme='HighContrast'"]);
    await themeIs(editor, 'high-contrast', 'the desktop changed to a high-contrast theme');

    // The picker at the foot of the window, as the user changes it.
    await editor.exec('$("#theme-choice").val("light").trigger("change")');
    await themeIs(editor, 'light', 'chosen in the editor');
    desktop(env, ["color-scheme='prefer-dark'"]);
    await editor.painted(3);
    assert.equal(await shown(editor), 'light', 'the choice stays while the desktop changes');
    await editor.exit();

    editor = await env.launch({ env: gsettings });
    await waitFor(() => editor.exec('return typeof Themes !== "undefined" && $("#theme-choice").length === 1'), { what: 'the page' });
    await themeIs(editor, 'light', 'the choice kept for the next start');
    assert.equal(await editor.exec('return $("#theme-choice").val()'), 'light');
    await editor.exec('Themes.choose("desktop")');
    await themeIs(editor, 'dark', 'back to following the desktop');
    await editor.exit();

    // With the desktop's animations off (GTK's setting, which the engine's prefers-reduced-motion
    // follows) nothing moves.
    const gtk = path.join(env.home.env().XDG_CONFIG_HOME, 'gtk-3.0');
    fs.mkdirSync(gtk, { recursive: true });
    fs.writeFileSync(path.join(gtk, 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
    editor = await env.launch({ env: { ...gsettings, ORVANT_THEME: 'high-contrast' } });
    await waitFor(() => editor.exec('return typeof Themes !== "undefined"'), { what: 'the page' });
    await themeIs(editor, 'high-contrast', 'ORVANT_THEME');
    assert.deepEqual(await editor.exec(`return [matchMedia("(prefers-reduced-motion: reduce)").matches,
        getComputedStyle(document.querySelector(".spinner")).animationDuration,
        getComputedStyle(document.querySelector(".chain-block")).transitionDuration.split(", ")[0]]`), [true, '0s', '0s']);
    await editor.exit();
});

test('the settings portal\'s colour scheme and contrast are followed, over GSettings', async (t) => {
    const env = await TestEnvironment.create();
    t.after(() => env.close());
    const bus = await env.startSystemBus();
    // GSettings says dark; the portal, which wins, says light.
    desktop(env, ["color-scheme='prefer-dark'"]);
    const portal = spawn('/usr/bin/python3', [path.join(__dirname, 'fixtures', 'settings-portal.py'), bus,
        'color-scheme=2', 'contrast=0'], { stdio: ['pipe', 'pipe', 'inherit'] });
    t.after(() => endChild(portal));
    let said = '';
    portal.stdout.on('data', (d) => { said += d; });
    await waitFor(() => said.includes('ready'), { what: 'the portal' });

    const editor = await env.launch({ env: { GSETTINGS_BACKEND: 'keyfile', DBUS_SESSION_BUS_ADDRESS: bus } });
    await waitFor(() => editor.exec('return typeof Themes !== "undefined" && $("#theme-choice").length === 1'), { what: 'the page' });
    await themeIs(editor, 'light', 'the portal prefers light');
    portal.stdin.write('contrast 1\n');
    await themeIs(editor, 'high-contrast', 'the portal asks for more contrast');
    portal.stdin.write('contrast 0\ncolor-scheme 1\n');
    await themeIs(editor, 'dark', 'the portal prefers dark');
    await editor.exit();
});
