// The page's script tags are made from js/scripts.json when the bundle is staged; the tests load
// slices of the same list. Here: the page made from it carries exactly its order, the list
// names every script of the content, and a page with a hand-written tag is refused.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { CONTENT, ALL_SCRIPTS } = require('./lib/harness');

const SOURCE = path.join(CONTENT, '..', '..');
const GENERATOR = path.join(SOURCE, 'cmake', 'IndexPage.cmake');

function makePage(page, list) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'index-page-'));
    const output = path.join(dir, 'index.html');
    const run = spawnSync('cmake', ['-DSOURCE=' + page, '-DLIST=' + list, '-DOUTPUT=' + output, '-P', GENERATOR],
        { encoding: 'utf8' });
    const text = run.status === 0 ? fs.readFileSync(output, 'utf8') : null;
    fs.rmSync(dir, { recursive: true, force: true });
    return { status: run.status, stderr: run.stderr, text };
}

function scriptTags(html) {
    return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]*)"[^>]*>/g)].map((m) => m[1]);
}

test('the page made from the list loads the list, in its order', () => {
    const made = makePage(path.join(CONTENT, 'index.html'), path.join(CONTENT, 'js', 'scripts.json'));
    assert.equal(made.status, 0, made.stderr);
    assert.deepStrictEqual(scriptTags(made.text), ALL_SCRIPTS);
    assert.equal(new Set(ALL_SCRIPTS).size, ALL_SCRIPTS.length, 'a script is listed twice');
    // The staged page is the one the bundle carries.
    const staged = process.env.ORVANT_BUILD_DIR && path.join(process.env.ORVANT_BUILD_DIR, 'content', 'html', 'index.html');
    if (staged && fs.existsSync(staged)) {
        assert.deepStrictEqual(scriptTags(fs.readFileSync(staged, 'utf8')), ALL_SCRIPTS);
    }
});

test('every script of the content is in the list', () => {
    const found = [];
    const walk = (dir) => {
        for (const entry of fs.readdirSync(path.join(CONTENT, dir), { withFileTypes: true })) {
            const name = dir ? dir + '/' + entry.name : entry.name;
            if (entry.isDirectory()) {
                walk(name);
            } else if (name.endsWith('.js')) {
                found.push(name);
            }
        }
    };
    walk('');
    const listed = new Set(ALL_SCRIPTS);
    assert.deepStrictEqual(found.filter((name) => !listed.has(name)), []);
});

test('a page with its own script tag, without the marker, or a list naming a missing file is refused', (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'index-cases-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const good = fs.readFileSync(path.join(CONTENT, 'index.html'), 'utf8');
    const list = path.join(CONTENT, 'js', 'scripts.json');
    const missing = path.join(dir, 'missing.json');
    fs.writeFileSync(missing, JSON.stringify({ groups: [{ group: 'x', scripts: ['js/common/Nowhere.js'] }] }));
    const cases = [
        { what: 'a hand-written tag', page: good.replace('</head>', '<script src="js/extra.js"></script>\n</head>'), list, error: /holds a script tag/ },
        { what: 'no marker', page: good.replace(/[^\n]*@scripts@[^\n]*\n/, ''), list, error: /no @scripts@ line/ },
        { what: 'a missing file', page: good, list: missing, error: /Nowhere\.js, which is not in/ }
    ];
    for (const c of cases) {
        const page = path.join(dir, 'index.html');
        fs.writeFileSync(page, c.page);
        const made = makePage(page, c.list);
        assert.notEqual(made.status, 0, c.what);
        assert.match(made.stderr.replace(/\s+/g, ' '), c.error, c.what);
    }
});
