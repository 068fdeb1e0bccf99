'use strict';
// Reflow: at 200 % zoom on a 1024 x 600 screen and with the desktop's text scaled 1.5 on a
// 1366 x 768 one, the window with its frame fits the work area and every control of every page
// can be reached: it lies in the window, or a scrollable box around it brings it there.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestEnvironment, waitFor } = require('./lib/program');

// The editor in offline mode under a window manager, on a screen of the given size.
// `atStart` runs while DEVICE NOT FOUND is open.
async function offlineEditor(t, { size, registry, env = {}, atStart = async () => {} }) {
    const environment = await TestEnvironment.create({ size, windowManager: true });
    t.after(() => environment.close());
    if (registry) {
        environment.home.writeRegistry(registry);
    }
    const editor = await environment.launch({ env });
    const answer = async (dialog, button) => {
        await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=' + dialog + ']:visible").length > 0'), { what: dialog });
        await editor.exec(`var text = arguments[0];
            $('.ui-dialog[data-dialog="${dialog}"] .ui-dialog-buttonpane button')
            .filter(function () { return !text || $(this).text() === text; }).first().trigger('click');`, button);
    };
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=deviceNotFound]:visible").length > 0'), { what: 'DEVICE NOT FOUND' });
    await waitFor(() => editor.exec('return $("#startup-loading").length === 0'), { what: 'the start-up screen to go' });
    await atStart(editor);
    await answer('deviceNotFound', 'OFFLINE MODE');
    await answer('offline', '');
    return { environment, editor };
}

// The work area, the window's frame and the window's size hints, as the X server has them.
async function windowPlace(display) {
    const window = await waitFor(() => display.editorWindow(), { what: 'the window' });
    const root = (await display.x('xprop', ['-root', '_NET_WORKAREA'])).stdout;
    const [ax, ay, aw, ah] = (/= (\d+), (\d+), (\d+), (\d+)/.exec(root) || []).slice(1).map(Number);
    const props = (await display.x('xprop', ['-id', window.id, '_NET_FRAME_EXTENTS', 'WM_NORMAL_HINTS'])).stdout;
    const [left, right, top, bottom] = (/_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/.exec(props) || []).slice(1).map(Number);
    const min = /minimum size: (\d+) by (\d+)/.exec(props);
    return {
        area: { x: ax, y: ay, width: aw, height: ah },
        outer: { x: window.x - left, y: window.y - top, width: window.width + left + right, height: window.height + top + bottom },
        frame: { left, right, top, bottom },
        min: min ? [Number(min[1]), Number(min[2])] : null,
        props,
    };
}

async function assertFits(display, what) {
    // The window manager frames the window first; the editor then moves it inside.
    let place;
    await waitFor(async () => {
        place = await windowPlace(display);
        const { area, outer } = place;
        return place.frame.top > 0 && outer.x >= area.x && outer.y >= area.y &&
            outer.x + outer.width <= area.x + area.width && outer.y + outer.height <= area.y + area.height;
    }, { what: `the framed window inside the work area (${what})`, seen: () => JSON.stringify(place) });
    const room = [place.area.width - place.frame.left - place.frame.right, place.area.height - place.frame.top - place.frame.bottom];
    assert.ok(place.min && place.min[0] <= room[0] && place.min[1] <= room[1],
        `the smallest window fits with its frame (${what}): ${JSON.stringify(place.min)} in ${room}`);
}

// Every page of the menu, and on the editor page every block's panel and type page.
async function views(editor) {
    return editor.exec(`var views = $("#menu .menu-item").map(function () { return [[$(this).attr("data-page"), null, null]]; }).get();
        $(".fx-panel").each(function () {
            var key = $(this).attr("data-panel");
            var subs = $(this).find(".fx-subtab").map(function () { return $(this).attr("data-sub"); }).get();
            (subs.length ? subs : [null]).forEach(function (sub) { views.push(["editor", key, sub]); });
        });
        return views;`);
}

// The controls of the shown page and of the frame around it that cannot be brought into the
// window: each is scrolled to the middle by its scrollable boxes (clear of their overlay
// scrollbars), then must lie inside the window and be what the pointer meets at its middle.
function unreachable(editor, root = '#app') {
    return editor.exec(`
        var controls = $(arguments[0]).find('button, input, select, textarea, a[href], [tabindex], [role=slider], [role=switch], [role=tab], [role=option], .knob')
            .filter(':visible').filter(function () {
                return getComputedStyle(this).visibility !== 'hidden' && !$(this).closest('.ui-helper-hidden-accessible').length;
            });
        var out = [];
        controls.each(function () {
            this.scrollIntoView({ block: 'center', inline: 'center' });
            // A script may scroll a box whose overflow is hidden; a person cannot.
            var moved = [];
            var boxes = [];
            for (var el = this.parentElement; el && el !== document.documentElement; el = el.parentElement) {
                boxes.push([el, getComputedStyle(el)]);
            }
            boxes.push([document.scrollingElement, getComputedStyle(document.documentElement)]);
            boxes.forEach(function (pair) {
                var el = pair[0], style = pair[1];
                if ((el.scrollLeft && !/auto|scroll/.test(style.overflowX)) || (el.scrollTop && !/auto|scroll/.test(style.overflowY))) {
                    moved.push(el.id || el.className || el.tagName);
                    el.scrollLeft = 0;
                    el.scrollTop = 0;
                }
            });
            var r = this.getBoundingClientRect();
            if (!r.width || !r.height) {
                return;
            }
            var name = ($(this).attr('data-item') || this.id || $(this).closest('[data-item]').attr('data-item') || $(this).text().trim().slice(0, 20) || this.className) +
                ' at ' + [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];
            // A control larger than the window, or than the scrollable box that shows it, needs
            // only its middle in view.
            var box = this.parentElement;
            while (box && box !== document.body && getComputedStyle(box).overflowX === 'visible') {
                box = box.parentElement;
            }
            var roomX = Math.min(innerWidth, box && box !== document.body ? box.clientWidth : innerWidth);
            var roomY = Math.min(innerHeight, box && box !== document.body ? box.clientHeight : innerHeight);
            var left = Math.max(r.left, 0), top = Math.max(r.top, 0);
            var right = Math.min(r.right, innerWidth), bottom = Math.min(r.bottom, innerHeight);
            if (moved.length) {
                out.push('only a script can scroll ' + moved.join(', ') + ' to ' + name);
                return;
            }
            if ((r.width <= roomX && (r.left < -1 || r.right > innerWidth + 1)) ||
                (r.height <= roomY && (r.top < -1 || r.bottom > innerHeight + 1)) || right <= left || bottom <= top) {
                out.push('outside: ' + name);
                return;
            }
            var hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
            if (!hit || !(hit === this || this.contains(hit) || hit.contains(this) && $(hit).is('label'))) {
                out.push('covered by ' + (hit ? hit.id || hit.className || hit.tagName : 'nothing') + ': ' + name);
            }
        });
        return out;`, root);
}

async function assertReachable(editor, what) {
    const seen = [];
    for (const [page, block, sub] of await views(editor)) {
        await editor.exec(`Pages.show(arguments[0]);
            if (arguments[1]) { EditorPages.selectBlock(arguments[1], false); }
            if (arguments[2]) { $('#panel-' + arguments[1] + ' .fx-subtab[data-sub="' + arguments[2] + '"]')[0].click(); }`, page, block, sub);
        const where = [page, block, sub].filter(Boolean).join('/');
        seen.push(where);
        assert.deepEqual(await unreachable(editor), [], `out of reach on ${where} (${what})`);
    }
    assert.ok(seen.includes('monitor') && seen.includes('practice') && seen.includes('editor/delay'), seen.join(' '));
}

test('at 200 % zoom on a 1024 x 600 screen the window fits and every control can be reached', async (t) => {
    const dialog = '.ui-dialog:visible';
    const { environment, editor } = await offlineEditor(t, { size: '1024x600', registry: { zoom: 200 },
        atStart: async (editor) => assert.deepEqual(await unreachable(editor, dialog), [], 'out of reach in DEVICE NOT FOUND') });
    await assertFits(environment.display, '200 %');
    const view = await editor.exec('return [innerWidth, innerHeight, devicePixelRatio]');
    assert.ok(view[0] <= 512 && view[1] <= 300, `the page is drawn at 200 %: ${view}`);
    await assertReachable(editor, '200 %');
    // A dialog and the keyboard help, over the page.
    await editor.exec('Dialogs.open("file", {})');
    await waitFor(() => editor.exec('return $(arguments[0]).length > 0', dialog), { what: 'the file dialog' });
    assert.deepEqual(await unreachable(editor, dialog), [], 'out of reach in the file dialog');
    await editor.exec('Dialogs.close("file"); HelpOverlay.open();');
    assert.deepEqual(await unreachable(editor, '#help-overlay'), [], 'out of reach in the keyboard help');
});

test('with the desktop\'s text scaled 1.5 on a 1366 x 768 screen the text grows, the window fits and every control can be reached', async (t) => {
    // GTK takes the text scaling as its screen resolution; GDK_DPI_SCALE is how a session
    // without a settings daemon gives it.
    const { environment, editor } = await offlineEditor(t, { size: '1366x768', env: { GDK_DPI_SCALE: '1.5' } });
    await assertFits(environment.display, 'text 1.5');
    const window = await environment.display.editorWindow();
    const view = await editor.exec('return innerWidth');
    assert.ok(Math.abs(view * 1.5 - window.width) <= 2, `the page is drawn 1.5 times larger: ${view} CSS px in ${window.width} px`);
    await assertReachable(editor, 'text 1.5');
});
