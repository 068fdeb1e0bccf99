'use strict';
// One file dialog at a time in the page: a second request while one is open asks nothing and
// cannot take the first one's answer; the answer goes to the request that asked.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

function page() {
    const p = loadPage({ scripts: ['js/lib/native.js', 'js/common/ObserverList.js', 'js/businesslogic/app/FileDialogs.js'] });
    const asked = [];
    p.bridge.$$fs.openfilename = (...args) => { asked.push(['open', ...args]); };
    p.bridge.$$fs.savefilename = (...args) => { asked.push(['save', ...args]); };
    p.window.$$fs = p.bridge.$$fs;
    const busy = [];
    p.window.fileDialogs.activity.add({ notify: (open) => busy.push(open) });
    return { p, fd: p.window.fileDialogs, asked, busy };
}

test('a request while a dialog is open is refused, and the answer reaches the one that asked', () => {
    const { p, fd, asked, busy } = page();
    const got = [];
    assert.equal(fd.save('TK-30', 'alb', (path) => got.push(['backup', path]), 'Save a backup'), true);
    assert.equal(fd.busy(), true);
    assert.equal(fd.save('take', 'wav', (path) => got.push(['record', path])), false);
    assert.equal(fd.open(['alb'], (path) => got.push(['restore', path])), false);
    assert.deepEqual(asked, [['save', 'TK-30', 'alb', 'Save a backup']]);
    // An answer of the other kind belongs to no request here.
    p.post('fs', 'openfilename', '/elsewhere.alb');
    assert.deepEqual(got, []);
    p.post('fs', 'savefilename', '/home/u/TK-30.alb');
    assert.deepEqual(got, [['backup', '/home/u/TK-30.alb']]);
    assert.equal(fd.busy(), false);
    assert.deepEqual(busy, [true, false]);
    // Free again; a cancel (empty path) ends the request without calling it.
    assert.equal(fd.open(['alb'], (path) => got.push(['restore', path])), true);
    p.post('fs', 'openfilename', '');
    assert.equal(fd.busy(), false);
    assert.deepEqual(got, [['backup', '/home/u/TK-30.alb']]);
    assert.deepEqual(busy, [true, false, true, false]);
});
