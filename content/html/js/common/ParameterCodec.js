// Byte encodings of parameter values. A value travels as an array of two-digit hexadecimal
// texts, one per byte of the amplifier's memory; the size code says how a number is spread
// over the bytes (or that the parameter is a text).
var ParameterCodec = (function () {
    var CODES = {
        INTEGER1x1: 0x10000,
        INTEGER1x2: 0x10001,
        INTEGER1x3: 0x10002,
        INTEGER1x4: 0x10003,
        INTEGER1x5: 0x10004,
        INTEGER1x6: 0x10005,
        INTEGER1x7: 0x10006,
        INTEGER2x4: 0x10007,
        INTEGER4x4: 0x10008,
        INTEGER2x7: 0x1000B
    };
    var PADDING_CODE = 0x20000;

    function hex2(n) {
        return (n < 16 ? '0' : '') + n.toString(16).toUpperCase();
    }

    // A size code from its constant name ("INTEGER2x4", "PADDING|3"), its value, or a text length.
    function code(size) {
        if (typeof size === 'number') {
            return size;
        }
        var text = String(size);
        if (CODES.hasOwnProperty(text)) {
            return CODES[text];
        }
        var padding = /^PADDING\|(\d+)$/.exec(text);
        if (padding) {
            return PADDING_CODE + parseInt(padding[1], 10);
        }
        if (/^\d+$/.test(text)) {
            return parseInt(text, 10);
        }
        throw new Error('unknown size code ' + text);
    }

    function isText(size) {
        var c = code(size);
        return c >= 1 && c <= 0xFFFF;
    }

    function isPadding(size) {
        var c = code(size);
        return c > PADDING_CODE && c <= PADDING_CODE + 0xFFFF;
    }

    function byteCount(size) {
        var c = code(size);
        if (c >= CODES.INTEGER1x1 && c <= CODES.INTEGER1x7) {
            return 1;
        }
        if (c === CODES.INTEGER2x4 || c === CODES.INTEGER2x7) {
            return 2;
        }
        if (c === CODES.INTEGER4x4) {
            return 4;
        }
        if (isPadding(c)) {
            return c - PADDING_CODE;
        }
        if (isText(c)) {
            return c;
        }
        throw new Error('unknown size code ' + c);
    }

    // Largest number the bytes of an integer code can hold; bigger or negative numbers would
    // wrap into a different value, so they are held at the edge instead.
    function capacity(c) {
        if (c === CODES.INTEGER2x4) {
            return 0xFF;
        }
        if (c === CODES.INTEGER2x7) {
            return 0x3FFF;
        }
        if (c === CODES.INTEGER4x4) {
            return 0xFFFF;
        }
        return 0x7F;
    }

    // The value offset is a number, or a pair [offset, factor].
    function offsetOf(ofs) {
        if (Array.isArray(ofs)) {
            return { offset: Number(ofs[0]) || 0, factor: ofs.length > 1 ? Number(ofs[1]) : 1, scaled: true };
        }
        return { offset: Number(ofs) || 0, factor: 1, scaled: false };
    }

    function storedNumber(value, ofs) {
        var o = offsetOf(ofs);
        return Math.trunc(Number(value) * o.factor) + o.offset;
    }

    function encode(size, ofs, value) {
        var c = code(size);
        var n = byteCount(c);
        var bytes = [];
        var i;
        if (isText(c)) {
            var text = value === undefined || value === null ? '' : String(value);
            for (i = 0; i < n; i++) {
                bytes.push(hex2(i < text.length ? text.charCodeAt(i) & 0x7F : 0x20));
            }
            return bytes;
        }
        if (isPadding(c)) {
            var fill = hex2(Math.trunc(Number(value) || 0) & 0x7F);
            for (i = 0; i < n; i++) {
                bytes.push(fill);
            }
            return bytes;
        }
        var v = storedNumber(value, ofs);
        v = Math.max(0, Math.min(capacity(c), isFinite(v) ? v : 0));
        if (c === CODES.INTEGER2x4) {
            return [hex2((v >> 4) & 0x0F), hex2(v & 0x0F)];
        }
        if (c === CODES.INTEGER2x7) {
            return [hex2((v >> 7) & 0x7F), hex2(v & 0x7F)];
        }
        if (c === CODES.INTEGER4x4) {
            return [hex2((v >> 12) & 0x0F), hex2((v >> 8) & 0x0F), hex2((v >> 4) & 0x0F), hex2(v & 0x0F)];
        }
        return [hex2(v & 0x7F)];
    }

    function decode(size, ofs, bytes) {
        var c = code(size);
        var b = [];
        for (var i = 0; i < bytes.length; i++) {
            b.push(parseInt(bytes[i], 16) || 0);
        }
        if (isText(c)) {
            var text = '';
            for (var k = 0; k < b.length; k++) {
                text += String.fromCharCode(b[k] & 0x7F);
            }
            return text;
        }
        if (isPadding(c)) {
            return 0;
        }
        var v;
        if (c === CODES.INTEGER2x4) {
            v = ((b[0] & 0x0F) << 4) | (b[1] & 0x0F);
        } else if (c === CODES.INTEGER2x7) {
            v = ((b[0] & 0x7F) << 7) | (b[1] & 0x7F);
        } else if (c === CODES.INTEGER4x4) {
            v = ((b[0] & 0x0F) << 12) | ((b[1] & 0x0F) << 8) | ((b[2] & 0x0F) << 4) | (b[3] & 0x0F);
        } else {
            v = b[0] & 0x7F;
        }
        var o = offsetOf(ofs);
        v -= o.offset;
        return o.scaled ? Math.trunc(v / o.factor) : v;
    }

    return {
        CODES: CODES,
        PADDING: PADDING_CODE,
        code: code,
        isText: isText,
        isPadding: isPadding,
        byteCount: byteCount,
        offsetOf: offsetOf,
        encode: encode,
        decode: decode
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ParameterCodec: ParameterCodec };
}
