// The content's layers (eslint.config.js): a script names only what its folder and the folders
// below it define (inside businesslogic: the feature layers). The whole content passes; a
// planted upward, sideways or unknown name fails.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { ESLint } = require('eslint');

const SOURCE = path.join(__dirname, '..', '..');

function undefinedNames(results) {
    return results.flatMap((r) => r.messages.map((m) => path.relative(SOURCE, r.filePath) + ':' + m.line + ' ' +
        (m.ruleId || 'parse') + ' ' + m.message));
}

test('every content script names only its own layer and the ones below', async () => {
    const eslint = new ESLint({ cwd: SOURCE });
    const results = await eslint.lintFiles(['content/html']);
    assert.ok(results.length > 40, 'the content scripts were linted');
    assert.deepStrictEqual(undefinedNames(results), []);
});

test('a planted upward or unknown name fails, a downward one passes', async () => {
    const eslint = new ESLint({ cwd: SOURCE });
    const cases = [
        { file: 'js/common/Planted.js', code: 'function f() { return Pages.edited(); }\n', fails: "'Pages' is not defined." },
        { file: 'js/common/Planted.js', code: 'function f() { return midiConnectionController.isConnected(); }\n', fails: "'midiConnectionController' is not defined." },
        { file: 'js/item/Planted.js', code: 'function f() { return DeviceCommand; }\n', fails: "'DeviceCommand' is not defined." },
        { file: 'js/config/Planted.js', code: 'function f() { return Converter; }\n', fails: "'Converter' is not defined." },
        { file: 'js/businesslogic/app/Planted.js', code: 'function f() { return Pagess.show(); }\n', fails: "'Pagess' is not defined." },
        { file: 'js/businesslogic/editor/Planted.js', code: 'function f() { return [Pages, Parameter, ItemControl, ProductSetting, $native, _items, $, amplifier, Dialogs]; }\n', fails: null },
        // Inside businesslogic: a feature names app/ and itself, app/ names no feature, start-up wires them all.
        { file: 'js/businesslogic/app/Planted.js', code: 'function f() { return midiConnectionController.isConnected(); }\n', fails: "'midiConnectionController' is not defined." },
        { file: 'js/businesslogic/app/Planted.js', code: 'function f() { return LibrarianPage; }\n', fails: "'LibrarianPage' is not defined." },
        { file: 'js/businesslogic/device/Planted.js', code: 'function f() { return [Pages.current(), Notice, amplifier, deviceCommand]; }\n', fails: null },
        { file: 'js/businesslogic/device/Planted.js', code: 'function f() { return EditorPages; }\n', fails: "'EditorPages' is not defined." },
        { file: 'js/businesslogic/editor/Planted.js', code: 'function f() { return librarianHistory; }\n', fails: "'librarianHistory' is not defined." },
        { file: 'js/businesslogic/editor/Planted.js', code: 'function f() { return deviceCommand.delayTap(); }\n', fails: "'deviceCommand' is not defined." },
        { file: 'js/businesslogic/librarian/Planted.js', code: 'function f() { return midiConnectionController; }\n', fails: "'midiConnectionController' is not defined." },
        { file: 'js/businesslogic/librarian/Planted.js', code: 'function f() { return ComparePanel; }\n', fails: "'ComparePanel' is not defined." },
        { file: 'js/businesslogic/librarian/Planted.js', code: 'function f() { return MonitorPage; }\n', fails: "'MonitorPage' is not defined." },
        { file: 'js/businesslogic/monitor/Planted.js', code: 'function f() { return librarianServices; }\n', fails: "'librarianServices' is not defined." },
        { file: 'js/businesslogic/practice/Planted.js', code: 'function f() { return [fileDialogs, MonitorPage]; }\n', fails: "'MonitorPage' is not defined." },
        { file: 'js/businesslogic/librarian/Planted.js', code: 'function f() { return QuitGuard; }\n', fails: "'QuitGuard' is not defined." },
        { file: 'js/businesslogic/start/Planted.js', code: 'function f() { return [LibrarianPage, MonitorPage, EditorPages, Dialogs, midiConnectionController, librarianHistory]; }\n', fails: null },
        // A folder that is no layer sees nothing, not even the browser's names.
        { file: 'js/businesslogic/newfeature/Planted.js', code: 'function f() { return Pages; }\n', fails: "'Pages' is not defined." },
        { file: 'js/item/Planted.js', code: 'function f() { return [EditorEvents.emit, editHistory, ItemFormat]; }\n', fails: null }
    ];
    for (const c of cases) {
        const results = await eslint.lintText(c.code, { filePath: path.join(SOURCE, 'content', 'html', c.file) });
        const messages = results.flatMap((r) => r.messages.map((m) => m.message));
        assert.deepStrictEqual(messages, c.fails ? [c.fails] : [], c.file + ': ' + c.code);
    }
});

test('the README\'s tables of the content name every folder of it, and no other', () => {
    const fs = require('node:fs');
    const readme = fs.readFileSync(path.join(SOURCE, 'README.md'), 'utf8');
    const section = readme.slice(readme.indexOf('### The content\'s layers'));
    const text = section.slice(0, section.indexOf('\n### ', 1));
    const js = path.join(SOURCE, 'content', 'html', 'js');
    const dirs = (dir) => fs.readdirSync(dir, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name);
    const folders = dirs(js).map((d) => 'js/' + d + '/').concat(dirs(path.join(js, 'businesslogic')).map((d) => d + '/'));
    const named = [...text.matchAll(/^\| ((?:`[^`]+`(?:, )?)+) \|/gm)].flatMap((m) => [...m[1].matchAll(/`([^`]+)`/g)].map((n) => n[1]))
        .filter((n) => n.endsWith('/'));
    assert.deepStrictEqual(named.slice().sort(), folders.slice().sort());
});
