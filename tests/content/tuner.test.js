// The tuner's readout of what the amplifier reports.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

test('cents read as whole numbers with their sign; what rounds to 0 is "0", never "-0"', () => {
    const { Pages } = loadPage({ scripts: ['js/businesslogic/app/Pages.js'] }).window;
    // The amplifier's pitch (0 ... 10000, 5000 in tune) is (pitch - 5000) / 100 cents.
    const cases = [
        [0, '0'], [-0.1, '0'], [-0.4, '0'], [0.4, '0'], [-0, '0'], [-0.5, '-1'], [0.5, '+1'],
        [-0.6, '-1'], [6, '+6'], [-12.3, '-12'], [50, '+50'], [-50, '-50'], [-72, '-50'], [99.9, '+50']
    ];
    for (const [cents, text] of cases) {
        assert.equal(Pages.centsText(cents), text, String(cents));
    }
});
