'use strict';
// The tree WebKitGTK gives the accessibility bus, read through AT-SPI (python3-pyatspi) on the
// test's own session bus, in the real program connected to tk30-virtual-amp: every control of
// every page named, no two alike on a page, value text on every slider, a selected state on
// every tab; and the tuner's note, a knob turned on the amplifier, EDITED and the end of a write
// told through live regions.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By, Key } = require('selenium-webdriver');
const { waitFor } = require('./lib/program');
const { startSession, chooseAmp, closeSession, quietLine } = require('./lib/session');
const { AtspiClient } = require('./lib/atspi');

let ctx = null;
let atspi = null;

test.before(async () => {
    ctx = await startSession({ accessibility: true });
    await chooseAmp(ctx);
    await quietLine(ctx.amp);
    atspi = new AtspiClient({ ...process.env, ...ctx.env.env(), DBUS_SESSION_BUS_ADDRESS: ctx.sessionBus });
    await atspi.next('the AT-SPI client');
});

test.after(async () => {
    if (atspi)
        await atspi.stop();
    await closeSession(ctx);
});

async function pages() {
    return ctx.editor.exec('return $("#menu .menu-item").map(function () { return $(this).attr("data-page"); }).get()');
}

async function showPage(page) {
    await ctx.editor.exec('$(".menu-item[data-page=\'" + arguments[0] + "\']").trigger("click")', page);
    await waitFor(() => ctx.editor.exec('return $("#page-" + arguments[0]).is(":visible")', page), { what: `the ${page} page` });
    await ctx.editor.painted();
}

// The roles a user acts on; a combo box's options are its own.
const CONTROL_ROLES = new Set(['push button', 'toggle button', 'check box', 'radio button', 'slider', 'spin button',
    'combo box', 'entry', 'text', 'password text', 'switch', 'page tab', 'list item', 'option', 'link', 'menu item',
    'scroll bar', 'tree item', 'list box']);

const ITEM_ROLES = new Set(['list item', 'option', 'tree item', 'menu item']);

function controlsOf(nodes) {
    return nodes.filter((n) => CONTROL_ROLES.has(n.role) && (n.states.includes('focusable') || n.role === 'page tab' ||
        n.role === 'slider' || n.role === 'switch') && n.states.includes('showing'));
}

function describeNode(n) {
    return `${n.role} ${JSON.stringify(n.name)}${n.id ? ` #${n.id}` : ''}`;
}

test('every control of every page has a name of its own, sliders a value text and tabs their selected state', async () => {
    const failures = [];
    for (const page of await pages()) {
        await showPage(page);
        // WebKit builds the tree of what became visible as it is asked for it.
        const { nodes } = await atspi.ask('tree', 60000);
        const controls = controlsOf(nodes);
        const seen = new Map();
        let tabs = 0;
        let selectedTabs = 0;
        for (const c of controls) {
            const name = c.name.trim();
            if (!name) {
                failures.push(`${page}: a ${describeNode(c)} without a name`);
                continue;
            }
            const key = name.toLowerCase();
            // An item is told with its list ("01 INIT MEMORY, Patches"): the same patch may
            // stand in two lists of a page.
            if (ITEM_ROLES.has(c.role))
                ;
            else if (seen.has(key))
                failures.push(`${page}: two controls named ${JSON.stringify(name)}: ${describeNode(seen.get(key))} and ${describeNode(c)}`);
            else
                seen.set(key, c);
            if (c.role === 'slider' && !(c.value && String(c.value.text).trim()) && !c.valuetext)
                failures.push(`${page}: the slider ${JSON.stringify(name)} has no value text (${JSON.stringify(c.value)})`);
            if (c.role === 'page tab') {
                tabs++;
                if (!c.states.includes('selectable'))
                    failures.push(`${page}: the tab ${JSON.stringify(name)} tells no selected state`);
                if (c.states.includes('selected'))
                    selectedTabs++;
            }
        }
        if (tabs === 0)
            failures.push(`${page}: no page tab in the tree (${controls.length} controls)`);
        if (page === 'editor') {
            // The block switches carry the block's name and their state, not "ON".
            const delay = controls.find((c) => c.name === 'DELAY' && /switch|toggle|check/.test(c.role));
            if (!delay || !delay.states.includes('checkable'))
                failures.push(`editor: no DELAY switch with a checked state (${JSON.stringify(delay)})`);
        }
        const openName = (await ctx.editor.exec('return $(".menu-item.selected").text()')).trim().toLowerCase();
        if (!controls.some((c) => c.role === 'page tab' && c.states.includes('selected') && c.name.trim().toLowerCase() === openName))
            failures.push(`${page}: the tab of the open page (${openName}) is not selected; ${selectedTabs} tab(s) selected`);
    }
    assert.equal(failures.length, 0, failures.join('\n'));
});

// What the live region `id` was told: WebKitGTK reports an element added to it
// (children-changed:add, as a screen reader hears a live region) or text inserted in it; an
// announcement may come from anywhere.
function liveText(events, id) {
    return events.filter((e) => e.type === 'object:announcement' || (e.id === id && e.live &&
        (e.type === 'object:children-changed:add' || e.type === 'object:text-changed:insert')))
        .map((e) => (e.type === 'object:announcement' ? String(e.detail) : String(e.added || e.text || '').trim()));
}

async function announced(id, pattern, what) {
    const heard = [];
    await waitFor(async () => {
        heard.push(...liveText((await atspi.ask('events')).events, id));
        return heard.some((t) => pattern.test(t));
    }, { timeout: 15000, interval: 200, what, seen: () => `heard ${JSON.stringify(heard)}` });
}

test('a tuner note, a knob turned on the amplifier, EDITED and the end of a write are announced', async () => {
    await showPage('tuner');
    await atspi.ask('events');
    await ctx.amp.command('note 57 4700 0');
    await announced('tuner-voice', /^A, 3 cents flat$/, 'the tuner\'s words');
    await ctx.amp.command('note 64 5000 1');
    await announced('tuner-voice', /^E, in tune$/, 'the tuner in tune');
    assert.equal(await ctx.editor.exec('return $("#tuner-state").text()'), 'IN TUNE');

    await showPage('editor');
    await ctx.editor.exec('EditorPages.selectBlock("amp")');
    await ctx.editor.painted();
    await atspi.ask('events');
    // GAIN of the temporary patch, set on the amplifier's panel.
    await ctx.amp.command('set 30003001 2A');
    await announced('announcer', /^GAIN 42$/, 'the knob turned on the amplifier');
    // A block switched on the amplifier, shown on the chain and in its open panel: said once.
    await ctx.editor.exec('EditorPages.selectBlock("delay")');
    await ctx.editor.painted();
    await ctx.amp.command('set 30001005 00');
    await announced('announcer', /^DELAY off$/, 'the DELAY switch turned off on the amplifier');
    await ctx.amp.command('set 30001005 01');
    await announced('announcer', /^DELAY on$/, 'the DELAY switch turned on again');
    await ctx.editor.exec('EditorPages.selectBlock("amp")');
    await ctx.editor.painted();

    // An edit here marks the patch EDITED; WRITE tells its start and its end.
    await ctx.editor.driver.findElement(By.css('[data-item="patch-amp-gain"] .knob')).sendKeys(Key.ARROW_UP);
    await announced('announcer', /^EDITED$/, 'EDITED');
    await ctx.editor.exec('$("#patch-write").trigger("click")');
    await waitFor(() => ctx.editor.exec('return $("#dialog-writePatch").is(":visible")'), { what: 'the WRITE dialog' });
    await ctx.editor.exec(`$('.dialog-writePatch .ui-dialog-buttonpane button').filter(function () {
        return $(this).text() === 'WRITE'; }).trigger('click')`);
    await announced('announcer', /^Patch \d\d written$/, 'the end of the write');
});
