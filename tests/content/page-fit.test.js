// How much the pages, the tabs and the patch list grow with the window.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

test('the growth factor follows the window in steps, from the design size up to a 4K screen', () => {
    const { PageFit } = loadPage({ scripts: ['js/businesslogic/app/PageFit.js'] }).window;
    const cases = [
        // window width, height (CSS px), factor
        [950, 618, 1], // the smallest window: as drawn
        [512, 287, 1], // 200 % zoom on a small screen: never smaller, the page scrolls instead
        [1300, 640, 1],
        [1920, 1040, 1.45], // full HD: the width decides
        [1920, 700, 1.05], // a wide, low window: the height decides
        [3840, 2100, 2.95], // 4K at scale 1
        [7680, 4200, 3], // no larger than that
        [1364, 700, 1], // in steps of 0.05: a few pixels more change nothing...
        [1365, 700, 1.05], // ...until the next step
    ];
    for (const [width, height, factor] of cases)
        assert.equal(PageFit.scale(width, height), factor, `${width} x ${height}`);
});
