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

// The tuner page with a recording status region in place of the document.
function voicePage() {
    const said = [];
    const region = { id: 'tuner-voice' };
    const page = loadPage({
        scripts: ['js/businesslogic/app/TunerVoice.js', 'js/businesslogic/app/Pages.js'],
        globals: {
            $: () => ({ text() { return this; } }),
            document: { getElementById: (id) => (id === 'tuner-voice' ? region : null) },
            Announcer: { sayIn: (where, text) => { assert.equal(where, region); said.push({ text, at: page.clock.now }); } },
        },
    });
    return { page, said, voice: page.window.TunerVoice, centsText: page.window.Pages.centsText };
}

test('the tuner speaks the note and its cents in words, and a word stands beside the light', () => {
    const { voice, centsText } = voicePage();
    const cases = [
        [{ note: 0, name: '', cents: 0, inTune: false }, 'no note', '-'],
        [{ note: 57, name: 'A', cents: -3, inTune: false }, 'A, 3 cents flat', 'FLAT'],
        [{ note: 57, name: 'A', cents: 1.2, inTune: false }, 'A, 1 cent sharp', 'SHARP'],
        [{ note: 58, name: 'A#', cents: 12.6, inTune: false }, 'A sharp, 13 cents sharp', 'SHARP'],
        [{ note: 64, name: 'E', cents: 0.4, inTune: true }, 'E, in tune', 'IN TUNE'],
        // Rounds to 0 without the amplifier's in-tune flag: no "0 cents flat".
        [{ note: 64, name: 'E', cents: -0.2, inTune: false }, 'E, in tune', 'FLAT'],
        [{ note: 40, name: 'E', cents: -72, inTune: false }, 'E, 50 cents flat', 'FLAT'],
    ];
    for (const [status, words, light] of cases) {
        assert.equal(voice.words(status, centsText), words, JSON.stringify(status));
        assert.equal(voice.lightWord(status), light, JSON.stringify(status));
    }
});

test('the tuner is told at most once a second, only when its words change, and ends on the last reading', () => {
    const { page, said, voice, centsText } = voicePage();
    // Twenty readings a second for three seconds, the string drifting from 20 cents flat to 9.
    for (let i = 0; i < 60; i++) {
        voice.show({ note: 57, name: 'A', cents: -20 + Math.floor(i / 5), inTune: false }, centsText);
        page.clock.advance(50);
    }
    page.clock.advance(2000);
    assert.ok(said.length >= 3 && said.length <= 4, `${said.length} told: ${JSON.stringify(said)}`);
    for (let i = 1; i < said.length; i++) {
        assert.ok(said[i].at - said[i - 1].at >= 1000, `told ${said[i].at - said[i - 1].at} ms apart`);
    }
    assert.equal(said[0].text, 'A, 20 cents flat', 'the first reading at once');
    assert.equal(said[said.length - 1].text, 'A, 9 cents flat');
    // The same words again say nothing new.
    const count = said.length;
    for (let i = 0; i < 30; i++) {
        voice.show({ note: 57, name: 'A', cents: -9, inTune: false }, centsText);
        page.clock.advance(100);
    }
    assert.equal(said.length, count);
    // A change back and forth within the second that is settled on the spoken words is not told.
    voice.show({ note: 57, name: 'A', cents: -8, inTune: false }, centsText);
    page.clock.advance(0);
    assert.equal(said[said.length - 1].text, 'A, 8 cents flat');
    voice.show({ note: 57, name: 'A', cents: -7, inTune: false }, centsText);
    voice.show({ note: 57, name: 'A', cents: -8, inTune: false }, centsText);
    page.clock.advance(1500);
    assert.equal(said[said.length - 1].text, 'A, 8 cents flat');
    assert.equal(said.length, count + 1);
});
