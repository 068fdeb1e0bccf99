'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeBridge, FakeClock } = require('./lib/harness');

function pageWith(extra) {
    const clock = new FakeClock();
    const bridge = fakeBridge(clock);
    Object.assign(bridge, extra(bridge));
    return loadPage({ clock, bridge, scripts: ['js/lib/native.js'] });
}

test('calls pass at most two arguments and leave out trailing undefined ones', () => {
    const seen = [];
    const page = pageWith(() => ({
        $$app: { storage2: (...args) => { seen.push(args); return ''; }, startevent() {}, getevent: () => '' },
        $$fs: { savefilename: (...args) => seen.push(args), readData: (...args) => { seen.push(args); return ''; } }
    }));
    const $native = page.window.$native;
    $native.app.storage2('ID_LIST');
    $native.app.storage2('ID_LIST', 'text');
    $native.fs.savefilename();
    $native.fs.savefilename(undefined, 'lvx');
    $native.fs.readData('/x', { offset: 1 });
    assert.deepEqual(seen, [['ID_LIST'], ['ID_LIST', 'text'], [], [undefined, 'lvx'], ['/x', '{"offset":1}']]);
});

test('endpoints are parsed from JSON and passed back as JSON text', () => {
    const calls = [];
    const ep = { MIDIDeviceNameKey: 'TK-30', MIDIEntityNameKey: 'TK-30', MIDIEndpointUIDKey: 'u', MIDIEndpointIndexKey: 'i' };
    const page = pageWith(() => ({
        $$midi: {
            inendpoints: () => JSON.stringify([ep]),
            inconnect: (...args) => calls.push(['inconnect', ...args]),
            indisconnect: (...args) => calls.push(['indisconnect', ...args]),
            send: (...args) => calls.push(['send', ...args])
        }
    }));
    const $native = page.window.$native;
    assert.deepEqual(JSON.parse(JSON.stringify($native.midi.input.endpoints())), [ep]);
    $native.midi.input.connect(ep);
    $native.midi.input.disconnect();
    $native.midi.send('F07E7F0601F7');
    assert.deepEqual(calls, [['inconnect', JSON.stringify(ep)], ['indisconnect'], ['send', 'F07E7F0601F7']]);
});

test('the pump drains the queue and dispatches string arguments; unknown events are dropped', () => {
    const page = loadPage({ scripts: ['js/lib/native.js'] });
    const got = [];
    page.run('$native.midi.event.message = function () { window.__got.push(JSON.stringify(Array.from(arguments))); }');
    page.window.__got = got;
    page.bridge.events.push('midi\fmessage\f903C7F\f1234\fextra', 'nosuch\fthing', 'midi\funknown\fx',
        'midi\fmessage\fF8\f99');
    page.window.$event.trigger();
    assert.equal(got.length, 0, 'the pump runs from the timer queue, not inside trigger');
    page.clock.advance(0);
    assert.deepEqual(got.map((g) => JSON.parse(g)), [['903C7F', '1234', 'extra'], ['F8', '99']]);
    assert.equal(page.bridge.events.length, 0);
});

test('long events reach their handler with the fields split() gives them', () => {
    const page = loadPage({ scripts: ['js/lib/native.js'] });
    const got = [];
    page.window.__got = got;
    page.run('$native.tcpip.event.read = function () { window.__got.push(JSON.stringify(Array.from(arguments))); }');
    const hex = '0123456789ABCDEF'.repeat(512);
    const texts = [`tcpip\fread\f3\f${hex}`, `tcpip\fread\f\f${hex}\f`, `tcpip\fread\f${hex}\f\fx`,
        `tcpip\fread\f${hex}`];
    page.bridge.events.push(...texts);
    page.window.$event.trigger();
    page.clock.advance(0);
    assert.equal(got.length, texts.length);
    texts.forEach((text, i) => {
        assert.ok(got[i] === JSON.stringify(text.split('\f').slice(2)), `event ${i}`);
    });
});

test('a handler that throws does not stop the drain', () => {
    const page = loadPage({ scripts: ['js/lib/native.js'] });
    page.window.console = { error() {} };
    page.run('var __n = 0; $native.midi.event.changed = function () { __n++; if (__n === 1) throw new Error("boom"); };');
    page.bridge.events.push('midi\fchanged', 'midi\fchanged');
    page.window.$event.trigger();
    page.clock.advance(0);
    assert.equal(page.run('__n'), 2);
});

test('a long drain yields to the page\'s other tasks and goes on by itself', () => {
    const page = loadPage({ scripts: ['js/lib/native.js'] });
    // A queue that never runs dry while the flood lasts; each event costs the page 1 ms.
    let left = 1000;
    page.bridge.$$app.getevent = () => {
        page.clock.now += 1;
        return left-- > 0 ? 'midi\fchanged' : '';
    };
    page.run('var __n = 0; $native.midi.event.changed = function () { __n++; };');
    page.window.$event.trigger();
    let seenBy = null;
    page.window.setTimeout(() => { seenBy = page.run('__n'); }, 0);
    page.clock.advance(0);
    page.clock.until(() => left < 0, 5000);
    assert.ok(seenBy > 0 && seenBy < 100, `the page's task ran after ${seenBy} events`);
    assert.equal(page.run('__n'), 1000);
});

test('start asks the host for events and stops them only when the page goes', () => {
    const listeners = {};
    const page = loadPage({
        scripts: ['js/lib/native.js'],
        globals: { addEventListener: (name, fn) => { listeners[name] = fn; } }
    });
    page.window.$event.start();
    // A download or a cancelled navigation leaves the page where it is.
    assert.equal(listeners.beforeunload, undefined);
    listeners.pagehide({ persisted: true });
    listeners.pageshow({ persisted: false });
    listeners.pageshow({ persisted: true });
    const calls = page.bridge.calls.filter((c) => c.method === 'startevent').map((c) => c.args);
    assert.deepEqual(calls, [[true], [false], [true]]);
});

test('$load runs plain and salted scripts and reports failures', () => {
    const appended = [];
    const kivCalls = [];
    const files = {
        '/bundle/plain.js': '77696E646F772E5F5F6C6F616465643D31', // window.__loaded=1
        '/bundle/salted.js': '53616C7465645F5F' + '0102030405060708' + 'CAFE',
    };
    const page = pageWith(() => ({
        $$fs: { readData: (p) => { if (!(p in files)) throw new Error('No such file'); return files[p]; } },
        $$security: {
            kiv: (salt) => { kivCalls.push(salt); return 'KEY/IV'; },
            aesdecrypt: (data, key) => (data === 'CAFE' && key === 'KEY/IV' ? '77696E646F772E5F5F73616C7465643D32' : '')
        },
        $$util: { text: (hex) => Buffer.from(hex, 'hex').toString('utf8') }
    }));
    page.window.document = {
        baseURI: 'file:///bundle/index.html',
        createElement: () => ({}),
        head: { appendChild: (el) => appended.push(el.text) }
    };
    assert.equal(page.window.$load('plain.js'), true);
    assert.equal(page.window.$load('salted.js'), true);
    assert.deepEqual(kivCalls, ['0102030405060708']);
    assert.deepEqual(appended, ['window.__loaded=1', 'window.__salted=2']);
    assert.equal(page.window.$load('missing.js'), false);
    assert.match(page.window.alerts[0], /missing\.js/);
});
