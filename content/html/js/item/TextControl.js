// A text parameter (a patch name) in an LCD field: printable ASCII only, the field's length
// is the parameter's byte count, and the change goes out when the field is left or on Enter.
function TextControl(element, item) {
    ItemControl.call(this, element, item);
    var make = ItemControl.make;
    var self = this;
    element.classList.add('ctl', 'ctl-text');
    element.textContent = '';
    if (item.label && item.showLabel !== false) {
        element.appendChild(make('span', 'ctl-label', item.label));
    }
    this.input = make('input', 'lcd-text');
    this.input.type = 'text';
    this.input.maxLength = this.bytes;
    this.input.spellcheck = false;
    this.input.setAttribute('aria-label', item.label);
    element.appendChild(this.input);
    element.title = this.tooltip();
    this.input.addEventListener('input', function () {
        var clean = TextControl.printable(self.input.value);
        if (clean !== self.input.value) {
            self.input.value = clean;
        }
    });
    this.input.addEventListener('keydown', function (e) {
        if (e.key === 'Enter') {
            self.commit();
            self.input.blur();
        } else if (e.key === 'Escape') {
            self.render();
            self.input.blur();
        }
    });
    this.input.addEventListener('change', function () { self.commit(); });
}

TextControl.prototype = Object.create(ItemControl.prototype);
TextControl.prototype.constructor = TextControl;

// Characters the amplifier can show: 0x20 ... 0x7E; typographic quotes become plain ones.
TextControl.printable = function (text) {
    return String(text).replace(/[\u2018\u2019]/g, '\'').replace(/[\u201C\u201D]/g, '"').replace(/[^\x20-\x7E]/g, '');
};

TextControl.prototype.commit = function () {
    var text = TextControl.printable(this.input.value);
    while (text.length < this.bytes) {
        text += ' ';
    }
    this.change(text.substr(0, this.bytes));
};

TextControl.prototype.render = function () {
    var text = String(this.value()).replace(/\s+$/, '');
    if (document.activeElement !== this.input && this.input.value !== text) {
        this.input.value = text;
    }
};

Items.register('text', TextControl);

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { TextControl: TextControl };
}
