'use strict';
// A full library as the librarian stores it (50 livesets of 30 patches, names of two words
// and a number, a few stars and tags), for the tests and the benchmark of long lists. Answers
// the stored texts by key and, for the checks, each patch's name and tags as made.
const path = require('node:path');
const lib = path.join(__dirname, '..', '..', 'content', 'lib');
const { librarianPage } = require(path.join(lib, 'librarian'));
const { random, randomPatch } = require(path.join(lib, 'random'));

const WORDS = ['Clean', 'Crunch', 'Lead', 'Blues', 'Metal', 'Jazz', 'Funk', 'Ambient', 'Solo', 'Rhythm'];
const TAGS = ['live', 'studio', 'worship', 'gig', 'practice', 'loud'];

function bigLibrary({ livesets = 50, patches = 30, seed = 1 } = {}) {
    const rnd = random(seed);
    const pick = (list) => list[Math.floor(rnd() * list.length)];
    const probe = librarianPage({ load: false });
    const store = { ID_LIST: JSON.stringify({ list: Array.from({ length: livesets }, (_, i) => i) }) };
    const made = [];
    for (let id = 0; id < livesets; id++) {
        const list = [];
        const cells = [];
        for (let i = 0; i < patches; i++) {
            const p = randomPatch(probe.w, rnd);
            const name = `${pick(WORDS)} ${pick(WORDS)} ${i}`.padEnd(16, ' ').slice(0, 16);
            p.paramSet['PATCH%PATCH_COM'] = Array.from(name, (c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
            if (rnd() < 0.1)
                p.favorite = true;
            const tags = TAGS.filter(() => rnd() < 0.2);
            if (tags.length)
                p.tags = tags;
            list.push(p);
            cells.push({ name: name.trimEnd(), tags });
        }
        store[String(id)] = JSON.stringify({ name: 'SET ' + id, formatRev: '0000', device: 'TK-30', data: [list] });
        made.push({ name: 'SET ' + id, patches: cells });
    }
    return { store, livesets: made };
}

module.exports = { bigLibrary };
