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

// A patch of random 7-bit bytes in every librarian block of the page, in the file form.
function randomPatch(w, rnd) {
    const paramSet = {};
    for (const bid of w.LibrarianSetting.UserPatch.blocks) {
        const size = w.Parameter.getblock(bid).size;
        paramSet[bid] = Array.from({ length: size }, () => hex2(Math.floor(rnd() * 128)));
    }
    return { memo: { memo: '', isHarborPatch: false }, paramSet };
}

module.exports = { random, testSeed, hex2, randomPatch };
