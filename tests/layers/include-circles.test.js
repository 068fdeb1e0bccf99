// No file circles in the native code (scripts/include-circles): a header with its source is one
// unit, and no unit may need, around any loop, a unit that needs it. Planted trees show that a
// header circle and a pair of sources needing each other's headers are found, and that a shared
// interface header breaks the pair.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { circles } = require('../../scripts/include-circles');

const SOURCE = path.join(__dirname, '..', '..');
// The native layers (ORVANT_NATIVE_FOLDERS from the build) and the simulator.
const FOLDERS = (process.env.ORVANT_NATIVE_FOLDERS || 'core,platform,midi,audio,net,modules,bridge,host').split(',')
    .concat(['tools']);

test('the native code has no file circle', () => {
    const found = circles(SOURCE, FOLDERS);
    assert.deepStrictEqual(found.map((c) => c.units.join(' <-> ') + '\n  ' + c.lines.join('\n  ')), []);
});

test('a planted circle is found, with the includes that make it', (t) => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'include-circles-'));
    t.after(() => fs.rmSync(root, { recursive: true, force: true }));
    const cases = [
        {
            what: 'headers that include each other',
            files: { 'a/A.h': '#include "a/B.h"\n', 'a/B.h': '#pragma once\n#include "a/A.h"\n' },
            circles: [['a/A', 'a/B']]
        },
        {
            what: 'sources that need each other\'s headers, one beside the other',
            files: { 'b/Owner.h': '', 'b/Owner.cpp': '#include "Owner.h"\n#include "b/Part.h"\n', 'b/Part.h': '',
                'b/Part.cpp': '#include "Owner.h"\n' },
            circles: [['b/Owner', 'b/Part']]
        },
        {
            what: 'a loop of three, beside a unit outside it',
            files: { 'c/X.cpp': '#include "c/Y.h"\n#include "c/Free.h"\n', 'c/Y.h': '', 'c/Y.cpp': '#include "c/Z.h"\n',
                'c/Z.h': '#include "c/X.h"\n', 'c/X.h': '', 'c/Free.h': '' },
            circles: [['c/X', 'c/Y', 'c/Z']]
        },
        {
            what: 'the pair with an interface header between them',
            files: { 'd/Link.h': '', 'd/Owner.h': '#include "d/Link.h"\n', 'd/Owner.cpp': '#include "d/Part.h"\n',
                'd/Part.h': '', 'd/Part.cpp': '#include "d/Link.h"\n#include <vector>\n#include "d/Missing.h"\n' },
            circles: []
        }
    ];
    for (const c of cases) {
        const folder = Object.keys(c.files)[0].split('/')[0];
        for (const [name, text] of Object.entries(c.files)) {
            fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
            fs.writeFileSync(path.join(root, name), text);
        }
        const found = circles(root, [folder]);
        assert.deepStrictEqual(found.map((f) => f.units), c.circles, c.what);
        found.forEach((f) => assert.ok(f.lines.length >= f.units.length, c.what + ': ' + f.lines.join('; ')));
    }
    // The command fails on a circle and names it.
    const run = require('node:child_process').spawnSync(process.execPath,
        [path.join(SOURCE, 'scripts', 'include-circles'), root, 'a', 'd'], { encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /file circle: a\/A, a\/B\n {2}a\/A\.h:1 includes a\/B\.h/);
});
