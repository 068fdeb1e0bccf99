'use strict';
// Typing in the librarian's search box of the real program with a full library stored
// (50 livesets x 30 patches = 1,500): from each key's event to the next frame the page draws,
// and the time the page's input handlers take, for "c" typed into the empty box and for the
// letters after it ("lean"). The floor: the same keys, sent the same way through WebDriver, into
// a bare text field on the same page with no handler, in turns with the search box. Goal: the
// next frame within 16 ms of the key (one frame), at the median.
//
// "Next frame": a requestAnimationFrame callback asked for after the input handlers, then a
// message posted from it, which runs once that frame's style, layout and paint are done. The
// page's clock (event times, performance.now()) moves in whole milliseconds in WebKit, so the
// floor's few milliseconds are read to that step.
//
//   ORVANT_BUILD_DIR=build node bench/librarian-search.bench.js     (ORVANT_BENCH_ROUNDS=n, default 7)
const { By } = require('selenium-webdriver');
const { TestEnvironment, waitFor, sleep } = require('../tests/e2e/lib/program');
const { bigLibrary } = require('../tests/e2e/lib/bigLibrary');
const { Report } = require('./lib/report');

const ROUNDS = Number(process.env.ORVANT_BENCH_ROUNDS || 7);
const GOAL_MS = 16;

// Records each key sent to the search box or the bare field: its event time, the input
// handlers' time and the next frame, all on the page's clock (performance.now()).
const RECORDER = `
    var bare = document.createElement('input');
    bare.id = 'bench-bare';
    bare.setAttribute('spellcheck', 'false');
    bare.style.cssText = 'position:fixed;left:8px;bottom:8px;width:160px;z-index:10000';
    document.body.appendChild(bare);
    window.__keys = [];
    var watched = function (t) { return t && (t.id === 'lib-search' || t.id === 'bench-bare'); };
    var stamp = function (e) { return e.timeStamp > 1e12 ? e.timeStamp - performance.timeOrigin : e.timeStamp; };
    var current = null;
    window.addEventListener('keydown', function (e) {
        if (!watched(e.target)) return;
        current = { field: e.target.id, key: e.key, t0: stamp(e), start: null, handled: null, frame: null };
        window.__keys.push(current);
    }, true);
    window.addEventListener('input', function (e) {
        if (watched(e.target) && current) current.start = performance.now();
    }, true);
    document.addEventListener('input', function (e) {
        if (!watched(e.target) || !current) return;
        var rec = current;
        rec.handled = performance.now();
        requestAnimationFrame(function () {
            var channel = new MessageChannel();
            channel.port1.onmessage = function () { rec.frame = performance.now(); };
            channel.port2.postMessage(0);
        });
    });`;

async function main() {
    const report = new Report(`librarian search in the real program, 50 livesets x 30 patches, ${ROUNDS} paired rounds`);
    const store = bigLibrary().store;
    const env = await TestEnvironment.create();
    try {
        // No MIDI system: the page says there is no device, which is closed.
        const editor = await env.launch({ env: { JACK_DEFAULT_SERVER: `orvant-bench-absent-${process.pid}`, JACK_NO_START_SERVER: '1',
            ORVANT_MIDI_API: 'jack' }, timeout: 30000 });
        await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && typeof Pages !== "undefined"'),
            { timeout: 30000, what: 'the editor page' });
        for (const [key, text] of Object.entries(store))
            await editor.exec('$$app.storage2(arguments[0], arguments[1])', key, text);
        // The library is read at start, as a user with 50 stored livesets has it.
        await editor.driver.navigate().refresh();
        await waitFor(() => editor.exec('return typeof librarianServices !== "undefined" && librarianServices.livesets().length === 50'),
            { timeout: 30000, what: 'the 50 livesets' });
        await sleep(1000);
        await editor.exec(`$('.ui-dialog-content').dialog('close'); Pages.show('librarian');`);
        await waitFor(() => editor.exec('return $("#lib-search:visible").length === 1'), { what: 'the search box' });
        const patches = await editor.exec('return librarianServices.livesets().reduce(function (n, l) { return n + l.patches.length; }, 0)');
        console.log(`  ${patches} patches stored`);
        await editor.exec(RECORDER);
        const search = await editor.driver.findElement(By.css('#lib-search'));
        const bareField = await editor.driver.findElement(By.css('#bench-bare'));

        // Sends one key and waits for its frame; answers its record.
        const type = async (element, key) => {
            const before = await editor.exec('return window.__keys.length');
            await element.sendKeys(key);
            await waitFor(() => editor.exec('var r = window.__keys[arguments[0]]; return !!r && r.frame !== null', before),
                { timeout: 10000, what: `the frame after "${key}"` });
            const rec = await editor.exec('return window.__keys[arguments[0]]', before);
            await sleep(100);
            return { frame: rec.frame - rec.t0, handler: rec.handled - rec.start };
        };
        const word = async (element, field) => {
            if (field === 'search') {
                await editor.exec(`$('#lib-search').val('').trigger('input')`);
            } else {
                await editor.exec(`$('#bench-bare').val('')`);
            }
            await sleep(300);
            const keys = [];
            for (const key of 'clean')
                keys.push(await type(element, key));
            return keys;
        };
        const results = { search: [], bare: [] };
        await word(search, 'search'); // warms both up
        await word(bareField, 'bare');
        for (let round = 0; round < ROUNDS; round++) {
            const order = round % 2 === 0 ? ['search', 'bare'] : ['bare', 'search'];
            for (const field of order)
                results[field].push(await word(field === 'search' ? search : bareField, field));
            const s = results.search[round];
            console.log(`  round ${round + 1}: "c" to its frame ${s[0].frame.toFixed(1)} ms (handlers ${s[0].handler.toFixed(1)} ms), ` +
                `"lean" ${s.slice(1).map((k) => k.frame.toFixed(1)).join(' ')} ms; bare field "c" ${results.bare[round][0].frame.toFixed(1)} ms`);
        }
        const first = (field, key) => results[field].map((keys) => keys[0][key]);
        const rest = (field, key) => results[field].flatMap((keys) => keys.slice(1).map((k) => k[key]));
        report.figure({ label: '"c" into the empty box: key to next frame', unit: 'ms', program: first('search', 'frame'),
            floor: first('bare', 'frame'), goal: { most: GOAL_MS }, note: 'floor: the same key into a bare field' });
        report.figure({ label: '"c" into the empty box: input handlers', unit: 'ms', program: first('search', 'handler'),
            floor: first('bare', 'handler') });
        report.figure({ label: 'the letters after it ("lean"): key to next frame', unit: 'ms', program: rest('search', 'frame'),
            floor: rest('bare', 'frame'), goal: { most: GOAL_MS } });
        report.figure({ label: 'the letters after it ("lean"): input handlers', unit: 'ms', program: rest('search', 'handler'),
            floor: rest('bare', 'handler') });
    } finally {
        await env.close();
    }
    report.finish();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
