// What a MIDI message says, for people: the command, and for this amplifier's system exclusive
// the address, the block and parameter names from the address map and each value in its unit.
// Pure: it reads the map, the item table and the formats, and changes nothing.
var MidiDecoder = (function () {
    var CHANNEL = { 8: 'NOTE OFF', 9: 'NOTE ON', 10: 'POLY PRESSURE', 11: 'CONTROL CHANGE', 12: 'PROGRAM CHANGE',
        13: 'CHANNEL PRESSURE', 14: 'PITCH BEND' };
    var SYSTEM = { F1: 'MTC QUARTER FRAME', F2: 'SONG POSITION', F3: 'SONG SELECT', F6: 'TUNE REQUEST',
        F8: 'CLOCK', FA: 'START', FB: 'CONTINUE', FC: 'STOP', FE: 'ACTIVE SENSING', FF: 'RESET' };
    // Bytes of an address and of a size in RQ1 and DT1.
    var ADDRESS_BYTES = 4;
    var byPid = null;

    function bytesOf(text) {
        var clean = String(text).replace(/[^0-9A-Fa-f]/g, '').toUpperCase();
        var out = [];
        for (var i = 0; i + 1 < clean.length; i += 2) {
            out.push(clean.substr(i, 2));
        }
        return out;
    }

    function spaced(bytes) {
        return bytes.join(' ');
    }

    function number7(bytes) {
        var v = 0;
        for (var i = 0; i < bytes.length; i++) {
            v = v * 128 + (parseInt(bytes[i], 16) & 0x7F);
        }
        return v;
    }

    // Roland-style checksum: address and data plus the sum are 0 modulo 128.
    function checksumOk(bytes, from, to) {
        var sum = 0;
        for (var i = from; i <= to; i++) {
            sum += parseInt(bytes[i], 16);
        }
        return sum % 128 === 0;
    }

    // The item of a temporary-patch parameter shows the same parameter of every user patch.
    function itemFor(bid, offset) {
        if (byPid === null) {
            byPid = {};
            var table = _items;
            for (var id in table) {
                if (table.hasOwnProperty(id) && table[id].pid && !byPid[table[id].pid]) {
                    byPid[table[id].pid] = table[id];
                }
            }
        }
        return byPid[bid.replace(/^PATCH\(\d+\)%/, 'PATCH%') + '%' + offset] || null;
    }

    // "PRMID_PATCH_AMP_GAIN" in "PATCH(3)%AMP" is "GAIN".
    function shortName(bid, name) {
        var parts = bid.replace(/\(\d+\)/g, '').split('%');
        var prefix = 'PRMID_' + parts.join('_') + '_';
        if (name.indexOf(prefix) === 0) {
            return name.substring(prefix.length);
        }
        return name.replace(/^PRMID_/, '');
    }

    function valueText(bid, param, bytes) {
        var value = ParameterCodec.decode(param.size, param.ofs, bytes);
        if (ParameterCodec.isText(param.size)) {
            return '"' + String(value).replace(/\s+$/, '') + '"';
        }
        var item = itemFor(bid, param.addr);
        var display = item ? item.display : undefined;
        if ((display === undefined || (Array.isArray(display) && !display.length)) && item && item.type === 'switch') {
            display = 'onOff';
        }
        if (display === undefined || (Array.isArray(display) && !display.length)) {
            return String(value);
        }
        return ItemFormat.text({ display: display, min: param.min || 0 }, value);
    }

    // The parameters a run of data bytes covers from a linear address, each with its value.
    function parameters(address, data) {
        var where = AddressMap.locate(address);
        if (where === null) {
            return { bid: null, params: [] };
        }
        var block = AddressMap.block(where.bid);
        var params = [];
        if (block) {
            var end = where.offset + data.length;
            block.entry.child.forEach(function (p) {
                if (ParameterCodec.isPadding(p.size)) {
                    return;
                }
                var n = ParameterCodec.byteCount(p.size);
                if (p.addr >= where.offset && p.addr + n <= end) {
                    var at = p.addr - where.offset;
                    params.push({ name: shortName(where.bid, p.name), value: valueText(where.bid, p, data.slice(at, at + n)) });
                }
            });
        }
        return { bid: where.bid, params: params };
    }

    // The command and status addresses (RUNNING_MODE, PATCH_SELECT, ...) lie past every block
    // of the map, where the map would answer the last block below them.
    function commandName(address) {
        for (var name in ADDRESS_CONST) {
            if (ADDRESS_CONST.hasOwnProperty(name) && nibble(ADDRESS_CONST[name]) === address) {
                return name;
            }
        }
        return null;
    }

    function blockName(address) {
        var where = AddressMap.locate(address);
        var block = where ? AddressMap.block(where.bid) : null;
        if (!block || where.offset >= block.entry.size) {
            return commandName(address);
        }
        return ReadWriteLogic.blockName(address);
    }

    function identity(bytes) {
        var sub = bytes[4];
        if (sub === '01') {
            return { kind: 'identity', command: 'IDENTITY REQUEST', detail: 'device ' + bytes[2] };
        }
        if (sub === '02') {
            var b = bytes.slice(5, bytes.length - 1);
            var maker = b[0] === '00' ? b.slice(0, 3) : b.slice(0, 1);
            var rest = b.slice(maker.length);
            return {
                kind: 'identity', command: 'IDENTITY REPLY',
                detail: 'device ' + bytes[2] + ', maker ' + spaced(maker) + ', family ' + spaced(rest.slice(0, 2)) +
                    ', model ' + spaced(rest.slice(2, 4)) + ', version ' + spaced(rest.slice(4, 8))
            };
        }
        return { kind: 'sysex', command: 'UNIVERSAL SYSEX', detail: '' };
    }

    // RQ1 and DT1 of this amplifier (any device id, also 7F to all).
    function amplifier(bytes) {
        var model = bytesOf(ProductSetting.modelId);
        var head = 3 + model.length;
        if (bytes.length < head + 1 + ADDRESS_BYTES + 2 || spaced(bytes.slice(3, head)) !== spaced(model)) {
            return null;
        }
        var command = bytes[head];
        if (command !== RQ1 && command !== DT1) {
            return null;
        }
        var first = head + 1;
        var last = bytes.length - 2;
        var addrBytes = bytes.slice(first, first + ADDRESS_BYTES);
        var address = number7(addrBytes);
        var out = {
            kind: command === DT1 ? 'dt1' : 'rq1',
            command: command === DT1 ? 'DT1' : 'RQ1',
            address: spaced(addrBytes),
            block: blockName(address),
            params: [],
            detail: ''
        };
        if (!checksumOk(bytes, first, last)) {
            out.error = 'checksum wrong';
        }
        if (command === RQ1) {
            var size = number7(bytes.slice(first + ADDRESS_BYTES, first + 2 * ADDRESS_BYTES));
            out.size = size;
            out.detail = size + (size === 1 ? ' byte' : ' bytes');
            return out;
        }
        var data = bytes.slice(first + ADDRESS_BYTES, last);
        var found = parameters(address, data);
        out.params = found.params;
        out.size = data.length;
        if (found.params.length === 1) {
            out.detail = found.params[0].name + ' = ' + found.params[0].value;
        } else if (found.params.length > 1) {
            out.detail = found.params.length + ' parameters, ' + found.params.map(function (p) {
                return p.name + ' = ' + p.value;
            }).join(', ');
        } else {
            out.detail = data.length + (data.length === 1 ? ' byte' : ' bytes');
        }
        return out;
    }

    function channel(bytes) {
        var status = parseInt(bytes[0], 16);
        var ch = (status & 0x0F) + 1;
        var d1 = parseInt(bytes[1], 16);
        var d2 = parseInt(bytes[2], 16);
        var name = CHANNEL[status >> 4];
        var detail = 'CH ' + ch;
        if (status >> 4 === 14 && bytes.length >= 3) {
            detail += ', ' + (((d2 << 7) | d1) - 8192);
        } else if (status >> 4 === 12 || status >> 4 === 13) {
            detail += ', ' + (status >> 4 === 12 ? 'program ' + (d1 + 1) : d1);
        } else if (bytes.length >= 3) {
            detail += ', ' + (status >> 4 === 11 ? 'controller ' : 'note ') + d1 + ', ' + d2;
        }
        return { kind: 'channel', command: name, detail: detail };
    }

    // The kind alone, without decoding: what the monitor filters by for every message.
    function kind(text) {
        var t = String(text).toUpperCase();
        var status = t.substr(0, 2);
        if (status === 'F0') {
            if (t.substr(t.length - 2) !== 'F7') {
                return 'sysex';
            }
            var sub = t.substr(2, 2);
            if (sub === '7E' && t.substr(6, 2) === '06') {
                var id = t.substr(8, 2);
                return id === '01' || id === '02' ? 'identity' : 'sysex';
            }
            var model = String(ProductSetting.modelId).toUpperCase();
            if (sub === MANUFACTURER_ID && t.substr(6, model.length) === model &&
                t.length >= (3 + model.length / 2 + 1 + ADDRESS_BYTES + 2) * 2) {
                var command = t.substr(6 + model.length, 2);
                return command === DT1 ? 'dt1' : command === RQ1 ? 'rq1' : 'sysex';
            }
            return 'sysex';
        }
        if (SYSTEM[status]) {
            return 'system';
        }
        var s = parseInt(status, 16);
        return s >= 0x80 && s < 0xF0 ? 'channel' : 'other';
    }

    // {kind, command, detail, address?, block?, params?, size?, error?} for a message in hex.
    function decode(text) {
        var bytes = bytesOf(text);
        if (!bytes.length) {
            return { kind: 'other', command: 'EMPTY', detail: '' };
        }
        var status = bytes[0];
        if (status === 'F0') {
            var out = null;
            if (bytes[bytes.length - 1] !== 'F7') {
                return { kind: 'sysex', command: 'SYSEX', detail: bytes.length + ' bytes', error: 'no end (F7)' };
            }
            if (bytes[1] === '7E' || bytes[1] === '7F') {
                out = bytes[1] === '7E' && bytes[3] === '06' ? identity(bytes) :
                    { kind: 'sysex', command: 'UNIVERSAL SYSEX', detail: '' };
            } else if (bytes[1] === MANUFACTURER_ID) {
                out = amplifier(bytes);
            }
            return out || { kind: 'sysex', command: 'SYSEX', detail: bytes.length + ' bytes' };
        }
        if (SYSTEM[status]) {
            return { kind: 'system', command: SYSTEM[status], detail: '' };
        }
        var s = parseInt(status, 16);
        if (s >= 0x80 && s < 0xF0) {
            return channel(bytes);
        }
        return { kind: 'other', command: 'DATA', detail: '', error: 'no status byte' };
    }

    return { decode: decode, kind: kind, bytes: bytesOf, spaced: spaced };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { MidiDecoder: MidiDecoder };
}
