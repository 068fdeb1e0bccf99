// A/B compare of two images of the temporary patch. A is what the temporary patch held when the
// compare began (or the image handed in, a librarian patch), B what the user makes of it; the
// one shown is the live temporary patch, and a toggle writes the other one to the amplifier's
// temporary patch in one verified write of the blocks that differ.
var PatchCompare = (function () {
    var BLOCK_NAMES = {
        PATCH_COM: 'PATCH', EFX_SW: 'CHAIN', EFX_KNOB: 'PANEL KNOBS', T_WAH: 'T.WAH', HEAVY_OCT: 'HEAVY OCT',
        PDL_WAH: 'PEDAL WAH', PDL_VOL: 'PEDAL VOLUME'
    };
    var labels = null;

    function blocks() {
        return EditorSetting.TempPatch.blocks;
    }

    function blockName(bid) {
        var part = String(bid).split('%')[1] || String(bid);
        return BLOCK_NAMES[part] || part.replace(/_/g, ' ');
    }

    // The item of every temporary patch parameter, with the label it shows; a label used twice in
    // a block (ON, PANEL KNOB) gives way to the name from the address map.
    function itemFor(bid, entry) {
        if (labels === null) {
            labels = {};
            var table = _items;
            Object.keys(table).forEach(function (id) {
                var it = table[id];
                if (it && it.pid && it.type && !labels[it.pid]) {
                    labels[it.pid] = it;
                }
            });
        }
        return labels[bid + '%' + entry.addr] || null;
    }

    function mapName(bid, entry) {
        var prefix = 'PRMID_' + String(bid).replace('%', '_') + '_';
        var name = String(entry.name || '');
        return (name.indexOf(prefix) === 0 ? name.substring(prefix.length) : name).replace(/_/g, ' ');
    }

    function valueText(item, entry, v) {
        if (ParameterCodec.isText(entry.size)) {
            return '"' + String(v).replace(/\s+$/, '') + '"';
        }
        if (item && item.type === 'switch' && !(Array.isArray(item.display) && item.display.length)) {
            return v === entry.max ? 'ON' : 'OFF';
        }
        if (item) {
            return ItemFormat.text({ display: item.display, min: entry.min }, v);
        }
        return String(v);
    }

    function decode(image, entry) {
        var n = ParameterCodec.byteCount(entry.size);
        return ParameterCodec.decode(entry.size, entry.ofs, image.slice(entry.addr, entry.addr + n));
    }

    // Every parameter where images a and b ({bid: [byte texts]}) differ, in map order:
    // [{bid, block, name, a, b}] with the values as the controls show them.
    function differences(a, b) {
        var out = [];
        blocks().forEach(function (bid) {
            var block = AddressMap.block(bid);
            var ia = a[bid];
            var ib = b[bid];
            if (!block || !ia || !ib) {
                return;
            }
            var count = {};
            block.entry.child.forEach(function (entry) {
                var item = itemFor(bid, entry);
                var label = item ? item.label : mapName(bid, entry);
                count[label] = (count[label] || 0) + 1;
            });
            block.entry.child.forEach(function (entry) {
                var va = decode(ia, entry);
                var vb = decode(ib, entry);
                if (va === vb) {
                    return;
                }
                var item = itemFor(bid, entry);
                var label = item ? item.label : mapName(bid, entry);
                out.push({
                    bid: bid,
                    block: blockName(bid),
                    name: count[label] > 1 ? mapName(bid, entry) : label,
                    a: valueText(item, entry, va),
                    b: valueText(item, entry, vb)
                });
            });
        });
        return out;
    }

    // The temporary patch's image as it is now.
    function image() {
        var out = {};
        blocks().forEach(function (bid) { out[bid] = Parameter.getblock(bid).data.slice(); });
        return out;
    }

    // A librarian patch as a temporary patch image; blocks it lacks come from `base`.
    function fromCell(cell, base) {
        var out = {};
        blocks().forEach(function (bid) {
            var bytes = cell && cell.paramSet && Array.isArray(cell.paramSet[bid]) ? cell.paramSet[bid] : null;
            out[bid] = bytes ? Parameter.fit(bid, bytes) : base[bid].slice();
        });
        return out;
    }

    // ---- the compare in progress -----------------------------------------------------------
    var state = null;
    var engine = null;
    var pending = null;
    var observers = new ObserverList();
    // The page's EDITED mark ({edited(), setEdited(flag)}), handed in at start; none without a page.
    var editedMark = null;
    // Whether an amplifier is connected, as the connection logic tells it: "connecting" and
    // "offline" leave the last answer, as they leave the connection.
    var linked = false;
    EditorEvents.on('connection', function (connection) {
        if (connection === 'connected') {
            linked = true;
        } else if (connection === 'disconnected') {
            linked = false;
        }
    });

    function changed() {
        observers.each(function (o) { o.notify(state); });
    }

    function connected() {
        return linked;
    }

    function history() {
        return editHistory;
    }

    // The page's EDITED mark, which each side keeps for itself.
    function edited(flag) {
        if (editedMark === null) {
            return false;
        }
        if (flag !== undefined) {
            editedMark.setEdited(flag);
        }
        return editedMark.edited();
    }

    // Starts a compare of the temporary patch (A) with `other` (B; by default the same, to be
    // edited). names: {a, b} for the panel.
    function start(other, names) {
        if (state !== null) {
            stop();
        }
        var a = image();
        state = {
            a: a,
            b: other ? other : JSON.parse(JSON.stringify(a)),
            shown: 'A',
            names: names || { a: 'A', b: 'B' },
            histories: { A: null, B: null },
            // A librarian patch in the temporary patch is not what the patch stores.
            edited: { A: edited(), B: other ? true : edited() },
            writing: false,
            failed: null
        };
        if (!other) {
            // The edits the user makes now are B's.
            state.shown = 'B';
        }
        changed();
        return state;
    }

    // Ends the compare; a write still running is taken back (a disconnect, another patch).
    function stop() {
        if (pending !== null) {
            engine.removeObserver(pending);
            pending = null;
            engine.abort();
        }
        state = null;
        changed();
    }

    function engineFor() {
        if (engine === null) {
            engine = new ReadWriteLogic({});
        }
        return engine;
    }

    // The blocks of `to` that differ from the temporary patch now, as write tasks.
    function tasksTowards(to) {
        var current = image();
        var bids = blocks().filter(function (bid) { return current[bid].join('') !== to[bid].join(''); });
        return ReadWriteLogic.writeTasks(bids, function (bid) { return to[bid]; });
    }

    // Puts side ('A' or 'B') into the temporary patch: on the page at once, on the amplifier by
    // one write (read back). done(ok, engine) when the write has ended.
    function show(side, done) {
        if (state === null || state.writing || (side !== 'A' && side !== 'B')) {
            return false;
        }
        var finish = function (ok) {
            if (done) {
                done(ok, engineFor());
            }
        };
        if (side === state.shown) {
            finish(true);
            return true;
        }
        var leaving = state.shown;
        state[leaving.toLowerCase()] = image();
        var target = state[side.toLowerCase()];
        var tasks = tasksTowards(target);
        var h = history();
        if (h) {
            state.histories[leaving] = h.save();
        }
        blocks().forEach(function (bid) {
            if (Parameter.getblock(bid).data.join('') !== target[bid].join('')) {
                Parameter.setdata(bid, target[bid]);
            }
        });
        state.shown = side;
        if (h) {
            h.restore(state.histories[side]);
        }
        state.edited[leaving] = edited();
        edited(state.edited[side]);
        if (!connected() || tasks.length === 0) {
            changed();
            finish(true);
            return true;
        }
        return write(tasks, done);
    }

    // An edit made while the write ran may have been read back over: what the page holds now
    // goes out again where it differs from what was written.
    function catchUp(tasks) {
        tasks.forEach(function (t) {
            var where = AddressMap.locate(t.address);
            if (where === null) {
                return;
            }
            var n = t.data.length / 2;
            var now = Parameter.getblock(where.bid).data.slice(where.offset, where.offset + n).join('');
            if (now !== t.data) {
                midiController.dt1(t.address, now);
            }
        });
    }

    function write(tasks, done) {
        var finish = function (ok) {
            if (done) {
                done(ok, engineFor());
            }
        };
        var e = engineFor();
        var own = state;
        var observer = {
            notify: function (msg, arg) {
                if (arg !== 'end' && arg !== 'timeout' && arg !== 'mismatch' && !/_cancel$/.test(msg)) {
                    return;
                }
                e.removeObserver(observer);
                pending = null;
                own.writing = false;
                own.failed = arg === 'end' ? null : arg;
                if (arg === 'end') {
                    catchUp(tasks);
                }
                changed();
                finish(arg === 'end');
            }
        };
        e.addObserver(observer);
        if (!e.writeStart(tasks, 'compare_write', 0, 0, true)) {
            e.removeObserver(observer);
            changed();
            finish(false);
            return false;
        }
        pending = observer;
        state.writing = true;
        changed();
        return true;
    }

    // The side shown written whole again (RETRY after a failed write).
    function resend(done) {
        if (state === null || state.writing || !connected()) {
            return false;
        }
        return write(ReadWriteLogic.writeTasks(blocks()), done);
    }

    function toggle(done) {
        return state !== null && show(state.shown === 'A' ? 'B' : 'A', done);
    }

    // Ends the compare with `side` in the temporary patch.
    function keep(side, done) {
        if (state === null) {
            return false;
        }
        return show(side, function (ok, e) {
            if (ok) {
                stop();
            }
            if (done) {
                done(ok, e);
            }
        });
    }

    // The differences between A and B, with the shown side taken live from the temporary patch.
    function list() {
        if (state === null) {
            return [];
        }
        var live = image();
        return differences(state.shown === 'A' ? live : state.a, state.shown === 'B' ? live : state.b);
    }

    return {
        differences: differences,
        blockName: blockName,
        image: image,
        fromCell: fromCell,
        start: start,
        stop: stop,
        show: show,
        toggle: toggle,
        keep: keep,
        resend: resend,
        list: list,
        state: function () { return state; },
        active: function () { return state !== null; },
        useEditedMark: function (mark) { editedMark = mark; },
        addObserver: function (o) { observers.add(o); },
        removeObserver: function (o) { observers.remove(o); }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { PatchCompare: PatchCompare };
}
