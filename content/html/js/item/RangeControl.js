// Controls over a numeric range: the rotary knob, the fader and the compact spin readout. They
// share the keyboard (arrows one step, Page keys a tenth, Home/End the ends, digits or Enter to
// type a value), the mouse (drag, wheel, double click on the control for the initial value, on
// its value to type one) and the ARIA slider role.
function RangeControl(element, item, skin) {
    ItemControl.call(this, element, item);
    this.skin = skin;
    this.build();
}

RangeControl.prototype = Object.create(ItemControl.prototype);
RangeControl.prototype.constructor = RangeControl;

// Pixels of mouse travel for the whole range (four times as many with Shift).
RangeControl.DRAG_PX = 160;
RangeControl.ARC = 270;

var SVG_NS = 'http://www.w3.org/2000/svg';

function svg(tag, attrs) {
    var e = document.createElementNS(SVG_NS, tag);
    for (var k in attrs) {
        if (attrs.hasOwnProperty(k)) {
            e.setAttribute(k, attrs[k]);
        }
    }
    return e;
}

RangeControl.prototype.build = function () {
    var el = this.el;
    var item = this.item;
    var make = ItemControl.make;
    el.classList.add('ctl', 'ctl-' + this.skin);
    el.textContent = '';
    this.label = make('span', 'ctl-label', item.label);
    this.handle = make('div', this.skin);
    this.handle.setAttribute('role', this.skin === 'spin' ? 'spinbutton' : 'slider');
    this.handle.setAttribute('tabindex', '0');
    this.handle.setAttribute('aria-label', item.label);
    this.handle.setAttribute('aria-valuemin', item.min);
    this.handle.setAttribute('aria-valuemax', item.max);
    this.readout = make('span', 'ctl-value');
    el.title = this.tooltip();

    if (this.skin === 'knob') {
        var face = svg('svg', { viewBox: '0 0 64 64', 'class': 'knob-ring', 'aria-hidden': 'true' });
        var r = 28;
        this.circumference = 2 * Math.PI * r;
        var arc = this.circumference * RangeControl.ARC / 360;
        this.arcLength = arc;
        face.appendChild(svg('circle', { cx: 32, cy: 32, r: r, 'class': 'knob-track',
            'stroke-dasharray': arc + ' ' + this.circumference, transform: 'rotate(135 32 32)' }));
        this.fill = svg('circle', { cx: 32, cy: 32, r: r, 'class': 'knob-fill', transform: 'rotate(135 32 32)' });
        face.appendChild(this.fill);
        this.cap = make('div', 'knob-cap');
        this.cap.appendChild(make('div', 'knob-pointer'));
        this.handle.appendChild(face);
        this.handle.appendChild(this.cap);
        el.appendChild(this.label);
        el.appendChild(this.handle);
        el.appendChild(this.readout);
    } else if (this.skin === 'slider') {
        this.track = make('div', 'slider-track');
        this.fill = make('div', 'slider-fill');
        this.thumb = make('div', 'slider-thumb');
        this.track.appendChild(this.fill);
        this.track.appendChild(this.thumb);
        this.handle.appendChild(this.track);
        el.appendChild(this.label);
        el.appendChild(this.handle);
        el.appendChild(this.readout);
    } else {
        this.handle.appendChild(this.readout);
        el.appendChild(this.label);
        el.appendChild(this.handle);
    }
    this.attach();
};

RangeControl.prototype.fraction = function (v) {
    var span = this.item.max - this.item.min;
    return span > 0 ? (v - this.item.min) / span : 0;
};

RangeControl.prototype.render = function () {
    var v = this.value();
    // Reads notify whole blocks; an unchanged control leaves the page alone (no repaint).
    if (v === this.shown) {
        return;
    }
    this.shown = v;
    var text = this.text(v);
    var f = Math.max(0, Math.min(1, this.fraction(v)));
    this.readout.textContent = text;
    this.handle.setAttribute('aria-valuenow', v);
    this.handle.setAttribute('aria-valuetext', text);
    if (this.skin === 'knob') {
        // Ranges around zero fill from the top, others from the left end.
        var centre = this.item.min < 0 && this.item.max > 0 ? this.fraction(0) : 0;
        var start = Math.min(f, centre) * this.arcLength;
        var length = Math.abs(f - centre) * this.arcLength;
        this.fill.setAttribute('stroke-dasharray', length + ' ' + this.circumference);
        this.fill.setAttribute('stroke-dashoffset', String(-start));
        this.cap.style.transform = 'rotate(' + (-135 + f * RangeControl.ARC) + 'deg)';
    } else if (this.skin === 'slider') {
        this.fill.style.width = (f * 100) + '%';
        this.thumb.style.left = (f * 100) + '%';
    }
};

RangeControl.prototype.stepBy = function (steps) {
    this.change(this.value() + steps * this.item.step);
};

RangeControl.prototype.attach = function () {
    var self = this;
    var h = this.handle;
    var item = this.item;
    var drag = null;

    h.addEventListener('keydown', function (e) {
        if (e.target !== h || e.ctrlKey || e.altKey || e.metaKey) {
            return;
        }
        if (/^[0-9.,+-]$/.test(e.key) && self.numeric()) {
            self.openEntry(e.key);
            e.preventDefault();
            return;
        }
        if ((e.key === 'Enter' || e.key === 'F2') && self.numeric()) {
            self.openEntry(null);
            e.preventDefault();
            return;
        }
        var page = Math.max(1, Math.round((item.max - item.min) / item.step / 10));
        var keys = {
            ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: page, PageDown: -page
        };
        if (keys.hasOwnProperty(e.key)) {
            self.stepBy(keys[e.key]);
        } else if (e.key === 'Home') {
            self.change(item.min);
        } else if (e.key === 'End') {
            self.change(item.max);
        } else {
            return;
        }
        e.preventDefault();
    });

    h.addEventListener('wheel', function (e) {
        if (document.activeElement !== h && !e.ctrlKey) {
            h.focus();
        }
        self.stepBy(e.deltaY < 0 ? 1 : -1);
        e.preventDefault();
    }, { passive: false });

    h.addEventListener('dblclick', function (e) {
        if (self.readout.contains(e.target) && self.numeric()) {
            return;
        }
        if (typeof item.init === 'number') {
            self.change(item.init);
        }
    });
    this.readout.addEventListener('dblclick', function (e) {
        if (self.numeric()) {
            e.stopPropagation();
            self.openEntry(null);
        }
    });

    h.addEventListener('pointerdown', function (e) {
        if (e.button !== 0) {
            return;
        }
        h.focus();
        if (h.setPointerCapture) {
            h.setPointerCapture(e.pointerId);
        }
        drag = { x: e.clientX, y: e.clientY, value: self.value() };
        // The whole drag is one step of the edit history.
        editHistory.begin(item.pid);
        if (self.skin === 'slider') {
            self.jumpTo(e.clientX);
        }
        e.preventDefault();
    });
    h.addEventListener('pointermove', function (e) {
        if (drag === null) {
            return;
        }
        if (self.skin === 'slider') {
            self.jumpTo(e.clientX);
            return;
        }
        var px = RangeControl.DRAG_PX * (e.shiftKey ? 4 : 1);
        var travel = (drag.y - e.clientY) + (e.clientX - drag.x) * 0.5;
        self.change(drag.value + travel * (item.max - item.min) / px);
    });
    var end = function () {
        if (drag !== null) {
            editHistory.end();
        }
        drag = null;
    };
    h.addEventListener('pointerup', end);
    h.addEventListener('pointercancel', end);
};

// The number a displayed value carries ("-12 dB" -> -12), or NaN.
RangeControl.number = function (text) {
    var m = /[-+]?\d+(?:[.,]\d+)?/.exec(String(text));
    return m ? Number(m[0].replace(',', '.')) : NaN;
};

// Whether every value of the range shows as a number, so that one can be typed.
RangeControl.prototype.numeric = function () {
    if (this.isNumeric === undefined) {
        var ok = !Array.isArray(this.item.display);
        for (var v = this.item.min; ok && v <= this.item.max; v += this.item.step) {
            ok = !isNaN(RangeControl.number(this.text(v)));
        }
        this.isNumeric = ok;
    }
    return this.isNumeric;
};

// The stored value for a typed number in the display's unit: the one shown closest to it, so
// typed numbers outside the range are held at its ends. null when nothing was typed.
RangeControl.prototype.parse = function (typed) {
    var n = RangeControl.number(typed);
    if (isNaN(n)) {
        return null;
    }
    var best = null;
    var distance = Infinity;
    for (var v = this.item.min; v <= this.item.max; v += this.item.step) {
        var d = Math.abs(RangeControl.number(this.text(v)) - n);
        if (d < distance) {
            best = v;
            distance = d;
        }
    }
    return best;
};

// A field over the value: Enter sets, Escape cancels, and a number outside the range is held
// at its end, which the field shows before it closes.
RangeControl.prototype.openEntry = function (first) {
    if (this.entry) {
        return;
    }
    var self = this;
    var input = ItemControl.make('input', 'ctl-entry');
    input.type = 'text';
    input.inputMode = 'decimal';
    input.setAttribute('aria-label', this.item.label + ' value');
    input.value = first === null ? String(RangeControl.number(this.text(this.value()))) : first;
    this.entry = input;
    this.readout.hidden = true;
    this.readout.parentNode.insertBefore(input, this.readout);
    var done = false;
    var close = function (focusBack) {
        if (done) {
            return;
        }
        done = true;
        self.entry = null;
        input.remove();
        self.readout.hidden = false;
        if (focusBack) {
            self.handle.focus();
        }
    };
    var commit = function () {
        var v = self.parse(input.value);
        if (v === null) {
            close(true);
            return;
        }
        self.change(v);
        var typed = RangeControl.number(input.value);
        var shown = RangeControl.number(self.text(v));
        if (Math.abs(typed - shown) > Math.abs(self.item.step) && (v === self.item.min || v === self.item.max)) {
            // Held at the edge: say so before the field goes.
            input.value = self.text(v);
            input.classList.add('held');
            input.readOnly = true;
            setTimeout(function () { close(true); }, 700);
            done = false;
            return;
        }
        close(true);
    };
    input.addEventListener('keydown', function (e) {
        e.stopPropagation();
        if (input.readOnly) {
            e.preventDefault();
            return;
        }
        if (e.key === 'Enter') {
            e.preventDefault();
            commit();
        } else if (e.key === 'Escape') {
            e.preventDefault();
            close(true);
        }
    });
    ['pointerdown', 'wheel', 'dblclick'].forEach(function (type) {
        input.addEventListener(type, function (e) { e.stopPropagation(); });
    });
    input.addEventListener('blur', function () {
        if (!input.readOnly) {
            close(false);
        }
    });
    input.focus();
    if (first === null) {
        input.select();
    } else {
        input.setSelectionRange(input.value.length, input.value.length);
    }
};

RangeControl.prototype.jumpTo = function (clientX) {
    var box = this.track.getBoundingClientRect();
    if (box.width <= 0) {
        return;
    }
    var f = Math.max(0, Math.min(1, (clientX - box.left) / box.width));
    this.change(this.item.min + f * (this.item.max - this.item.min));
};

Items.register('knob', function (el, item) { return new RangeControl(el, item, 'knob'); });
Items.register('slider', function (el, item) { return new RangeControl(el, item, 'slider'); });
Items.register('spin', function (el, item) { return new RangeControl(el, item, 'spin'); });

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { RangeControl: RangeControl };
}
