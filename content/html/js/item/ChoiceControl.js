// Controls that pick one of a few values: the LED switch (off/on) and the selector, an LCD
// window with the value's name and step buttons on either side.
function SwitchControl(element, item) {
    ItemControl.call(this, element, item);
    var make = ItemControl.make;
    var self = this;
    element.classList.add('ctl', 'ctl-switch');
    element.textContent = '';
    this.button = make('button', 'switch');
    this.button.type = 'button';
    this.button.setAttribute('role', 'switch');
    this.button.setAttribute('aria-label', SwitchControl.nameOf(element, item));
    this.button.appendChild(make('span', 'switch-led'));
    this.caption = make('span', 'switch-text', item.label);
    this.button.appendChild(this.caption);
    element.appendChild(this.button);
    element.title = this.tooltip();
    this.button.addEventListener('click', function () {
        self.change(self.value() === item.max ? item.min : item.max);
    });
}

// A block switch shows ON or OFF, its state: it is named after what it switches, the block
// on the chain ("DELAY"), the panel it heads ("DELAY BLOCK") or its card ("GLOBAL EQ").
SwitchControl.nameOf = function (element, item) {
    if (item.label !== 'ON' || !element.closest) {
        return item.label;
    }
    var text = function (root, selector) {
        var node = root && root.querySelector(selector);
        return node ? node.textContent.trim() : '';
    };
    var chain = text(element.closest('.chain-block'), '.chain-name');
    if (chain) {
        return chain;
    }
    var panel = text(element.closest('.fx-panel'), '.fx-panel-title');
    if (panel) {
        return panel + ' BLOCK';
    }
    return text(element.closest('.card'), '.card-title') || item.label;
};

SwitchControl.prototype = Object.create(ItemControl.prototype);
SwitchControl.prototype.constructor = SwitchControl;

SwitchControl.prototype.render = function () {
    var v = this.value();
    if (v === this.shown) {
        return;
    }
    this.shown = v;
    var on = v === this.item.max;
    this.button.setAttribute('aria-checked', on ? 'true' : 'false');
    this.el.classList.toggle('on', on);
    if (Array.isArray(this.item.display) && this.item.display.length) {
        this.caption.textContent = this.item.label + ' ' + this.text(this.value());
    } else if (this.item.label === 'ON') {
        // A block switch says what it is, not what it would do.
        this.caption.textContent = on ? 'ON' : 'OFF';
    }
};

function SelectControl(element, item) {
    ItemControl.call(this, element, item);
    var make = ItemControl.make;
    var self = this;
    element.classList.add('ctl', 'ctl-select');
    element.textContent = '';
    this.label = make('span', 'ctl-label', item.label);
    var lcd = make('div', 'lcd-select');
    this.prev = make('button', 'lcd-step', '\u25C0');
    this.next = make('button', 'lcd-step', '\u25B6');
    [this.prev, this.next].forEach(function (b) {
        b.type = 'button';
        b.tabIndex = -1;
        b.setAttribute('aria-hidden', 'true');
    });
    this.select = make('select', 'lcd');
    this.select.setAttribute('aria-label', item.label);
    for (var v = item.min; v <= item.max; v += item.step) {
        var option = make('option', null, this.text(v));
        option.value = String(v);
        this.select.appendChild(option);
    }
    lcd.appendChild(this.prev);
    lcd.appendChild(this.select);
    lcd.appendChild(this.next);
    element.appendChild(this.label);
    element.appendChild(lcd);
    element.title = this.tooltip();
    this.select.addEventListener('change', function () { self.change(Number(self.select.value)); });
    this.prev.addEventListener('click', function () { self.change(self.value() - item.step); });
    this.next.addEventListener('click', function () { self.change(self.value() + item.step); });
}

SelectControl.prototype = Object.create(ItemControl.prototype);
SelectControl.prototype.constructor = SelectControl;

SelectControl.prototype.render = function () {
    var v = this.value();
    if (v === this.shown) {
        return;
    }
    this.shown = v;
    this.select.value = String(v);
    this.prev.disabled = v <= this.item.min;
    this.next.disabled = v >= this.item.max;
    this.el.setAttribute('data-value', String(v));
};

Items.register('switch', SwitchControl);
Items.register('select', SelectControl);

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { SwitchControl: SwitchControl, SelectControl: SelectControl };
}
