'use strict';
// The list boxes of the real program with a full library (50 livesets x 30 patches) and the
// simulator connected: the EDITOR's patch list and the librarian's three lists are listboxes
// with a name, options with their states, one Tab stop and the keys of the pattern, also over
// rows not drawn; typing in the search box shows the right patches and keeps the choice.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By, Key } = require('selenium-webdriver');
const { waitFor } = require('./lib/program');
const { startSession, chooseAmp, closeSession } = require('./lib/session');
const { bigLibrary } = require('./lib/bigLibrary');

const made = bigLibrary();
let ctx = null;

test.before(async () => {
    ctx = await startSession();
    const editor = ctx.editor;
    for (const [key, text] of Object.entries(made.store))
        await editor.exec('$$app.storage2(arguments[0], arguments[1])', key, text);
    // The library is read at start, as a user with 50 stored livesets has it.
    await editor.driver.navigate().refresh();
    await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && librarianServices.livesets().length === 50'),
        { timeout: 30000, what: 'the 50 livesets' });
    await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'), { what: 'the device choice' });
    await chooseAmp(ctx);
});

test.after(async () => {
    await closeSession(ctx);
});

// What a list box shows to assistive technology: its role, name and Tab stop, and each drawn
// option's role, name, states and place in the whole list.
async function listState(id) {
    return ctx.editor.exec(`var list = document.getElementById(arguments[0]);
        var active = list.getAttribute('aria-activedescendant');
        var rect = list.getBoundingClientRect();
        return {
            role: list.getAttribute('role'), name: list.getAttribute('aria-label'), tabindex: list.getAttribute('tabindex'),
            describedBy: list.getAttribute('aria-describedby'),
            description: list.getAttribute('aria-describedby') ? document.getElementById(list.getAttribute('aria-describedby')).textContent : null,
            focused: document.activeElement === list,
            active: active,
            activeIndex: active && document.getElementById(active) ? Number(document.getElementById(active).getAttribute('aria-posinset')) - 1 : null,
            activeInView: active && document.getElementById(active) ? (function (r) { return r.top >= rect.top - 1 && r.bottom <= rect.bottom + 1; })(document.getElementById(active).getBoundingClientRect()) : false,
            children: Array.prototype.map.call(list.children, function (li) {
                return {
                    role: li.getAttribute('role'), name: li.getAttribute('aria-label'), selected: li.getAttribute('aria-selected'),
                    current: li.getAttribute('aria-current'), tabindex: li.getAttribute('tabindex'), id: li.id,
                    setsize: Number(li.getAttribute('aria-setsize')), index: Number(li.getAttribute('aria-posinset')) - 1
                };
            })
        };`, id);
}

function checkListbox(state, what) {
    assert.equal(state.role, 'listbox', what);
    assert.ok(state.name && state.name.length > 0, `${what} has a name`);
    assert.equal(state.tabindex, '0', `${what} is one Tab stop`);
    for (const o of state.children) {
        assert.equal(o.role, 'option', `${what}: ${JSON.stringify(o)}`);
        assert.ok(o.name && o.name.length > 0, `${what}: option ${o.index} has a name`);
        assert.match(o.selected, /^(true|false)$/, `${what}: option ${o.index} says whether it is selected`);
        assert.equal(o.tabindex, null, `${what}: option ${o.index} is no Tab stop of its own`);
    }
}

const press = (id, ...keys) => ctx.editor.driver.findElement(By.id(id)).sendKeys(...keys);

test('the EDITOR patch list: a listbox whose keys move, Enter chooses, and the current patch and EDITED are said', async () => {
    const editor = ctx.editor;
    await editor.exec('Pages.show("editor")');
    const current = await editor.exec('return deviceNotification.currentPatch()');
    let state = await listState('patch-list');
    checkListbox(state, 'patch list');
    assert.equal(state.children.length, 28);
    const currents = state.children.filter((o) => o.current === 'true');
    assert.deepEqual(currents.map((o) => o.index), [current], 'aria-current on the current patch only');
    assert.equal(currents[0].selected, 'true');
    assert.match(currents[0].name, /current/);

    // Focus from the key before it in the Tab order lands on the list, then on what follows it.
    await editor.exec('document.getElementById("patch-list").focus()');
    state = await listState('patch-list');
    assert.equal(state.activeIndex, current, 'the keys start from the current patch');
    const target = current === 27 ? 0 : 27;
    await press('patch-list', target === 27 ? Key.END : Key.HOME);
    state = await listState('patch-list');
    assert.equal(state.activeIndex, target);
    assert.ok(state.activeInView, 'the active row is in view');
    await press('patch-list', Key.ARROW_UP, Key.ARROW_DOWN);
    assert.equal((await listState('patch-list')).activeIndex, target);
    await press('patch-list', Key.chord(Key.SHIFT, Key.TAB)); // a patch list of 28 rows is crossed with one Tab
    const after = await editor.exec('return document.activeElement.closest("#patch-list") === null');
    assert.equal(after, true, 'one Tab leaves the list');

    await editor.exec('document.getElementById("patch-list").focus()');
    await press('patch-list', Key.ENTER);
    await waitFor(async () => (await listState('patch-list')).children.find((o) => o.current === 'true').index === target,
        { timeout: 15000, what: `patch ${target + 1} current after Enter` });
    // The chosen row stays the active one once the amplifier has changed patch.
    assert.equal((await listState('patch-list')).activeIndex, target);

    await editor.exec('Pages.setEdited(true)');
    state = await listState('patch-list');
    assert.match(state.children[target].name, /current, edited/);
    await editor.exec('Pages.setEdited(false)');
});

test('the librarian lists: names, one Tab stop each, the keys over rows not drawn', async () => {
    const editor = ctx.editor;
    await editor.exec('Pages.show("librarian")');
    await waitFor(() => editor.exec('return $("#lib-liveset-list:visible").length === 1'), { what: 'the librarian page' });
    const names = new Set();
    for (const id of ['lib-liveset-list', 'lib-patch-list', 'lib-inst-list']) {
        const state = await listState(id);
        checkListbox(state, id);
        names.add(state.name);
    }
    assert.equal(names.size, 3, 'three names');

    // The livesets: End reaches the 50th, which is drawn, chosen and in view.
    await editor.driver.findElement(By.css('#lib-liveset-list li[data-index="0"]')).click();
    await press('lib-liveset-list', Key.END);
    await waitFor(() => editor.exec('return librarianServices.selected().name === "SET 49"'), { what: 'SET 49 chosen by End' });
    // The lists draw a moment after the change (a burst of changes draws once).
    let state = await waitFor(async () => { const s = await listState('lib-liveset-list'); return s.activeIndex === 49 && s; },
        { what: 'SET 49 the active row' });
    assert.equal(state.focused, true);
    assert.equal(state.activeIndex, 49);
    assert.ok(state.activeInView);
    assert.equal(state.children.find((o) => o.index === 49).selected, 'true');
    assert.equal(state.children.filter((o) => o.selected === 'true').length, 1);
    assert.equal(state.children[0].setsize, 50);

    // Its patches: Right goes over, PageDown and End move the choice; the name says where it goes.
    await press('lib-liveset-list', Key.ARROW_RIGHT);
    await press('lib-patch-list', Key.HOME, Key.PAGE_DOWN);
    state = await waitFor(async () => { const s = await listState('lib-patch-list'); return s.activeIndex > 0 && s; }, { what: 'PageDown' });
    const page = state.activeIndex;
    assert.ok(page > 1 && page < 29, `PageDown moved a screen: ${page}`);
    assert.equal(await editor.exec('return LibrarianPage.chosenCell() === librarianServices.selected().patches[arguments[0]]', page), true);
    await press('lib-patch-list', Key.END);
    state = await waitFor(async () => { const s = await listState('lib-patch-list'); return s.activeIndex === 29 && s; }, { what: 'End' });
    const last = state.children.find((o) => o.index === 29);
    assert.ok(last.name.startsWith('30 ' + made.livesets[49].patches[29].name), last.name);
    assert.equal(state.name, 'Patches of the liveset SET 49');
});

test('typing in the search box with 1,500 patches shows the right patches, drawn in a bounded window, and the keys reach them all', async () => {
    const editor = ctx.editor;
    await editor.exec('Pages.show("librarian")');
    const expected = (query) => made.livesets.flatMap((l) => l.patches.filter((p) => p.name.toLowerCase().includes(query) ||
        p.tags.some((t) => t.includes(query))).map((p) => ({ liveset: l.name, name: p.name })));
    const search = await editor.driver.findElement(By.id('lib-search'));
    await search.click();
    for (const [keys, query] of [['c', 'c'], ['lean', 'clean']]) {
        await search.sendKeys(keys);
        const want = expected(query);
        await waitFor(() => editor.exec('return $("#lib-patches .lib-count").text()').then((t) => t === want.length + ' patches'),
            { what: `${want.length} patches found for "${query}"`, seen: () => editor.exec('return $("#lib-patches .lib-count").text()') });
        const state = await listState('lib-patch-list');
        checkListbox(state, 'results');
        assert.equal(state.name, 'Patches found');
        assert.ok(want.length > 150, `enough results to need a window: ${want.length}`);
        assert.ok(state.children.length < 80, `${state.children.length} rows drawn of ${want.length}`);
        for (const o of state.children) {
            assert.equal(o.setsize, want.length);
            const w = want[o.index];
            assert.ok(o.name.includes(w.name) && o.name.endsWith('in ' + w.liveset), `row ${o.index}: "${o.name}" for ${JSON.stringify(w)}`);
        }
    }
    const want = expected('clean');
    // Enter chooses the first result; End the last, far below the drawn rows; Home the first again.
    await search.sendKeys(Key.ENTER);
    const chosen = () => editor.exec('var l = librarianServices.selected(); var c = LibrarianPage.chosenCell(); ' +
        'return l && c ? [l.name, c.name().replace(/\\s+$/, "")] : null');
    assert.deepEqual(await chosen(), [want[0].liveset, want[0].name]);
    for (const [key, at] of [[Key.END, want.length - 1], [Key.PAGE_UP, null], [Key.HOME, 0], [Key.ARROW_DOWN, 1]]) {
        await press('lib-patch-list', key);
        const state = await listState('lib-patch-list');
        const index = at === null ? state.activeIndex : at;
        assert.ok(at !== null || (index < want.length - 2 && index > want.length - 40), `PageUp from the end: ${index}`);
        assert.equal(state.activeIndex, index);
        assert.ok(state.activeInView, `row ${index} in view`);
        assert.deepEqual(await chosen(), [want[index].liveset, want[index].name], `chosen after ${JSON.stringify(key)}`);
        assert.equal(state.children.filter((o) => o.selected === 'true').map((o) => o.index).join(), String(index));
    }
    // Escape ends the search and shows the chosen patch in its liveset.
    await press('lib-patch-list', Key.ESCAPE);
    const state = await listState('lib-patch-list');
    assert.equal(state.name, 'Patches of the liveset ' + want[1].liveset);
    assert.equal(state.children.find((o) => o.selected === 'true').name.includes(want[1].name), true);
});

test('an empty liveset is a listbox without options, its text beside it', async () => {
    const editor = ctx.editor;
    await editor.exec('Pages.show("librarian"); librarianServices.deleteLiveset(librarianServices.livesets()[0]); ' +
        'librarianServices.createLiveset("EMPTY", [])');
    await waitFor(() => editor.exec('return $("#lib-liveset-list li").filter(function () { return /EMPTY/.test($(this).text()); }).length === 1'),
        { what: 'the liveset EMPTY' });
    await editor.exec('$("#lib-liveset-list li").filter(function () { return /EMPTY/.test($(this).text()); }).trigger("click")');
    await waitFor(() => editor.exec('return $("#lib-liveset-title").text() === "EMPTY"'), { what: 'EMPTY chosen' });
    const state = await listState('lib-patch-list');
    assert.equal(state.role, 'listbox');
    assert.equal(state.children.length, 0, 'no option, not even a plain item');
    assert.match(state.description, /empty/);
    assert.equal(await editor.exec('var d = document.getElementById(arguments[0]); return !d.hidden && d.closest("[role=listbox]") === null', state.describedBy), true);
});
