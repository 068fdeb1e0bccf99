// The theme in use and the keys of the dialogs: what the host, the user and the page's media
// say, and which answer Escape gives.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

// A page whose media queries answer from `media` and whose <html> records data-theme.
function themesPage(media = {}) {
    const root = { attrs: {}, setAttribute(k, v) { this.attrs[k] = v; } };
    const sent = [];
    const page = loadPage({
        scripts: ['js/config/Themes.js'],
        globals: {
            document: { documentElement: root },
            matchMedia: (q) => ({ matches: !!media[q], addEventListener() {} }),
            $native: { app: { control: (text) => sent.push(text), event: { command: null } } }
        }
    });
    page.window.matchMedia = (q) => ({ matches: !!media[q], addEventListener() {} });
    return { Themes: page.window.Themes, root, sent, native: page.window.$native };
}

test('the theme shown: a chosen one, else the desktop\'s, else the media\'s; more contrast from the media wins', () => {
    const { Themes } = themesPage();
    const cases = [
        // choice, desktop (host), media, shown
        ['desktop', 'light', 'dark', 'light'],
        ['desktop', 'dark', 'light', 'dark'],
        ['desktop', null, 'light', 'light'],
        ['desktop', 'light', 'high-contrast', 'high-contrast'],
        ['dark', 'high-contrast', 'high-contrast', 'dark'],
        ['light', 'dark', 'dark', 'light'],
        ['high-contrast', 'light', 'light', 'high-contrast'],
        ['nonsense', 'light', 'dark', 'light'],
    ];
    for (const [choice, desktop, media, shown] of cases)
        assert.equal(Themes.resolve(choice, desktop, media), shown, JSON.stringify([choice, desktop, media]));
    assert.deepEqual([...Themes.list()], ['dark', 'light', 'high-contrast']);
});

test('the host\'s theme event and the user\'s choice reach <html data-theme>; a choice is sent to be kept', () => {
    const { Themes, root, sent, native } = themesPage({ '(prefers-color-scheme: light)': true });
    assert.equal(root.attrs['data-theme'], 'light', 'the media before the host has said anything');
    let other = null;
    native.app.event.command = (verb) => { other = verb; };
    Themes.attach();
    assert.deepEqual(sent, ['theme:{}'], 'asks the host');
    native.app.event.command('theme', JSON.stringify({ desktop: 'high-contrast', choice: 'desktop' }));
    assert.equal(root.attrs['data-theme'], 'high-contrast');
    native.app.event.command('open', '/x.lvx');
    assert.equal(other, 'open', 'other commands still reach the page');
    assert.equal(Themes.choose('dark'), 'dark');
    assert.equal(root.attrs['data-theme'], 'dark');
    assert.equal(sent[1], 'theme:{"choice":"dark"}');
    native.app.event.command('theme', '{broken');
    assert.equal(root.attrs['data-theme'], 'dark', 'a broken event changes nothing');
    assert.throws(() => Themes.choose('sepia'), /no theme "sepia"/);
});

test('Escape answers CANCEL, else OFFLINE MODE, else CLOSE or OK, else the only button', () => {
    const page = loadPage({ scripts: ['js/businesslogic/app/DialogKeys.js'], globals: { $: () => ({}) } });
    const { DialogKeys } = page.window;
    const cases = [
        [['CANCEL', 'CLEAR'], 'CANCEL'],
        [['WRITE', 'DISCARD', 'CANCEL'], 'CANCEL'],
        [['OFFLINE MODE', 'REFRESH', 'TROUBLESHOOTING'], 'OFFLINE MODE'],
        [['OFFLINE MODE', 'RETRY'], 'OFFLINE MODE'],
        [['OK'], 'OK'],
        [['RETRY'], 'RETRY'],
        [[], null],
    ];
    for (const [labels, safe] of cases)
        assert.equal(DialogKeys.safeLabel(labels), safe, JSON.stringify(labels));
});
