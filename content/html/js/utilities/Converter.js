// Conversions between 7-bit wire notation, linear numbers and hexadecimal text.

// Wire bytes b3..b0 of 7 bits each (read as one 32-bit number) to a linear number.
function nibble(value) {
    var v = typeof value === 'string' ? parseInt(value, 16) : value;
    return ((v >>> 24) & 0x7F) * 0x200000 + ((v >>> 16) & 0x7F) * 0x4000 +
        ((v >>> 8) & 0x7F) * 0x80 + (v & 0x7F);
}

// A linear number back to 7-bit notation.
function _7bitize(linear) {
    return (((linear >>> 21) & 0x7F) * 0x1000000 + ((linear >>> 14) & 0x7F) * 0x10000 +
        ((linear >>> 7) & 0x7F) * 0x100 + (linear & 0x7F)) >>> 0;
}

// A number as upper-case hexadecimal text of the given number of digits.
function toHex(value, digits) {
    var text = (value >>> 0).toString(16).toUpperCase();
    while (text.length < digits) {
        text = '0' + text;
    }
    return text.length > digits ? text.substr(text.length - digits) : text;
}

// The two digits that make the covered bytes add up to a multiple of 128.
function checksum(hex) {
    var sum = 0;
    for (var i = 0; i + 1 < hex.length; i += 2) {
        sum += parseInt(hex.substr(i, 2), 16);
    }
    return toHex((128 - (sum % 128)) & 0x7F, 2);
}

function hexToByteArray(hex) {
    var bytes = [];
    for (var i = 0; i + 1 < hex.length; i += 2) {
        bytes.push(parseInt(hex.substr(i, 2), 16));
    }
    return bytes;
}

function byteArrayToHex(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i++) {
        text += toHex(bytes[i], 2);
    }
    return text;
}

// Text as 7-bit character codes, cut or filled with spaces to length characters.
function asciiToHex(text, length) {
    var hex = '';
    for (var i = 0; i < length; i++) {
        hex += i < text.length ? toHex(text.charCodeAt(i) & 0x7F, 2) : '20';
    }
    return hex;
}

function hexToAscii(hex) {
    var text = '';
    for (var i = 0; i + 1 < hex.length; i += 2) {
        text += String.fromCharCode(parseInt(hex.substr(i, 2), 16) & 0x7F);
    }
    return text;
}

// Text in the amplifier's character set (0x20 ... 0x7E), the one folding of every patch name
// the editor sends: accented letters become their plain forms (NFD without the marks), a few
// letters and typographic signs their usual plain spellings, anything else is dropped.
var AMPLIFIER_TEXT_FOLDS = {
    '\u00DF': 'ss', '\u00C6': 'AE', '\u00E6': 'ae', '\u0152': 'OE', '\u0153': 'oe', '\u00D8': 'O',
    '\u00F8': 'o', '\u0141': 'L', '\u0142': 'l', '\u00D0': 'D', '\u00F0': 'd', '\u00DE': 'Th',
    '\u00FE': 'th', '\u2018': '\'', '\u2019': '\'', '\u201C': '"', '\u201D': '"', '\u2013': '-',
    '\u2014': '-', '\u00A0': ' '
};
function amplifierText(text) {
    return String(text === undefined || text === null ? '' : text).normalize('NFD').replace(/[\u0300-\u036F]/g, '')
        .replace(/[^\x20-\x7E]/g, function (c) { return AMPLIFIER_TEXT_FOLDS[c] || ''; });
}

// Dotted versions compared part by part as text: negative, 0 or positive like a comparator.
function compareVersion(a, b) {
    var pa = String(a || '').split('.');
    var pb = String(b || '').split('.');
    for (var i = 0; i < Math.max(pa.length, pb.length); i++) {
        var x = pa[i] === undefined ? '' : pa[i];
        var y = pb[i] === undefined ? '' : pb[i];
        if (x !== y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = {
        nibble: nibble, _7bitize: _7bitize, toHex: toHex, checksum: checksum,
        hexToByteArray: hexToByteArray, byteArrayToHex: byteArrayToHex, asciiToHex: asciiToHex,
        hexToAscii: hexToAscii, compareVersion: compareVersion, amplifierText: amplifierText,
        AMPLIFIER_TEXT_FOLDS: AMPLIFIER_TEXT_FOLDS
    };
}
