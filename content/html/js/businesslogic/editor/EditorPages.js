// The editing pages: the signal chain of the temporary patch with one panel per block, the
// system, rhythm and foot switch settings. Every control is bound through the item table; this
// script adds what ties them together (chain selection, sub-pages, on/off state of the blocks,
// the patch names of the list) and reads the blocks no read set of the connection covers.
var EditorPages = (function () {
    var CHAIN_STATE = {
        fx: { bid: 'PATCH%EFX_SW', offset: 0 },
        drive: { bid: 'PATCH%EFX_SW', offset: 2 },
        mod: { bid: 'PATCH%EFX_SW', offset: 3 },
        delay: { bid: 'PATCH%EFX_SW', offset: 5 },
        reverb: { bid: 'PATCH%EFX_SW', offset: 6 },
        eq: { bid: 'PATCH%EFX_SW', offset: 7 },
        ns: { bid: 'PATCH%EFX_SW', offset: 8 },
        pedal: { bid: 'PATCH%EFX_SW', offset: 9 }
    };
    // Which sub-page a block's type value stands for.
    var SUB_BY_TYPE = {
        fx: { offset: 1, subs: ['comp', 't-wah', 'heavy-oct'] },
        mod: { offset: 4, subs: ['chorus', 'flanger', 'phaser', 'tremolo'] },
        pedal: { offset: 9, subs: [null, 'wah', 'volume'] }
    };
    // Pages whose blocks are read when they are shown (no read set of the connection has them).
    var PAGE_SETS = { system: 'Common', rhythm: 'Rhythm' };
    var selected = 'amp';
    var namesTimer = null;
    var shownNames = null;

    function all(selector, root) {
        return Array.prototype.slice.call((root || document).querySelectorAll(selector));
    }

    function byte(bid, offset) {
        var image = Parameter.paramSet[bid];
        return image ? parseInt(image[offset], 16) || 0 : 0;
    }

    function selectBlock(key, focus) {
        selected = key;
        all('.chain-block').forEach(function (tile) {
            var on = tile.getAttribute('data-panel') === key;
            tile.classList.toggle('selected', on);
            var name = tile.querySelector('.chain-name');
            name.setAttribute('aria-pressed', on ? 'true' : 'false');
            name.tabIndex = on ? 0 : -1;
            if (on && focus) {
                name.focus();
            }
        });
        all('.fx-panel').forEach(function (panel) {
            panel.hidden = panel.getAttribute('data-panel') !== key;
        });
    }

    function selectSub(panel, sub) {
        all('.fx-subtab', panel).forEach(function (tab) {
            var on = tab.getAttribute('data-sub') === sub;
            tab.classList.toggle('selected', on);
            tab.setAttribute('aria-selected', on ? 'true' : 'false');
            tab.tabIndex = on ? 0 : -1;
        });
        all('.fx-controls[data-sub]', panel).forEach(function (box) {
            box.hidden = box.getAttribute('data-sub') !== sub;
        });
    }

    // The chain tiles light when their block is on; the sub-page of the active type is marked
    // and, unless the user looks at another one, shown.
    function showChainState() {
        Object.keys(CHAIN_STATE).forEach(function (key) {
            var s = CHAIN_STATE[key];
            all('.chain-block[data-panel="' + key + '"]').forEach(function (tile) {
                tile.classList.toggle('on', byte(s.bid, s.offset) !== 0);
            });
        });
        Object.keys(SUB_BY_TYPE).forEach(function (key) {
            var t = SUB_BY_TYPE[key];
            var active = t.subs[byte('PATCH%EFX_SW', t.offset)] || null;
            var panel = document.getElementById('panel-' + key);
            if (!panel) {
                return;
            }
            all('.fx-subtab', panel).forEach(function (tab) {
                var isActive = tab.getAttribute('data-sub') === active;
                tab.classList.toggle('active-type', isActive);
                tab.title = isActive ? 'The type this block uses now' : 'Settings of this type (not the active one)';
            });
            var current = panel.getAttribute('data-active');
            if (active && current !== active) {
                panel.setAttribute('data-active', active);
                selectSub(panel, active);
            } else if (!panel.querySelector('.fx-subtab.selected')) {
                selectSub(panel, active || t.subs.filter(Boolean)[0]);
            }
        });
    }

    function patchNames() {
        var names = [];
        for (var n = 1; n <= 28; n++) {
            var v = Parameter.value('PATCH(' + n + ')%PATCH_COM%0', 16, 0);
            names.push(String(v).replace(/\s+$/, ''));
        }
        return names;
    }

    function showPatchNames() {
        namesTimer = null;
        var names = patchNames();
        // The list is rebuilt only when a name really changed.
        if (names.join('\n') === shownNames) {
            return;
        }
        shownNames = names.join('\n');
        Pages.setPatchNames(names);
    }

    function observeStore() {
        Parameter.addObserver({
            notify: function (bid) {
                if (bid === 'PATCH%EFX_SW') {
                    showChainState();
                } else if (/^PATCH\(\d+\)%PATCH_COM$/.test(bid) && namesTimer === null) {
                    // A read of all names notifies 28 times; the list is drawn once.
                    namesTimer = setTimeout(showPatchNames, 30);
                }
            }
        });
    }

    // Names and relations for assistive technology: the tile's button opens the block's
    // settings (its switch carries the block's own name), a sub-tab controls its panel.
    function nameParts() {
        all('.chain-name').forEach(function (name) {
            name.setAttribute('aria-label', name.textContent.trim() + ' SETTINGS');
        });
        all('.fx-panel').forEach(function (panel) {
            var key = panel.getAttribute('data-panel');
            all('.fx-subtab', panel).forEach(function (tab) {
                var sub = tab.getAttribute('data-sub');
                var box = panel.querySelector('.fx-controls[data-sub="' + sub + '"]');
                tab.id = 'subtab-' + key + '-' + sub;
                if (box) {
                    box.id = 'subpanel-' + key + '-' + sub;
                    box.setAttribute('role', 'tabpanel');
                    box.setAttribute('aria-labelledby', tab.id);
                    tab.setAttribute('aria-controls', box.id);
                }
            });
        });
    }

    function attachChain() {
        var tiles = all('.chain-block');
        nameParts();
        tiles.forEach(function (tile, i) {
            var key = tile.getAttribute('data-panel');
            tile.addEventListener('click', function (e) {
                if (!e.target.closest('.chain-sw')) {
                    selectBlock(key, false);
                }
            });
            tile.querySelector('.chain-name').addEventListener('keydown', function (e) {
                var step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
                if (step) {
                    var next = tiles[(i + step + tiles.length) % tiles.length];
                    selectBlock(next.getAttribute('data-panel'), true);
                    e.preventDefault();
                } else if (e.key === 'Home' || e.key === 'End') {
                    selectBlock(tiles[e.key === 'Home' ? 0 : tiles.length - 1].getAttribute('data-panel'), true);
                    e.preventDefault();
                }
            });
        });
        all('.fx-panel').forEach(function (panel) {
            var tabs = all('.fx-subtab', panel);
            tabs.forEach(function (tab, i) {
                tab.addEventListener('click', function () { selectSub(panel, tab.getAttribute('data-sub')); });
                tab.addEventListener('keydown', function (e) {
                    var step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
                    if (step) {
                        var next = tabs[(i + step + tabs.length) % tabs.length];
                        selectSub(panel, next.getAttribute('data-sub'));
                        next.focus();
                        e.preventDefault();
                    }
                });
            });
        });
        var tap = document.getElementById('delay-tap');
        if (tap) {
            tap.addEventListener('click', function () {
                amplifier.delayTap();
            });
        }
    }

    function connected() {
        return amplifier.isConnected();
    }

    // Reads the blocks of a page that no read set of the connection brings in.
    function readFor(page) {
        var set = PAGE_SETS[page];
        if (set && connected()) {
            var editor = Editor.forSet(set);
            if (!editor.isRunning()) {
                editor.read();
            }
        }
    }

    function build() {
        Items.bind(document);
        observeStore();
        attachChain();
        selectBlock(selected, false);
        showChainState();
        all('.menu-item[data-page]').forEach(function (tab) {
            tab.addEventListener('click', function () { readFor(tab.getAttribute('data-page')); });
        });
    }

    return {
        build: build,
        selectBlock: selectBlock,
        selected: function () { return selected; },
        patchNames: patchNames,
        readFor: readFor
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { EditorPages: EditorPages };
}
