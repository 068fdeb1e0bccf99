'use strict';
// The layout at the sizes users have: the smallest window, a large screen and a screen at
// twice the scale. Nothing is cut, every button can be reached, large windows are used, and
// tooltips come after half a second inside the window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Origin } = require('selenium-webdriver');
const { TestEnvironment, waitFor } = require('./lib/program');

const PAGES = ['editor', 'tuner', 'system', 'rhythm', 'footswitch', 'battery', 'librarian', 'device'];

// The editor in offline mode, on a screen of the given size.
async function offlineEditor(t, { size, registry, env = {} } = {}) {
    const environment = await TestEnvironment.create({ size });
    t.after(() => environment.close());
    if (registry) {
        environment.home.writeRegistry(registry);
    }
    const editor = await environment.launch({ env });
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=deviceNotFound]:visible").length > 0'),
        { what: 'DEVICE NOT FOUND' });
    await editor.exec(`$('.ui-dialog[data-dialog="deviceNotFound"] .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'OFFLINE MODE'; }).trigger('click');`);
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=offline]:visible").length > 0'), { what: 'OFFLINE MODE' });
    await editor.exec(`$('.ui-dialog[data-dialog="offline"] .ui-dialog-buttonpane button').first().trigger('click');`);
    // The start-up screen goes half a second after the page is built; until then it takes the
    // pointer (and so the tooltips and the hit tests below).
    await waitFor(() => editor.exec('return $("#startup-loading").length === 0'), { what: 'the start-up screen to go' });
    return { environment, editor };
}

// Texts of the shown page that their box cuts off (names of patches and livesets may be), and
// those of the header, the footer and the patch list that the window's edge cuts off.
function cutTexts(editor) {
    return editor.exec(`
        var outside = $('#header *:visible, #footer *:visible, #patch-panel *:visible').filter(function () {
            return this.children.length === 0 && this.textContent.trim() &&
                this.getBoundingClientRect().right > innerWidth + 1;
        }).map(function () { return 'outside: ' + $(this).text().trim(); }).get();
        return outside.concat($('#app *:visible').filter(function () {
            if (this.children.length || !this.textContent.trim() || $(this).is('.lib-name, .patch-title, .lib-title-text, .notice, option')) {
                return false;
            }
            var style = getComputedStyle(this);
            var clips = style.overflowX !== 'visible' || style.textOverflow === 'ellipsis';
            return clips && this.scrollWidth > this.clientWidth + 1;
        }).map(function () { return $(this).text().trim(); }).get());`);
}

test('no text is cut at the smallest window and on a large screen, and large windows are used', async (t) => {
    const small = await offlineEditor(t, { registry: { width: 950, height: 618 } });
    assert.deepEqual(await small.editor.exec('return [innerWidth, innerHeight]'), [950, 618]);
    // The drawn size of a knob: its layout size times the page's zoom.
    const knobSize = (editor) => editor.exec(`Pages.show("editor");
        return $("#panel-amp .knob")[0].offsetWidth * Number(getComputedStyle($("#page-editor")[0]).zoom || 1);`);
    const knobAt950 = await knobSize(small.editor);
    // The drawn height of a tab and of a patch row: its layout size times the zoom around it.
    const textSizes = (editor) => editor.exec(`return [['.menu-item', '#header'], ['#patch-list li', '#patch-panel']].map(function (pair) {
        return $(pair[0])[0].offsetHeight * Number(getComputedStyle($(pair[1])[0]).zoom || 1);
    });`);
    const textAt950 = await textSizes(small.editor);
    assert.equal(await small.editor.exec('return $("#panel-amp .ctl-knob .ctl-value:visible").length'), 6, 'every knob shows its value');
    for (const page of PAGES) {
        await small.editor.exec(`Pages.show("${page}")`);
        assert.deepEqual(await cutTexts(small.editor), [], `cut on ${page} at 950 px`);
    }

    const large = await offlineEditor(t, { size: '1920x1080', registry: { x: 0, y: 0, width: 1920, height: 1040 } });
    for (const page of PAGES) {
        await large.editor.exec(`Pages.show("${page}")`);
        assert.deepEqual(await cutTexts(large.editor), [], `cut on ${page} at 1920 px`);
    }
    await large.editor.exec('Pages.show("editor")');
    const knob = await knobSize(large.editor);
    assert.ok(knob >= knobAt950 * 1.4, `the knobs grow with the window (${knobAt950} -> ${knob} px)`);
    const used = await large.editor.exec(`var zoom = Number(getComputedStyle($("#page-editor")[0]).zoom || 1);
        return $("#panel-amp")[0].offsetWidth * zoom / $("#page-area")[0].clientWidth;`);
    assert.ok(used > 0.9, `the panel spans the page (${used})`);
    // The tabs and the patch list grow with the pages.
    const text = await textSizes(large.editor);
    assert.ok(text.every((size, i) => size >= textAt950[i] * 1.4), `tabs and patch rows grow (${textAt950} -> ${text} px)`);
    // The librarian keeps its size: more rows, not bigger ones.
    assert.equal(await large.editor.exec('return $("#page-librarian").hasClass("fit")'), false);
});

test('at twice the scale on a 1920 x 1080 screen the window fits and every button is reachable', async (t) => {
    const { environment, editor } = await offlineEditor(t, { size: '1920x1080', env: { GDK_SCALE: '2' } });
    const window = await environment.display.editorWindow();
    assert.ok(window.width <= 1920 && window.height <= 1080, `window ${window.width} x ${window.height}`);
    for (const page of PAGES) {
        await editor.exec(`Pages.show("${page}")`);
        const unreachable = await editor.exec(`
            return $('#app button:visible').filter(function () {
                var r = this.getBoundingClientRect();
                if ($(this).closest('.page-area').length) {
                    return false; // the page itself scrolls
                }
                var hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                return !(hit && (hit === this || this.contains(hit)));
            }).map(function () { return $(this).text(); }).get();`);
        assert.deepEqual(unreachable, [], `buttons out of reach on ${page}`);
    }
    assert.ok(await editor.exec('var r = $("#patch-write")[0].getBoundingClientRect(); return r.bottom <= innerHeight;'));
});

test('pages open at their top, and tooltips come after half a second inside the window', async (t) => {
    const { editor } = await offlineEditor(t, { registry: { width: 950, height: 618 } });
    await editor.exec('Pages.show("rhythm")');
    await editor.exec('$("#page-area").scrollTop(400); $("#page-rhythm").scrollTop(400);');
    assert.ok(await editor.exec('return $("#page-area").scrollTop() + $("#page-rhythm").scrollTop() > 0'), 'the page scrolls');
    await editor.exec('Pages.show("system")');
    await editor.exec('Pages.show("rhythm")');
    assert.equal(await editor.exec('return $("#page-area").scrollTop() + $("#page-rhythm").scrollTop()'), 0);

    // The right-most control of the chain: its tooltip must not leave the window.
    await editor.exec('Pages.show("editor")');
    // The page notes when the pointer came and when the tooltip showed, on its own clock: a busy
    // machine can only make the tooltip later, never sooner.
    await editor.exec(`var el = document.querySelector('[data-item="chain-reverb-sw"]'), seen = window.__tip = {};
        el.addEventListener('pointerenter', function () { seen.entered = seen.entered || performance.now(); });
        (function look() {
            if ($("#tooltip").is(":visible")) { seen.shown = performance.now(); } else { requestAnimationFrame(look); }
        })();`);
    const target = await editor.driver.findElement({ css: '[data-item="chain-reverb-sw"]' });
    await editor.driver.actions().move({ origin: target }).perform();
    const tip = await waitFor(() => editor.exec('return window.__tip.shown && window.__tip'), { timeout: 2000, what: 'the tooltip' });
    assert.ok(tip.entered, 'the pointer came');
    assert.ok(tip.shown - tip.entered >= 450, `the tooltip came ${Math.round(tip.shown - tip.entered)} ms after the pointer, not half a second`);
    const box = await editor.exec('var r = $("#tooltip")[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight, $("#tooltip").text()];');
    assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= box[4] && box[3] <= box[5], `inside the window: ${box}`);
    assert.ok(box[6].length > 0);
    await editor.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform();
    await waitFor(async () => !(await editor.exec('return $("#tooltip").is(":visible")')), { what: 'the tooltip to go' });
    assert.ok(await editor.exec('return $("[data-item=chain-reverb-sw]").attr("title").length > 0'), 'the title comes back');
});

// Every effect panel and each of its type pages, as [block, sub-page or null].
function effectPages(editor) {
    return editor.exec(`return $(".fx-panel").map(function () {
        var key = $(this).attr("data-panel");
        var subs = $(this).find(".fx-subtab").map(function () { return $(this).attr("data-sub"); }).get();
        return (subs.length ? subs : [null]).map(function (sub) { return [[key, sub]]; });
    }).get();`);
}

test('at 950 x 618 every effect panel and type page fits without scrolling, and nothing on it is cut', async (t) => {
    const { editor } = await offlineEditor(t, { registry: { width: 950, height: 618 } });
    await editor.exec('Pages.show("editor")');
    const pages = await effectPages(editor);
    assert.ok(pages.length >= 15, `${pages.length} panels and type pages`);
    for (const [block, sub] of pages) {
        const fit = await editor.exec(`EditorPages.selectBlock(arguments[0], false);
            if (arguments[1]) { $('#panel-' + arguments[0] + ' .fx-subtab[data-sub="' + arguments[1] + '"]')[0].click(); }
            var area = $("#page-area")[0];
            return [area.scrollHeight, area.clientHeight, area.scrollWidth, area.clientWidth];`, block, sub);
        const where = `${block}${sub ? '/' + sub : ''}`;
        assert.ok(fit[0] <= fit[1] && fit[2] <= fit[3], `${where} needs ${fit[2]} x ${fit[0]} of ${fit[3]} x ${fit[1]}`);
        assert.deepEqual(await cutTexts(editor), [], `cut on ${where}`);
    }
    // The twelve knobs of the chorus stand in one row and show their values.
    const chorus = await editor.exec(`EditorPages.selectBlock("mod", false); $('#panel-mod .fx-subtab[data-sub="chorus"]')[0].click();
        var tops = $('#panel-mod .fx-controls[data-sub="chorus"] .knob:visible').map(function () {
            return Math.round(this.getBoundingClientRect().top); }).get();
        return [tops.length, tops.filter(function (t) { return t !== tops[0]; }).length,
            $('#panel-mod .fx-controls[data-sub="chorus"] .ctl-value:visible').length];`);
    assert.deepEqual(chorus, [12, 0, 12]);
});

test('the compare panel covers no control and no dialog; the monitor has a BYTES column; no tooltip is drawn over a dialog', async (t) => {
    const { editor } = await offlineEditor(t, { registry: { width: 950, height: 618 } });
    await editor.exec('Pages.show("editor"); EditorPages.selectBlock("amp"); ComparePanel.start();' +
        'Parameter.setValue("PATCH%AMP%1", 0x10000, 0, 80); Parameter.setValue("PATCH%AMP%5", 0x10000, 0, 10);');
    await waitFor(() => editor.exec('return $("#compare-table tbody tr").length === 2'), { what: 'two differences' });
    for (const page of ['editor', 'librarian', 'system']) {
        const covered = await editor.exec(`Pages.show(arguments[0]);
            var p = $("#compare-panel")[0].getBoundingClientRect();
            if (!p.width) { return ["the panel is not shown"]; }
            return $("#page-area .ctl:visible, #page-area button:visible, #page-area .lib-list:visible").filter(function () {
                var r = this.getBoundingClientRect();
                return r.width && r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top;
            }).map(function () { return $(this).attr("data-item") || this.id || this.className; }).get();`, page);
        assert.deepEqual(covered, [], `covered on ${page}`);
    }
    // Its rows and KEEP buttons are inside the window, and a modal dialog lies over it.
    assert.ok(await editor.exec(`var r = $("#compare-keep-b")[0].getBoundingClientRect(), s = $("#compare-table")[0].getBoundingClientRect();
        return r.bottom <= innerHeight && r.right <= innerWidth && s.right <= $("#compare-panel")[0].getBoundingClientRect().right + 1;`));
    await editor.exec('Dialogs.open("file", {})');
    assert.equal(await editor.exec(`var p = $("#compare-panel")[0].getBoundingClientRect();
        var hit = document.elementFromPoint(p.left + p.width / 2, p.top + p.height / 2);
        return !!hit && $(hit).closest("#compare-panel").length > 0;`), false, 'the dialog is on top');
    await editor.exec('Dialogs.close("file"); PatchCompare.stop();');

    // BYTES gets as much of the free width as the parameters, and its heading is whole.
    await editor.exec(`Pages.show("monitor");
        midiController.receive("F07D10000000021E1230003001405FF7"); midiController.receive("F07D10000000021E11300030000000001010F7");`);
    await waitFor(() => editor.exec('return $("#monitor-rows tr").length >= 2'), { what: 'the monitor rows' });
    const columns = await editor.exec(`var th = $("#page-monitor thead th");
        return [th.eq(5)[0].getBoundingClientRect().width, th.eq(6)[0].getBoundingClientRect().width,
            th.filter(function () { return this.scrollWidth > this.clientWidth + 1; }).map(function () { return $(this).text(); }).get()];`);
    assert.ok(columns[1] >= 110 && columns[1] >= columns[0] - 1, `BYTES ${columns[1]} px beside ${columns[0]} px`);
    assert.deepEqual(columns[2], [], 'headings cut');

    // A tooltip showing when a dialog opens goes; one due while a dialog is open does not come.
    // (A menu tab: no dialog lies over it, so the pointer stays on the tab behind the overlay.)
    await editor.exec('Pages.show("editor")');
    const tab = await editor.driver.findElement({ css: '.menu-item[data-page="tuner"]' });
    await editor.driver.actions().move({ origin: tab }).perform();
    await waitFor(() => editor.exec('return $("#tooltip").is(":visible")'), { timeout: 2000, what: 'the tooltip' });
    await editor.exec('Dialogs.open("file", {})');
    await waitFor(async () => !(await editor.exec('return $("#tooltip").is(":visible")')), { timeout: 2000, what: 'the tooltip to go' });
    await editor.exec('Dialogs.close("file")');
    await editor.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform();
    await editor.driver.actions().move({ origin: tab }).perform();
    await editor.exec('Dialogs.open("file", {})');
    // The title goes back to the tab once the half second is up and the tooltip is declined.
    await waitFor(() => editor.exec('return $("[data-title]").length === 0'), { timeout: 2000, what: 'the declined tooltip' });
    assert.equal(await editor.exec('return $("#tooltip").is(":visible")'), false, 'no tooltip over the dialog');
});
