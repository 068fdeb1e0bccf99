'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { librarianPage, LIBRARIAN_SCRIPTS } = require('./lib/librarian');
const { loadPage } = require('./lib/harness');
const { random, testSeed, randomPatch } = require('./lib/random');

const WORDS = ['Clean', 'Crunch', 'Lead', 'Blues', 'Metal', 'Jazz', 'Funk', 'Ambient', 'Solo', 'Rhythm'];
const TAGS = ['live', 'studio', 'Worship', 'gig-2026', 'practice', 'loud'];

function nameBytes(text) {
    return Array.from(text.padEnd(16, ' ').slice(0, 16), (c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

// 50 livesets of 30 patches with names of two words and a number, some stars and tags; the
// test's own list of what it stored is the oracle.
function library(seed) {
    const rnd = random(seed);
    const pick = (list) => list[Math.floor(rnd() * list.length)];
    const store = {};
    const model = [];
    const ids = [];
    const w = loadPage().window;
    for (let id = 0; id < 50; id++) {
        const patches = [];
        const entries = [];
        for (let i = 0; i < 30; i++) {
            const name = `${pick(WORDS)} ${pick(WORDS)} ${Math.floor(rnd() * 100)}`;
            const patch = randomPatch(w, rnd);
            patch.paramSet['PATCH%PATCH_COM'] = nameBytes(name);
            const favorite = rnd() < 0.1;
            const tags = TAGS.filter(() => rnd() < 0.15);
            if (favorite) {
                patch.favorite = true;
            }
            if (tags.length) {
                patch.tags = tags;
            }
            entries.push(patch);
            patches.push({ name: name.padEnd(16, ' ').slice(0, 16), favorite, tags });
        }
        store[String(id)] = JSON.stringify({ name: 'SET ' + id, formatRev: '0000', device: 'TK-30', data: [entries] });
        model.push({ id, patches });
        ids.push(id);
    }
    store.ID_LIST = JSON.stringify({ list: ids });
    return { store, model };
}

function expected(model, predicate) {
    const out = [];
    for (const l of model) {
        l.patches.forEach((p, index) => {
            if (predicate(p)) {
                out.push(`${l.id}/${index}`);
            }
        });
    }
    return out;
}

function found(page, query, options) {
    return Array.from(page.w.LibrarianSearch.search(page.services.livesets(), query, options), (r) => `${r.liveset.id}/${r.index}`);
}

const lower = (s) => s.toLowerCase();
const hasTag = (p, t) => p.tags.some((x) => lower(x).includes(t));

test('search over 50 x 30 patches finds by name and by tag, across every liveset, in list order', () => {
    const seed = testSeed('library');
    const { store, model } = library(seed);
    const page = librarianPage({ store });
    assert.equal(page.services.livesets().length, 50);
    const cases = [
        ['', () => true],
        ['clean', (p) => lower(p.name).includes('clean')],
        ['CLEAN', (p) => lower(p.name).includes('clean')],
        ['  lead   blues ', (p) => lower(p.name).includes('lead') && lower(p.name).includes('blues')],
        ['n 4', (p) => lower(p.name).includes('n') && p.name.includes('4')],
        ['worship', (p) => lower(p.name).includes('worship') || hasTag(p, 'worship')],
        ['#gig', (p) => hasTag(p, 'gig')],
        // "solo" is a name word and not a tag: the tag-only form finds nothing.
        ['#solo', (p) => hasTag(p, 'solo')],
        ['jazz #live', (p) => lower(p.name).includes('jazz') && hasTag(p, 'live')],
        ['nothing-like-this', () => false]
    ];
    for (const [query, predicate] of cases) {
        const want = expected(model, predicate);
        assert.deepEqual(found(page, query), want, `"${query}" (seed ${seed})`);
        assert.deepEqual(found(page, query, { favorites: true }), expected(model, (p) => p.favorite && predicate(p)),
            `"${query}" among favourites (seed ${seed})`);
    }
    assert.ok(found(page, 'clean').length > 0 && found(page, '', { favorites: true }).length > 0, 'the library has both');
});

test('stars and tags set on a patch are stored with its liveset and found after a restart', () => {
    const page = librarianPage();
    const l = page.services.createLiveset('MARKS', [page.w.LibrarianCell.empty(), page.w.LibrarianCell.empty()]);
    const hits = (query) => page.w.LibrarianSearch.search(page.services.livesets(), query).length;
    // A search before and after each change sees the change (nothing stale is kept).
    assert.equal(hits('init'), 2);
    page.services.renamePatch(l, 0, 'Glass Clean');
    assert.deepEqual([hits('init'), hits('glass')], [1, 1]);
    assert.equal(hits('#studio'), 0);
    assert.ok(page.services.setFavorite(l, 1, true));
    assert.ok(page.services.setTags(l, 1, ' Live , studio,, LIVE ,a very long tag that goes on and on, \u00e9t\u00e9 '));
    assert.deepEqual(page.plain(l.patches[1].tags), ['Live', 'studio', 'a very long tag that goe', 't']);
    assert.equal(hits('#studio'), 1);
    const entry = JSON.parse(page.store.get(String(l.id)));
    assert.equal(entry.data[0][1].favorite, true);
    assert.deepEqual(entry.data[0][1].tags, ['Live', 'studio', 'a very long tag that goe', 't']);
    // A patch without marks keeps exactly the keys it had.
    assert.deepEqual(Object.keys(entry.data[0][0]), ['memo', 'paramSet']);

    const again = librarianPage({ store: Object.fromEntries(page.store) });
    const results = again.w.LibrarianSearch.search(again.services.livesets(), '#studio', { favorites: true });
    assert.deepEqual(again.plain(results.map((r) => [r.liveset.name, r.index])), [["MARKS", 1]]);

    assert.ok(again.services.setFavorite(again.services.find(l.id), 1, false));
    assert.ok(again.services.setTags(again.services.find(l.id), 1, []));
    assert.deepEqual(Object.keys(JSON.parse(again.store.get(String(l.id))).data[0][1]), ['memo', 'paramSet']);
});

test('a mark the host could not store shows FILE ERROR and is taken back', () => {
    const page = librarianPage();
    const l = page.services.livesets()[0];
    page.services.createLiveset('X', [page.w.LibrarianCell.empty()]);
    const target = page.services.livesets()[0];
    const before = page.snapshot();
    page.fsState.failStorage = true;
    assert.equal(page.services.setFavorite(target, 0, true), false);
    assert.equal(page.services.setTags(target, 0, 'live'), false);
    assert.deepEqual(page.view.kinds(), ['file']);
    assert.equal(target.patches[0].favorite, false);
    assert.deepEqual(page.plain(target.patches[0].tags), []);
    assert.equal(page.snapshot(), before);
    assert.ok(l);
});

// The reader as first released, on the page in place of today's.
function olderReader() {
    const scripts = LIBRARIAN_SCRIPTS.map((s) => (s.endsWith('/LibrarianData.js') ? '../../tests/content/fixtures/LibrarianData-first.js' : s));
    return loadPage({ scripts }).window;
}

test('files keep opening both ways: an older file in this reader, a file with stars and tags in the older reader', () => {
    const seed = testSeed('formats');
    const rnd = random(seed);
    const older = olderReader();
    const page = librarianPage();
    const w = page.w;
    const patches = Array.from({ length: 5 }, () => randomPatch(w, rnd));

    // Written by the older writer: this reader opens it, finds no marks, and writes it back
    // byte for byte.
    const oldText = new older.LibrarianModel('OLD', -1, patches.map((p) => older.LibrarianFormat.livesetFromFile(
        JSON.stringify({ name: 'x', formatRev: '0000', device: 'TK-30', data: [[p]] })).patches[0])).toText();
    const now = w.LibrarianFormat.livesetFromFile(oldText);
    assert.ok(now.patches.every((c) => c.favorite === false && c.tags.length === 0));
    assert.equal(now.toText(), oldText, `seed ${seed}`);

    // Written now with marks: the older reader opens the file and the stored entry, and reads
    // the same patches (its own writer then leaves the marks out).
    now.patches[0].favorite = true;
    now.patches[2].tags = ['live', 'clean'];
    const newText = now.toText();
    assert.match(newText, /"favorite":true/);
    assert.match(newText, /"tags":\["live","clean"\]/);
    for (const read of [older.LibrarianFormat.livesetFromFile(newText), older.LibrarianFormat.livesetFromStorage(3, newText)]) {
        assert.equal(read.patches.length, 5);
        read.patches.forEach((cell, i) => assert.deepEqual(JSON.parse(JSON.stringify(cell.paramSet)), patches[i].paramSet, `patch ${i} (seed ${seed})`));
        assert.equal(read.toText(), oldText.replace('"OLD"', JSON.stringify(read.name)));
    }
    const back = w.LibrarianFormat.livesetFromFile(newText);
    assert.equal(back.patches[0].favorite, true);
    assert.deepEqual(page.plain(back.patches[2].tags), ['live', 'clean']);
});

test('marks of the wrong kind are dropped, never a reason to refuse a file', () => {
    const page = librarianPage();
    const w = page.w;
    const cases = [
        [{ favorite: 'yes', tags: 'live' }, false, []],
        [{ favorite: 1, tags: [1, null, 'ok', { a: 1 }] }, false, ['ok']],
        [{ favorite: true, tags: ['', '   ', ',', 'x,y'] }, true, ['x y']],
        [{ tags: Array.from({ length: 20 }, (_, i) => 't' + i) }, false, Array.from({ length: 12 }, (_, i) => 't' + i)]
    ];
    for (const [extra, favorite, tags] of cases) {
        const text = JSON.stringify({ name: 'M', formatRev: '0000', device: 'TK-30', data: [[Object.assign({ memo: '', paramSet: {} }, extra)]] });
        for (const l of [w.LibrarianFormat.livesetFromFile(text), w.LibrarianFormat.livesetFromStorage(0, text)]) {
            assert.equal(l.patches[0].favorite, favorite, JSON.stringify(extra));
            assert.deepEqual(page.plain(l.patches[0].tags), tags, JSON.stringify(extra));
        }
    }
});
