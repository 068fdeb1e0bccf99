'use strict';
// Contrast in every theme, measured on the real program's pixels: each page of an editor
// connected to tk30-virtual-amp is captured from the X server, and every visible text is
// found by the page (its text boxes); the box's background is its most common colour and the
// text's colour its pixel farthest from that. Every text must reach 4.5:1, every state
// indicator (switch lamps, the connection and in-tune lights, the focus ring) 3:1 against what
// surrounds it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');
const { JackServer } = require('./lib/jack');
const { VirtualAmp } = require('./lib/virtualAmp');

const TEXT = 4.5;
const INDICATOR = 3;

// Texts allowed below 4.5:1, each with its reason (matched against "selector: text").
const EXCEPTIONS = [
    // WCAG 1.4.3 asks nothing of controls that cannot be used (disabled), which the page finds.
];

function luminance(rgb) {
    const c = [rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff].map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

function contrast(a, b) {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
}

const hex = (rgb) => '#' + rgb.toString(16).padStart(6, '0');

// The box's background (its commonest pixel) and text (its pixel of most contrast to that).
function measure(capture, box) {
    const counts = new Map();
    const x0 = Math.max(0, Math.round(box.x)), y0 = Math.max(0, Math.round(box.y));
    const x1 = Math.min(capture.width, Math.round(box.x + box.w)), y1 = Math.min(capture.height, Math.round(box.y + box.h));
    const pixels = [];
    for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
            const p = capture.rgb.readUIntBE((y * capture.width + x) * 3, 3);
            pixels.push(p);
            counts.set(p, (counts.get(p) || 0) + 1);
        }
    }
    if (!pixels.length)
        return null;
    let background = pixels[0];
    for (const [p, n] of counts)
        if (n > counts.get(background))
            background = p;
    let text = background;
    let best = 1;
    for (const p of counts.keys()) {
        const r = contrast(p, background);
        if (r > best) {
            best = r;
            text = p;
        }
    }
    return { background, text, ratio: best };
}

// The page's text boxes: the rectangles of its visible text nodes, and of the text inside
// selects and fields, where the point is not covered by something else.
const TEXT_BOXES = `
    function describe(el) {
        var s = el.tagName.toLowerCase();
        if (el.id) { return s + '#' + el.id; }
        var cls = (el.getAttribute('class') || '').trim().split(/\\s+/).filter(Boolean).slice(0, 2);
        return s + (cls.length ? '.' + cls.join('.') : '') + (el.parentElement && el.parentElement.id ? ' in #' + el.parentElement.id : '');
    }
    // Not scrolled out of a box that clips it, and not covered by something else.
    function shown(el, x, y) {
        for (var a = el.parentElement; a && a !== document.body; a = a.parentElement) {
            var o = getComputedStyle(a);
            if (o.overflowX !== 'visible' || o.overflowY !== 'visible') {
                var c = a.getBoundingClientRect();
                if (x < c.left || x > c.right || y < c.top || y > c.bottom) { return false; }
            }
        }
        var top = document.elementFromPoint(x, y);
        return !!top && (top === el || el.contains(top) || top.contains(el));
    }
    var boxes = [];
    var W = innerWidth, H = innerHeight;
    function add(el, r, text) {
        if (r.width < 3 || r.height < 5 || r.right <= 0 || r.bottom <= 0 || r.left >= W || r.top >= H) { return; }
        var cs = getComputedStyle(el);
        if (cs.visibility !== 'visible' || Number(cs.opacity) === 0) { return; }
        if (!shown(el, r.left + r.width / 2, r.top + r.height / 2)) { return; }
        boxes.push({ x: r.left, y: r.top, w: r.width, h: r.height, text: text.slice(0, 40), sel: describe(el),
            disabled: !!el.closest(':disabled, [aria-disabled="true"], .disabled') });
    }
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    var n;
    while ((n = walker.nextNode())) {
        var el = n.parentElement;
        if (!n.textContent.trim() || !el || el.closest('select, option, script, style')) { continue; }
        var range = document.createRange();
        range.selectNodeContents(n);
        Array.prototype.forEach.call(range.getClientRects(), function (r) { add(el, r, n.textContent.trim()); });
    }
    document.querySelectorAll('select, input[type="text"], input:not([type])').forEach(function (el) {
        var text = el.tagName === 'SELECT' ? (el.selectedOptions[0] ? el.selectedOptions[0].textContent : '') : el.value;
        if (!text.trim()) { return; }
        var r = el.getBoundingClientRect();
        // The text's band: the box without its border and most of its padding.
        add(el, { left: r.left + 3, top: r.top + 3, width: r.width - 6, height: r.height - 6,
            right: r.right - 3, bottom: r.bottom - 3 }, text.trim());
    });
    return boxes;`;

// Indicators as the page colours them: [what, its colour, the colour around it].
const INDICATORS = `
    function probe(css) {
        var el = document.createElement('span');
        el.style.cssText = 'position:absolute;left:-99px;' + css;
        document.body.appendChild(el);
        var c = getComputedStyle(el).color;
        el.remove();
        return c;
    }
    var root = document.documentElement;
    var v = function (name) { return probe('color: var(' + name + ')'); };
    var pairs = [
        ['focus ring on the page', v('--focus-ring'), v('--bg')],
        ['focus ring on a panel', v('--focus-ring'), v('--panel')],
        ['focus ring on a faceplate', v('--focus-ring'), v('--face')],
        ['connection light', v('--ok'), v('--panel')],
        ['offline light', v('--bad'), v('--panel')],
        ['switch lamp on', v('--led-on'), v('--panel-2')],
        ['in-tune light', v('--ok'), v('--bg')],
        ['selected patch row mark', v('--accent'), v('--panel')],
        ['off block border', v('--off-edge'), v('--ground-2')],
        ['off block border on the block', v('--off-edge'), v('--face-2')]
    ];
    // A block's colour stripe (shown while it is on) against the block.
    document.querySelectorAll('.chain-block').forEach(function (b) {
        pairs.push([b.getAttribute('data-panel') + ' stripe', probe('color: ' + getComputedStyle(b).getPropertyValue('--stripe')),
            v('--face-2')]);
    });
    return pairs.map(function (p) { return [p[0], p[1], p[2], root.getAttribute('data-theme')]; });`;

function rgbOf(css) {
    const m = /rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(css);
    assert.ok(m, `a colour: ${css}`);
    return (Number(m[1]) << 16) | (Number(m[2]) << 8) | Number(m[3]);
}

const ctx = {};

test.before(async () => {
    ctx.env = await TestEnvironment.create();
    ctx.jack = await JackServer.start();
    ctx.amp = await VirtualAmp.start({ env: ctx.jack.env(), args: ['--name', `TK-30-contrast-${process.pid}`] });
    ctx.editor = await ctx.env.launch({ env: ctx.jack.env() });
    const editor = ctx.editor;
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'),
        { timeout: 20000, what: 'the device choice' });
    await editor.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
    await waitFor(() => editor.exec('return midiConnectionController.isConnected() && !$("#patch-write").prop("disabled") && ' +
        '!LoadingScreen.isVisible()'), { timeout: 30000, what: 'the connection' });
    ctx.window = await waitFor(() => ctx.env.display.editorWindow(), { what: 'the window' });
});

test.after(async () => {
    if (ctx.editor)
        await ctx.editor.close();
    if (ctx.amp)
        await ctx.amp.stop();
    if (ctx.env)
        await ctx.env.close();
    if (ctx.jack)
        await ctx.jack.stop();
});

async function showTheme(theme) {
    await ctx.editor.exec('Themes.choose(arguments[0])', theme);
    await waitFor(() => ctx.editor.exec('return document.documentElement.getAttribute("data-theme") === arguments[0]', theme),
        { what: `the ${theme} theme` });
}

test('every text reaches 4.5:1 and every indicator 3:1 in each theme, off blocks included', async () => {
    const editor = ctx.editor;
    const themes = await editor.exec('return Themes.list()');
    assert.deepEqual(themes, ['dark', 'light', 'high-contrast']);
    // Some blocks off, so their texts are measured too.
    await editor.exec('$(".chain-block:not(.on) .chain-name").first().length || $(".chain-block .chain-sw .switch").eq(1).trigger("click")');
    const pages = await editor.exec('return $(".menu-item[data-page]").map(function () { return $(this).attr("data-page"); }).get()');
    const failures = [];
    let measured = 0;
    // Over the EDITOR page: the keyboard help, and a dialog with its buttons.
    const overlays = {
        help: ['HelpOverlay.open()', 'HelpOverlay.close()'],
        'CLEAR dialog': ['Dialogs.open("clearPatch", {})', 'Dialogs.close("clearPatch")'],
    };
    for (const theme of themes) {
        await showTheme(theme);
        for (const page of [...pages, ...Object.keys(overlays)]) {
            if (overlays[page]) {
                await editor.exec('$(".menu-item[data-page=editor]").trigger("click");' + overlays[page][0]);
            } else {
                await editor.exec('$(".menu-item[data-page=\\"" + arguments[0] + "\\"]").trigger("click")', page);
                await waitFor(() => editor.exec('return Pages.current() === arguments[0]', page), { what: `page ${page}` });
            }
            await editor.painted(3);
            const boxes = await editor.exec(TEXT_BOXES);
            const capture = await ctx.env.display.capture(ctx.window.id);
            for (const box of boxes) {
                if (box.disabled)
                    continue;
                const m = measure(capture, box);
                if (!m)
                    continue;
                measured++;
                const name = `${box.sel}: ${box.text}`;
                if (m.ratio < TEXT && !EXCEPTIONS.some((e) => e.match.test(name)))
                    failures.push(`${theme} ${page} ${name} ${m.ratio.toFixed(2)}:1 (${hex(m.text)} on ${hex(m.background)})`);
            }
            if (overlays[page])
                await editor.exec(overlays[page][1]);
        }
        for (const [what, fg, bg] of await editor.exec(INDICATORS)) {
            const r = contrast(rgbOf(fg), rgbOf(bg));
            if (r < INDICATOR)
                failures.push(`${theme} indicator ${what} ${r.toFixed(2)}:1 (${fg} on ${bg})`);
        }
    }
    assert.ok(measured > 300, `texts measured: ${measured}`);
    assert.deepEqual(failures, []);
    await showTheme('dark');
});
