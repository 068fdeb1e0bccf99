'use strict';
// What the content hands the host to open (only the bundle's own manual and licence pages),
// and the busy indicator around the librarian's transfers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, CONTENT } = require('./lib/harness');
const { librarianPage } = require('./lib/librarian');

const PAGE = 'file:///tmp/h%20ome/data/Tarvik/tk30-editor/html/index.html';

function execs(page) {
    return page.bridge.calls.filter((c) => c.module === 'fs' && c.method === 'exec').map((c) => c.args);
}

test('each page name opens its own file of the bundle, and nothing else is handed on', () => {
    const page = loadPage({ scripts: ['js/lib/native.js', 'js/businesslogic/app/HostLinks.js'], globals: { location: { href: PAGE } } });
    const links = page.window.HostLinks;
    for (const [name, address] of [
        ['manual', 'file:///tmp/h%20ome/data/Tarvik/tk30-editor/html/doc/manual.html'],
        ['troubleshooting', 'file:///tmp/h%20ome/data/Tarvik/tk30-editor/html/doc/manual.html#troubleshooting'],
        ['licences', 'file:///tmp/h%20ome/data/Tarvik/tk30-editor/html/doc/licences.html'],
    ]) {
        assert.equal(links.open(name), true, name);
        assert.deepEqual(execs(page).pop(), [address], name);
    }
    for (const name of ['', 'constructor', '__proto__', 'toString', '../../etc/passwd', 'https://example.com/']) {
        assert.equal(links.open(name), false, name);
    }
    assert.equal(execs(page).length, 3);
});

test('the layout has a button for the manual and one for the licences', () => {
    const layout = fs.readFileSync(path.join(CONTENT, 'export', 'layout.div'), 'utf8');
    const names = [...layout.matchAll(/data-link="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(names, ['manual', 'licences']);
});

test('a librarian transfer says "indicator start" when it begins and "indicator stop" once it ends, however it ends', () => {
    const page = librarianPage({ connect: true });
    const w = page.w;
    const indicator = () => page.p.bridge.calls.filter((c) => c.method === 'control' && /^indicator /.test(c.args[0]))
        .map((c) => c.args[0]);
    const before = indicator().length;
    const runImport = () => {
        const outcome = { done: false };
        page.services.importInst(new w.LibrarianModel('A'), page.services.allRows().slice(0, 2), 0, 'insert',
            () => { outcome.done = true; outcome.ok = true; }, () => { outcome.done = true; outcome.ok = false; });
        return outcome;
    };
    // Ended by itself.
    let outcome = runImport();
    assert.deepEqual(indicator().slice(before), ['indicator start']);
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, true);
    assert.deepEqual(indicator().slice(before), ['indicator start', 'indicator stop']);
    // Cancelled in the progress dialog.
    outcome = runImport();
    page.libView.press('progress', 'CANCEL');
    page.clock.until(() => outcome.done);
    assert.equal(outcome.ok, false);
    assert.deepEqual(indicator().slice(before), ['indicator start', 'indicator stop', 'indicator start', 'indicator stop']);
});
