// How a control shows its value. An item's "display" is either a list of strings (one per value
// from its minimum up) or the name of one of these formats.
var ItemFormat = (function () {
    function signed(v) {
        return (v > 0 ? '+' : '') + v;
    }

    function fixed(v, digits) {
        return v.toFixed(digits);
    }

    var formats = {
        number: function (v) { return String(v); },
        percent: function (v) { return v + ' %'; },
        dB: function (v) { return signed(v) + ' dB'; },
        signed: function (v) { return signed(v); },
        ms: function (v) { return v + ' ms'; },
        // Stored in half milliseconds.
        halfMs: function (v) { return fixed(v / 2, 1) + ' ms'; },
        // Stored in tenths of a second.
        tenthSec: function (v) { return fixed(v / 10, 1) + ' s'; },
        bpm: function (v) { return v + ' BPM'; },
        pitch: function (v) { return (435 + v) + ' Hz'; },
        channel: function (v) { return 'CH ' + v; },
        patch: function (v) { return (v < 9 ? '0' : '') + (v + 1); },
        offNumber: function (v) { return v === 0 ? 'OFF' : String(v - 1); },
        onOff: function (v) { return v ? 'ON' : 'OFF'; },
        text: function (v) { return String(v); }
    };

    // Longer descriptions for the tooltips of some formats.
    var units = {
        percent: '%', dB: 'dB', ms: 'ms', halfMs: 'ms', tenthSec: 's', bpm: 'BPM', pitch: 'Hz'
    };

    function text(item, value) {
        var display = item.display;
        if (Array.isArray(display) && display.length) {
            var i = value - (item.min || 0);
            return i >= 0 && i < display.length ? display[i] : String(value);
        }
        var f = formats[display] || formats.number;
        return f(value);
    }

    return {
        text: text,
        unit: function (item) { return typeof item.display === 'string' ? units[item.display] || '' : ''; },
        formats: formats
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ItemFormat: ItemFormat };
}
