// The content's layers, checked as cmake/Layers.cmake checks the native ones: a script may name
// only what its own folder and the folders below it define (lib < config < utilities < common <
// item < businesslogic), the browser's globals and jQuery. A lower script tells a higher one
// through an observer list or a callback handed in at start, never by naming it. Inside
// businesslogic a feature (device, editor, librarian, practice, monitor) names only app and
// itself; start names them all, as the start-up is where they are wired together.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const espree = require('espree');
const globals = require('globals');

const CONTENT = path.join(__dirname, 'content', 'html');

// From the bottom up; a folder's scripts see every name defined in it and in the layers before.
// The folders of one row are siblings: each sees the layers before and itself, not the others.
const BL = 'js/businesslogic/';
const LAYERS = [
    ['js/lib'], ['import.js'], ['js/config'], ['js/utilities'], ['js/common'], ['js/item'],
    [BL + 'app'], [BL + 'device', BL + 'editor', BL + 'librarian', BL + 'practice', BL + 'monitor'], [BL + 'start']
];

// The page's own libraries (jQuery, from node_modules at staging) and what they define.
const LIBRARY_GLOBALS = { $: 'readonly', jQuery: 'readonly' };
// The bridge objects of the host, named only by the bridge library.
const BRIDGE_GLOBALS = Object.fromEntries(
    ['$$app', '$$midi', '$$midix', '$$fs', '$$sh', '$$http', '$$tcpip', '$$tgif', '$$security', '$$util',
        '$$vorlo', '$$player', '$$recorder'].map((name) => [name, 'readonly']));
// Each script also hands its names to the node tests when it runs there.
const EXPORT_GLOBALS = { module: 'readonly', require: 'readonly' };

function scriptsOf(layer) {
    const full = path.join(CONTENT, layer);
    if (layer.endsWith('.js')) {
        return [full];
    }
    const found = [];
    const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
            const name = path.join(dir, entry.name);
            if (entry.isDirectory()) {
                walk(name);
            } else if (entry.name.endsWith('.js') && !entry.name.startsWith('jquery')) {
                found.push(name);
            }
        }
    };
    walk(full);
    return found;
}

// The names a script defines for the others: its top-level declarations and what it sets on
// window (or the global object handed to its wrapper).
function definedBy(file) {
    const names = new Set();
    let tree;
    try {
        tree = espree.parse(fs.readFileSync(file, 'utf8'), { ecmaVersion: 'latest', sourceType: 'script' });
    } catch (e) {
        return names; // ESLint reports the file's own parse error.
    }
    for (const node of tree.body) {
        if (node.type === 'VariableDeclaration') {
            node.declarations.forEach((d) => d.id.type === 'Identifier' && names.add(d.id.name));
        } else if ((node.type === 'FunctionDeclaration' || node.type === 'ClassDeclaration') && node.id) {
            names.add(node.id.name);
        }
    }
    const visit = (node) => {
        if (!node || typeof node.type !== 'string') {
            return;
        }
        if (node.type === 'AssignmentExpression' && node.left.type === 'MemberExpression' && !node.left.computed &&
            node.left.object.type === 'Identifier' && ['window', 'global', 'globalThis'].includes(node.left.object.name)) {
            names.add(node.left.property.name);
        }
        for (const key of Object.keys(node)) {
            const child = node[key];
            if (key !== 'parent' && child && typeof child === 'object') {
                (Array.isArray(child) ? child : [child]).forEach(visit);
            }
        }
    };
    visit(tree);
    return names;
}

const configs = [
    { ignores: ['content/html/js/lib/jquery*.js'] },
    // A script in a folder of no layer sees nothing: its folder is to be placed in LAYERS first.
    {
        files: ['content/html/**/*.js'],
        languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: {} },
        rules: { 'no-undef': 'error' }
    }
];
const seen = {};
for (const row of LAYERS) {
    const defined = {};
    for (const layer of row) {
        defined[layer] = {};
        for (const file of scriptsOf(layer)) {
            for (const name of definedBy(file)) {
                defined[layer][name] = 'writable';
            }
        }
    }
    for (const layer of row) {
        const pattern = layer.endsWith('.js') ? 'content/html/' + layer : 'content/html/' + layer + '/**/*.js';
        configs.push({
            files: [pattern],
            languageOptions: {
                ecmaVersion: 2022,
                sourceType: 'script',
                globals: Object.assign({}, globals.browser, LIBRARY_GLOBALS, EXPORT_GLOBALS,
                    layer === 'js/lib' ? BRIDGE_GLOBALS : {}, seen, defined[layer])
            },
            rules: { 'no-undef': 'error' }
        });
    }
    row.forEach((layer) => Object.assign(seen, defined[layer]));
}
module.exports = configs;
