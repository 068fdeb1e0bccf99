'use strict';
// The layout at the sizes users have: the smallest window, a large screen and a screen at
// twice the scale. Nothing is cut, every button can be reached, large windows are used, and
// tooltips come after half a second inside the window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Origin } = require('selenium-webdriver');
const { TestEnvironment, waitFor, sleep } = require('./lib/program');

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
    const target = await editor.driver.findElement({ css: '[data-item="chain-reverb-sw"]' });
    await editor.driver.actions().move({ origin: target }).perform();
    await sleep(250);
    assert.equal(await editor.exec('return $("#tooltip").is(":visible")'), false, 'not yet after 250 ms');
    await waitFor(() => editor.exec('return $("#tooltip").is(":visible")'), { timeout: 2000, what: 'the tooltip' });
    const box = await editor.exec('var r = $("#tooltip")[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight, $("#tooltip").text()];');
    assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= box[4] && box[3] <= box[5], `inside the window: ${box}`);
    assert.ok(box[6].length > 0);
    await editor.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform();
    await waitFor(async () => !(await editor.exec('return $("#tooltip").is(":visible")')), { what: 'the tooltip to go' });
    assert.ok(await editor.exec('return $("[data-item=chain-reverb-sw]").attr("title").length > 0'), 'the title comes back');
});
