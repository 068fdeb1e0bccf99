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
    this.count = make('span', 'char-count', '');
    element.appendChild(this.count);
    element.title = this.tooltip();
    this.input.addEventListener('input', function () {
        var clean = TextControl.printable(self.input.value).substr(0, self.bytes);
        if (clean !== self.input.value) {
            self.input.value = clean;
        }
        self.showCount();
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

// Characters the amplifier can show: 0x20 ... 0x7E. Accented letters become their plain forms
// and typographic quotes plain ones, so that nothing typed is dropped without a trace; the
// librarian folds its names with the same function.
TextControl.FOLDS = AMPLIFIER_TEXT_FOLDS;
TextControl.printable = function (text) {
    return amplifierText(text);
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
    this.showCount();
};

TextControl.prototype.showCount = function () {
    this.count.textContent = this.input.value.length + '/' + this.bytes;
};

Items.register('text', TextControl);

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { TextControl: TextControl };
}
