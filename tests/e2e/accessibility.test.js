'use strict';
// The editor as assistive technology meets it, in the real program connected to tk30-virtual-amp:
// axe-core's WCAG 2.1 A/AA and best-practice rules on every page, block panel, dialog and the
// help overlay, in each theme; and the tree WebKitGTK gives the accessibility bus (AT-SPI, read
// by python3-pyatspi on the test's own session bus): every control named, no two alike on a
// page, value text on every slider, a selected state on every tab, and the tuner's note and a
// knob turned on the amplifier told through a live region.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { By, Key } = require('selenium-webdriver');
const { waitFor, scaled } = require('./lib/program');
const { startSession, chooseAmp, closeSession, quietLine } = require('./lib/session');

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];

// Findings accepted, each with why: { rule, target (a part of the node's selector, or '' for
// every node), reason }.
const ALLOWED = [
    {
        rule: 'region', target: '.ui-widget-overlay',
        reason: 'jQuery UI\'s modal overlay is a bare layer behind an open dialog, with no content to find',
    },
];

// The themes to check: the page's own list when it has one (Themes.list(), picked with
// Themes.choose(name) and shown as <html data-theme>), else the one it shows.
const THEMES_OF_PAGE = 'return (window.Themes && typeof Themes.list === "function") ? Themes.list() : [""]';

let ctx = null;
let atspi = null;

// The python3-pyatspi client (Debian's python, where python3-gi lives): one JSON answer a
// command line.
class AtspiClient {
    constructor(env) {
        this.child = spawn('/usr/bin/python3', [path.join(__dirname, 'lib', 'atspi-client.py'), 'tk30-editor'],
            { env, stdio: ['pipe', 'pipe', 'pipe'] });
        this.lines = [];
        this.buffer = '';
        this.stderr = '';
        this.child.stdout.on('data', (d) => {
            this.buffer += d;
            let at;
            while ((at = this.buffer.indexOf('\n')) >= 0) {
                this.lines.push(JSON.parse(this.buffer.slice(0, at)));
                this.buffer = this.buffer.slice(at + 1);
            }
        });
        this.child.stderr.on('data', (d) => { this.stderr += d; });
    }

    async next(what, timeout = 30000) {
        await waitFor(() => {
            if (this.child.exitCode !== null)
                throw new Error(`the AT-SPI client ended (${this.child.exitCode}): ${this.stderr}`);
            return this.lines.length > 0;
        }, { timeout, what, seen: () => `the client said ${JSON.stringify(this.stderr.slice(-2000))}` });
        const answer = this.lines.shift();
        if (answer.error)
            throw new Error(`AT-SPI: ${answer.error}`);
        return answer;
    }

    async ask(command, timeout) {
        this.child.stdin.write(command + '\n');
        return this.next(`the AT-SPI answer to ${command}`, timeout);
    }

    async stop() {
        if (this.child.exitCode === null) {
            this.child.stdin.end('quit\n');
            const ended = new Promise((resolve) => this.child.once('exit', resolve));
            const timer = setTimeout(() => this.child.kill('SIGKILL'), scaled(5000));
            await ended;
            clearTimeout(timer);
        }
    }
}

async function axe(context = 'document') {
    const editor = ctx.editor;
    if (!(await editor.exec('return typeof window.axe === "object"')))
        await editor.exec(AXE_SOURCE + '\n;return true;');
    const found = await editor.driver.executeAsyncScript(`var done = arguments[arguments.length - 1];
        var context = arguments[0] === 'document' ? document : arguments[0];
        axe.run(context, { runOnly: { type: 'tag', values: arguments[1] }, resultTypes: ['violations'] })
            .then(function (r) {
                done(r.violations.map(function (v) {
                    return { rule: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map(function (n) {
                        return { target: n.target.join(' '), summary: n.failureSummary, html: n.html.slice(0, 160) };
                    }) };
                }));
            }, function (e) { done([{ rule: 'axe-error', help: String(e), nodes: [] }]); });`, context, AXE_TAGS);
    const left = [];
    for (const violation of found) {
        const nodes = violation.nodes.filter((n) => !ALLOWED.some((a) => a.rule === violation.rule && n.target.includes(a.target)));
        if (nodes.length || violation.nodes.length === 0)
            left.push({ ...violation, nodes });
    }
    return left;
}

function describeViolations(where, violations) {
    return violations.map((v) => `${where}: ${v.rule} (${v.impact}) ${v.help}\n` +
        v.nodes.map((n) => `    ${n.target}: ${n.html}\n      ${String(n.summary).replace(/\n/g, '\n      ')}`).join('\n')).join('\n');
}

test.before(async () => {
    ctx = await startSession({ accessibility: true });
    // The device choice the editor opens with is the first dialog checked.
    ctx.startViolations = await axe();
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

// The error and question dialogs of the editor and the librarian, each opened and closed again.
const OPEN_DIALOG = `var kind = arguments[0], buttons = {};
    (Message[kind].buttons || ['OK']).forEach(function (b) { buttons[b] = function () {}; });
    Dialogs.open(kind, buttons);`;
const OPEN_LIBRARIAN_DIALOG = `var kind = arguments[0];
    LibrarianDialogView.show(kind, { title: kind.toUpperCase(), value: 'NAME', text: 'Delete the patch?', dontAsk: true,
        buttons: { CANCEL: function () {}, OK: function () {} } });`;

test('axe-core finds no violation on any page, panel, dialog or the help overlay, in each theme', async () => {
    const editor = ctx.editor;
    const failures = [];
    const check = async (where, context) => {
        const violations = await axe(context);
        if (violations.length)
            failures.push(describeViolations(where, violations));
    };
    if (ctx.startViolations.length)
        failures.push(describeViolations('the device choice at start', ctx.startViolations));
    const themes = await editor.exec(THEMES_OF_PAGE);
    assert.ok(themes.length >= 1);
    const dialogKinds = await editor.exec('return $("#dialogs .dialog[data-dialog]").map(function () {' +
        ' return $(this).attr("data-dialog"); }).get().filter(function (k) { return Message[k] && k !== "writePatch"; })');
    for (const theme of themes) {
        if (theme) {
            await editor.exec('Themes.choose(arguments[0])', theme);
            await waitFor(() => editor.exec('return document.documentElement.getAttribute("data-theme") === arguments[0]', theme),
                { what: `the ${theme} theme` });
        }
        const label = theme ? ` (${theme} theme)` : '';
        for (const page of await pages()) {
            await showPage(page);
            await check(`the ${page} page${label}`);
        }
        // Every block of the chain with each of its sub-pages.
        await showPage('editor');
        const blocks = await editor.exec('return $(".chain-block").map(function () { return $(this).attr("data-panel"); }).get()');
        for (const block of blocks) {
            await editor.exec('EditorPages.selectBlock(arguments[0])', block);
            const subs = await editor.exec('return $("#panel-" + arguments[0] + " .fx-subtab").map(function () { return this; }).get().length', block);
            for (let i = 0; i < Math.max(1, subs); i++) {
                if (subs)
                    await editor.exec('$("#panel-" + arguments[0] + " .fx-subtab").eq(arguments[1]).trigger("click")', block, i);
                await editor.painted();
                await check(`the ${block} block${subs ? ` (sub-page ${i + 1})` : ''}${label}`, '#page-editor');
            }
        }
        for (const kind of dialogKinds) {
            await editor.exec(OPEN_DIALOG, kind);
            await waitFor(() => editor.exec('return $(".ui-dialog:visible").length > 0'), { what: `the ${kind} dialog` });
            await check(`the ${kind} dialog${label}`);
            await editor.exec('Dialogs.close(arguments[0])', kind);
        }
        await editor.exec('$("#patch-write").trigger("click")');
        await waitFor(() => editor.exec('return $("#dialog-writePatch").is(":visible")'), { what: 'the WRITE dialog' });
        await check(`the WRITE dialog${label}`);
        await editor.exec('$("#dialog-writePatch").dialog("close")');
        await showPage('librarian');
        for (const kind of ['name', 'confirm', 'progress']) {
            await editor.exec(OPEN_LIBRARIAN_DIALOG, kind);
            await waitFor(() => editor.exec('return $("#lib-dialog-" + arguments[0]).is(":visible")', kind), { what: `the librarian's ${kind} dialog` });
            await check(`the librarian's ${kind} dialog${label}`);
            await editor.exec('LibrarianDialogView.hide(arguments[0])', kind);
        }
        await showPage('editor');
        await editor.exec('HelpOverlay.open()');
        await waitFor(() => editor.exec('return HelpOverlay.isOpen()'), { what: 'the help overlay' });
        await check(`the help overlay${label}`);
        await editor.exec('HelpOverlay.close()');
    }
    if (themes.some(Boolean))
        await editor.exec('Themes.choose("desktop")');
    assert.equal(failures.length, 0, `axe-core found:\n${failures.join('\n')}`);
});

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

    // An edit here marks the patch EDITED; WRITE tells its start and its end.
    await ctx.editor.driver.findElement(By.css('[data-item="patch-amp-gain"] .knob')).sendKeys(Key.ARROW_UP);
    await announced('announcer', /^EDITED$/, 'EDITED');
    await ctx.editor.exec('$("#patch-write").trigger("click")');
    await waitFor(() => ctx.editor.exec('return $("#dialog-writePatch").is(":visible")'), { what: 'the WRITE dialog' });
    await ctx.editor.exec(`$('.dialog-writePatch .ui-dialog-buttonpane button').filter(function () {
        return $(this).text() === 'WRITE'; }).trigger('click')`);
    await announced('announcer', /^Patch \d\d written$/, 'the end of the write');
});
