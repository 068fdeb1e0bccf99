// A small deterministic generator, so a failing case can be replayed from its seed. The seed
// comes from ORVANT_TEST_SEED when set, else from the clock, and is printed.
'use strict';

function random(seed) {
    let s = seed >>> 0;
    return () => {
        s = (s * 1664525 + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

function testSeed(label) {
    const seed = process.env.ORVANT_TEST_SEED ? Number(process.env.ORVANT_TEST_SEED) : Date.now() % 1000000007;
    console.log(`${label}: seed ${seed} (ORVANT_TEST_SEED=${seed} replays it)`);
    return seed;
}

function hex2(n) {
    return n.toString(16).toUpperCase().padStart(2, '0');
}

// Random bytes of a block: 7-bit values, and in the name (PATCH_COM) the characters an amplifier
// can show, 0x20 ... 0x7E (imports fold any other name to those).
function randomBlock(bid, size, rnd) {
    return Array.from({ length: size }, () => hex2(bid === 'PATCH%PATCH_COM' ? 0x20 + Math.floor(rnd() * 95) : Math.floor(rnd() * 128)));
}

// A patch of random bytes in every librarian block of the page, in the file form.
function randomPatch(w, rnd) {
    const paramSet = {};
    for (const bid of w.LibrarianSetting.UserPatch.blocks) {
        paramSet[bid] = randomBlock(bid, w.Parameter.getblock(bid).size, rnd);
    }
    return { memo: { memo: '', isHarborPatch: false }, paramSet };
}

module.exports = { random, testSeed, hex2, randomPatch, randomBlock };
