// What every page control shares: its binding from the item table (parameter id, size code,
// value offset, range and display), reading and changing its value through the parameter
// store, and redrawing when the store reports a change of its bytes.
function ItemControl(element, item) {
    this.el = element;
    this.item = item;
    var where = ParameterStore.splitPid(item.pid);
    this.bid = where.bid;
    this.offset = where.offset;
    this.bytes = ParameterCodec.byteCount(item.size);
}

ItemControl.prototype.value = function () {
    return Parameter.value(this.item.pid, this.item.size, this.item.ofs);
};

ItemControl.prototype.clamp = function (v) {
    var item = this.item;
    var step = item.step || 1;
    var n = Math.round((Number(v) - item.min) / step) * step + item.min;
    return Math.max(item.min, Math.min(item.max, n));
};

// A new value from the user: through the parameter store, which stores it, redraws the
// controls of the same bytes and queues the data set (a drag's values merged in the queue).
ItemControl.prototype.change = function (v) {
    var value = typeof v === 'string' && ParameterCodec.isText(this.item.size) ? v : this.clamp(v);
    var before = this.value();
    if (value === before) {
        return false;
    }
    Parameter.setValue(this.item.pid, this.item.size, this.item.ofs, value);
    editHistory.record(this.item.pid, this.item.size, this.item.ofs, before, this.value());
    EditorEvents.emit('userEdit', this.item.pid);
    return true;
};

ItemControl.prototype.covers = function (start, end) {
    return this.offset < end && this.offset + this.bytes > start;
};

ItemControl.prototype.text = function (v) {
    return ItemFormat.text(this.item, v);
};

ItemControl.prototype.tooltip = function () {
    var item = this.item;
    var tip = item.tip ? item.label + ': ' + item.tip : item.label;
    if (!ParameterCodec.isText(item.size) && !Array.isArray(item.display)) {
        tip += ' (' + this.text(item.min) + ' \u2026 ' + this.text(item.max) + ')';
    }
    return tip;
};

ItemControl.prototype.render = function () {};

// A value shown as text only (the type names on the signal chain).
function ReadoutControl(element, item) {
    ItemControl.call(this, element, item);
    element.classList.add('ctl-readout');
}

ReadoutControl.prototype = Object.create(ItemControl.prototype);
ReadoutControl.prototype.constructor = ReadoutControl;

ReadoutControl.prototype.render = function () {
    var v = this.value();
    if (v === this.shown) {
        return;
    }
    this.shown = v;
    this.el.textContent = this.text(v);
    this.el.setAttribute('data-value', String(v));
};

// Small DOM helper: an element with a class and optional text.
ItemControl.make = function (tag, className, text) {
    var e = document.createElement(tag);
    if (className) {
        e.className = className;
    }
    if (text !== undefined) {
        e.textContent = text;
    }
    return e;
};

// The registry of bound controls, and the one observer of the parameter store that redraws them.
var Items = (function () {
    var byBid = {};
    var kinds = {};
    var observing = false;

    // The item table's entry with what the address map knows filled in.
    function resolve(id) {
        var entry = _items[id];
        if (!entry || !entry.pid) {
            return null;
        }
        var item = {};
        var where = ParameterStore.splitPid(entry.pid);
        var block = AddressMap.block(where.bid);
        var param = null;
        if (block) {
            for (var i = 0; i < block.entry.child.length; i++) {
                if (block.entry.child[i].addr === where.offset) {
                    param = block.entry.child[i];
                }
            }
        }
        if (param) {
            item.size = param.size;
            item.ofs = param.ofs;
            item.init = param.init;
            item.min = param.min;
            item.max = param.max;
            item.name = param.name;
        }
        for (var k in entry) {
            if (entry.hasOwnProperty(k)) {
                item[k] = entry[k];
            }
        }
        item.id = id;
        item.size = ParameterCodec.code(item.size);
        if (item.min === undefined) {
            item.min = 0;
        }
        if (item.max === undefined) {
            item.max = 127;
        }
        if (item.step === undefined) {
            var factor = ParameterCodec.offsetOf(item.ofs).factor;
            item.step = factor > 0 && factor < 1 ? Math.round(1 / factor) : 1;
        }
        if (!item.label) {
            item.label = id;
        }
        return item;
    }

    function observe() {
        if (observing) {
            return;
        }
        observing = true;
        Parameter.addObserver({
            notify: function (bid, start, end) {
                var list = byBid[bid] || [];
                for (var i = 0; i < list.length; i++) {
                    if (list[i].covers(start, end)) {
                        list[i].render();
                    }
                }
            }
        });
    }

    // Turns every element with a data-item below root into its control (once).
    function bind(root) {
        observe();
        var nodes = (root || document).querySelectorAll('[data-item]');
        var made = [];
        for (var i = 0; i < nodes.length; i++) {
            var el = nodes[i];
            if (el.itemControl) {
                continue;
            }
            var item = resolve(el.getAttribute('data-item'));
            if (!item || !kinds[item.type]) {
                continue;
            }
            var control = new kinds[item.type](el, item);
            el.itemControl = control;
            (byBid[control.bid] = byBid[control.bid] || []).push(control);
            control.render();
            made.push(control);
        }
        return made;
    }

    function refreshAll() {
        for (var bid in byBid) {
            if (byBid.hasOwnProperty(bid)) {
                byBid[bid].forEach(function (c) { c.render(); });
            }
        }
    }

    kinds.readout = ReadoutControl;

    return {
        register: function (type, constructor) { kinds[type] = constructor; },
        resolve: resolve,
        bind: bind,
        refreshAll: refreshAll,
        controls: function (bid) { return (byBid[bid] || []).slice(); },
        all: function () {
            var list = [];
            for (var bid in byBid) {
                if (byBid.hasOwnProperty(bid)) {
                    list = list.concat(byBid[bid]);
                }
            }
            return list;
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ItemControl: ItemControl, Items: Items };
}
