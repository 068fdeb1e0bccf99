// Controls over a numeric range: the rotary knob, the fader and the compact spin readout. They
// share the keyboard (arrows one step, Page keys a tenth, Home/End the ends), the mouse (drag,
// wheel, double click for the initial value) and the ARIA slider role.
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

    h.addEventListener('dblclick', function () {
        if (typeof item.init === 'number') {
            self.change(item.init);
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
    var end = function () { drag = null; };
    h.addEventListener('pointerup', end);
    h.addEventListener('pointercancel', end);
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
