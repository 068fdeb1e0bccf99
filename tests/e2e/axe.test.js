'use strict';
// axe-core's WCAG 2.1 A/AA and best-practice rules in the real program connected to
// tk30-virtual-amp: every page, every block panel with its sub-pages, every dialog and the help
// overlay, in each theme. One editor start for all of it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { waitFor } = require('./lib/program');
const { startSession, chooseAmp, closeSession, quietLine } = require('./lib/session');

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];
// A theme changes colours only: in the themes after the first the rules that read colours run.
const COLOUR_RULES = ['color-contrast', 'link-in-text-block'];

// Findings accepted, each with why: { rule, target (a part of the node's selector), reason }.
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

// The violations axe finds in `context` (a jQuery selector of the page, or the document), less
// the allowed ones.
async function axe(context, rules = null) {
    const editor = ctx.editor;
    if (!(await editor.exec('return typeof window.axe === "object"')))
        await editor.exec(AXE_SOURCE + '\n;return true;');
    const found = await editor.driver.executeAsyncScript(`var done = arguments[arguments.length - 1];
        var context = arguments[0] ? $(arguments[0])[0] : document;
        var only = arguments[2] ? { type: 'rule', values: arguments[2] } : { type: 'tag', values: arguments[1] };
        if (!context) { done([{ rule: 'no-context', help: 'nothing matches ' + arguments[0], nodes: [] }]); return; }
        axe.run(context, { runOnly: only, resultTypes: ['violations'] })
            .then(function (r) {
                done(r.violations.map(function (v) {
                    return { rule: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map(function (n) {
                        return { target: n.target.join(' '), summary: n.failureSummary, html: n.html.slice(0, 160) };
                    }) };
                }));
            }, function (e) { done([{ rule: 'axe-error', help: String(e), nodes: [] }]); });`, context, AXE_TAGS, rules);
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
    ctx = await startSession();
    // The device choice the editor opens with is the first dialog checked.
    ctx.startViolations = await axe('');
    await chooseAmp(ctx);
    await quietLine(ctx.amp);
});

test.after(async () => {
    await closeSession(ctx);
});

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
const OPEN = '.ui-dialog:visible';

test('axe-core finds no violation on any page, panel, dialog or the help overlay, in each theme', async () => {
    const editor = ctx.editor;
    const failures = [];
    if (ctx.startViolations.length)
        failures.push(describeViolations('the device choice at start', ctx.startViolations));
    const themes = await editor.exec(THEMES_OF_PAGE);
    assert.ok(themes.length >= 1);
    const pages = await editor.exec('return $("#menu .menu-item").map(function () { return $(this).attr("data-page"); }).get()');
    const blocks = await editor.exec('return $(".chain-block").map(function () { return $(this).attr("data-panel"); }).get()');
    const dialogKinds = await editor.exec('return $("#dialogs .dialog[data-dialog]").map(function () {' +
        ' return $(this).attr("data-dialog"); }).get().filter(function (k) { return Message[k] && k !== "writePatch"; })');
    for (const [index, theme] of themes.entries()) {
        if (theme) {
            await editor.exec('Themes.choose(arguments[0])', theme);
            await waitFor(() => editor.exec('return document.documentElement.getAttribute("data-theme") === arguments[0]', theme),
                { what: `the ${theme} theme` });
        }
        const all = index === 0;
        const rules = all ? null : COLOUR_RULES;
        const label = theme ? ` (${theme} theme)` : '';
        const check = async (where, context) => {
            const violations = await axe(context, rules);
            if (violations.length)
                failures.push(describeViolations(where + label, violations));
        };
        for (const page of pages) {
            await showPage(page);
            await check(`the ${page} page`, '');
        }
        // Every block of the chain with each of its sub-pages.
        await showPage('editor');
        for (const block of blocks) {
            await editor.exec('EditorPages.selectBlock(arguments[0])', block);
            const subs = await editor.exec('return $("#panel-" + arguments[0] + " .fx-subtab").length', block);
            for (let i = 0; i < Math.max(1, subs); i++) {
                if (subs)
                    await editor.exec('$("#panel-" + arguments[0] + " .fx-subtab").eq(arguments[1]).trigger("click")', block, i);
                await editor.painted();
                await check(`the ${block} block${subs ? ` (sub-page ${i + 1})` : ''}`, `#panel-${block}`);
            }
        }
        // The error dialogs share one form: in the later themes one of them stands for all.
        for (const kind of all ? dialogKinds : dialogKinds.slice(0, 1)) {
            await editor.exec(OPEN_DIALOG, kind);
            await waitFor(() => editor.exec('return $(".ui-dialog:visible").length > 0'), { what: `the ${kind} dialog` });
            await check(`the ${kind} dialog`, OPEN);
            await editor.exec('Dialogs.close(arguments[0])', kind);
        }
        await editor.exec('$("#patch-write").trigger("click")');
        await waitFor(() => editor.exec('return $("#dialog-writePatch").is(":visible")'), { what: 'the WRITE dialog' });
        await check('the WRITE dialog', OPEN);
        await editor.exec('$("#dialog-writePatch").dialog("close")');
        await showPage('librarian');
        for (const kind of ['name', 'confirm', 'progress']) {
            await editor.exec(OPEN_LIBRARIAN_DIALOG, kind);
            await waitFor(() => editor.exec('return $("#lib-dialog-" + arguments[0]).is(":visible")', kind), { what: `the librarian's ${kind} dialog` });
            await check(`the librarian's ${kind} dialog`, OPEN);
            await editor.exec('LibrarianDialogView.hide(arguments[0])', kind);
        }
        await showPage('editor');
        await editor.exec('HelpOverlay.open()');
        await waitFor(() => editor.exec('return HelpOverlay.isOpen()'), { what: 'the help overlay' });
        await check('the help overlay', '#help-overlay');
        await editor.exec('HelpOverlay.close()');
    }
    if (themes.some(Boolean))
        await editor.exec('Themes.choose("desktop")');
    assert.equal(failures.length, 0, `axe-core found:\n${failures.join('\n')}`);
});
