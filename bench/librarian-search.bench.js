'use strict';
// Search over a full library (50 livesets x 30 patches = 1,500) in the content test harness:
// the time of LibrarianSearch.search for what a user types letter by letter, for tags and for
// the favourites view. Goal: every answer within one frame, under 16 ms (median and worst).
//
//   node bench/librarian-search.bench.js [rounds]
const path = require('node:path');
const lib = path.join(__dirname, '..', 'tests', 'content', 'lib');
const { librarianPage } = require(path.join(lib, 'librarian'));
const { random, randomPatch } = require(path.join(lib, 'random'));

const ROUNDS = Number(process.argv[2]) || 50;
const GOAL_MS = 16;
const WORDS = ['Clean', 'Crunch', 'Lead', 'Blues', 'Metal', 'Jazz', 'Funk', 'Ambient', 'Solo', 'Rhythm'];
const TAGS = ['live', 'studio', 'worship', 'gig', 'practice', 'loud'];

function library() {
    const rnd = random(1);
    const pick = (list) => list[Math.floor(rnd() * list.length)];
    const probe = librarianPage({ load: false });
    const store = { ID_LIST: JSON.stringify({ list: Array.from({ length: 50 }, (_, i) => i) }) };
    for (let id = 0; id < 50; id++) {
        const patches = [];
        for (let i = 0; i < 30; i++) {
            const p = randomPatch(probe.w, rnd);
            const name = `${pick(WORDS)} ${pick(WORDS)} ${i}`.padEnd(16, ' ').slice(0, 16);
            p.paramSet['PATCH%PATCH_COM'] = Array.from(name, (c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
            if (rnd() < 0.1) {
                p.favorite = true;
            }
            const tags = TAGS.filter(() => rnd() < 0.2);
            if (tags.length) {
                p.tags = tags;
            }
            patches.push(p);
        }
        store[String(id)] = JSON.stringify({ name: 'SET ' + id, formatRev: '0000', device: 'TK-30', data: [patches] });
    }
    return librarianPage({ store });
}

function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

const page = library();
const w = page.w;
const livesets = w.librarianServices.livesets();
const total = livesets.reduce((n, l) => n + l.patches.length, 0);
const queries = ['c', 'cl', 'cle', 'clea', 'clean', 'clean l', 'clean le', 'clean lead', '#live', '#live solo', 'zzz']
    .map((q) => ({ query: q, favorites: false }))
    .concat([{ query: '', favorites: true }, { query: 'lead', favorites: true }]);

// The first search after the start reads every name once.
const coldStart = process.hrtime.bigint();
w.LibrarianSearch.search(livesets, 'c', {});
const cold = Number(process.hrtime.bigint() - coldStart) / 1e6;
// Warm up, then time each query ROUNDS times.
for (let i = 0; i < 5; i++) {
    queries.forEach((q) => w.LibrarianSearch.search(livesets, q.query, { favorites: q.favorites }));
}
let worst = 0;
let failed = false;
console.log(`${total} patches in ${livesets.length} livesets, ${ROUNDS} rounds per query`);
console.log(`first search after the start (every name read once): ${cold.toFixed(3)} ms`);
if (cold >= GOAL_MS) {
    failed = true;
}
for (const q of queries) {
    const times = [];
    let found = 0;
    for (let r = 0; r < ROUNDS; r++) {
        const start = process.hrtime.bigint();
        found = w.LibrarianSearch.search(livesets, q.query, { favorites: q.favorites }).length;
        times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    times.sort((a, b) => a - b);
    const median = percentile(times, 0.5);
    const max = times[times.length - 1];
    worst = Math.max(worst, max);
    if (max >= GOAL_MS) {
        failed = true;
    }
    const label = (q.favorites ? '[favourites] ' : '') + JSON.stringify(q.query);
    console.log(`${label.padEnd(28)} ${String(found).padStart(5)} found  median ${median.toFixed(3)} ms  p95 ${percentile(times, 0.95).toFixed(3)} ms  max ${max.toFixed(3)} ms`);
}
console.log(`worst ${worst.toFixed(3)} ms against a goal of ${GOAL_MS} ms: ${failed ? 'MISSED' : 'met'}`);
process.exit(failed ? 1 : 0);
