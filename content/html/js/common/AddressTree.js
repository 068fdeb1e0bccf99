// The amplifier's address map as a tree: groups (size 0) hold blocks, blocks (size > 0) hold
// parameters. Built once from the map source (js/config/AddressMap.json); every address and
// size inside is linear.
function AddressTree(source) {
    if (!source || !Array.isArray(source.root) || !source.groups) {
        throw new Error('address map: no root or groups');
    }
    var shared = {};
    var self = this;
    this.root = source.root.map(function (group) {
        var listName = group.child;
        if (!shared.hasOwnProperty(listName)) {
            if (!Array.isArray(source.groups[listName])) {
                throw new Error('address map: no group list ' + listName);
            }
            // One list for every group that names it: PATCH and PATCH(1..28) share their blocks.
            shared[listName] = source.groups[listName].map(function (block) {
                return self.buildBlock(listName, block);
            });
        }
        return { name: group.name, addr: AddressTree.linear(group.addr), size: 0, child: shared[listName] };
    });
    this.blocks = {};
    this.bids = [];
    this.collect(this.root, '', 0);
}

// 7-bit notation ("0x7F000001": wire bytes of 7 bits, most significant first) to linear.
AddressTree.linear = function (text) {
    var digits = String(text).replace(/^0x/i, '');
    if (!/^[0-9A-Fa-f]+$/.test(digits)) {
        throw new Error('address map: bad address ' + text);
    }
    if (digits.length % 2) {
        digits = '0' + digits;
    }
    var value = 0;
    for (var i = 0; i < digits.length; i += 2) {
        var b = parseInt(digits.substr(i, 2), 16);
        if (b > 0x7F) {
            throw new Error('address map: not 7-bit notation ' + text);
        }
        value = value * 128 + b;
    }
    return value;
};

AddressTree.prototype.buildBlock = function (listName, block) {
    var child = (block.child || []).map(function (p) {
        if (typeof p.name !== 'string' || p.addr === undefined || p.size === undefined) {
            throw new Error('address map: incomplete parameter in ' + listName + ' ' + block.name);
        }
        return {
            addr: AddressTree.linear(p.addr),
            size: ParameterCodec.code(p.size),
            ofs: p.ofs === undefined ? 0 : p.ofs,
            init: p.init === undefined ? 0 : p.init,
            min: p.min,
            max: p.max,
            name: p.name
        };
    });
    var end = 0;
    for (var i = 0; i < child.length; i++) {
        if (child[i].addr < end) {
            throw new Error('address map: ' + child[i].name + ' overlaps the parameter before it');
        }
        end = child[i].addr + ParameterCodec.byteCount(child[i].size);
    }
    if (block.size !== undefined && block.size !== 0 && block.size !== end) {
        throw new Error('address map: ' + listName + ' ' + block.name + ' ends at ' + end +
            ', not at its size ' + block.size);
    }
    return { name: block.name, addr: AddressTree.linear(block.addr), size: end, child: child };
};

AddressTree.prototype.collect = function (list, prefix, base) {
    for (var i = 0; i < list.length; i++) {
        var entry = list[i];
        var bid = prefix + entry.name;
        if (entry.size > 0) {
            this.blocks[bid] = { bid: bid, address: base + entry.addr, entry: entry };
            this.bids.push(bid);
        } else {
            this.collect(entry.child, bid + '%', base + entry.addr);
        }
    }
};

// The block a bid names, or null.
AddressTree.prototype.block = function (bid) {
    return this.blocks.hasOwnProperty(bid) ? this.blocks[bid] : null;
};

// Where a linear address falls: in each list the last entry not above the address, down to a
// block. Answers {bid, offset} or null when no entry qualifies.
AddressTree.prototype.locate = function (address) {
    var list = this.root;
    var bid = '';
    var rest = address;
    for (;;) {
        var found = null;
        for (var i = 0; i < list.length; i++) {
            if (list[i].addr <= rest) {
                found = list[i];
            }
        }
        if (found === null) {
            return null;
        }
        bid += found.name;
        rest -= found.addr;
        if (found.size > 0) {
            return { bid: bid, offset: rest };
        }
        bid += '%';
        list = found.child;
    }
};

// Pieces a block is moved in: whole when it fits one message, else cut at parameter ends.
AddressTree.prototype.transferSizes = function (bid) {
    var entry = this.blocks[bid].entry;
    var limit = SYSEX_MAXLEN;
    if (entry.size <= limit) {
        return [entry.size];
    }
    var pieces = [];
    var start = 0;
    var justClosed = false;
    for (var i = 0; i < entry.child.length; i++) {
        var p = entry.child[i];
        var end = p.addr + ParameterCodec.byteCount(p.size);
        // A text or padding right after a cut rides with the piece before it.
        if (justClosed && p.addr === start && (ParameterCodec.isText(p.size) || ParameterCodec.isPadding(p.size))) {
            pieces[pieces.length - 1] += end - start;
            start = end;
            continue;
        }
        justClosed = false;
        if (end - start >= limit) {
            pieces.push(end - start);
            start = end;
            justClosed = true;
        }
    }
    if (entry.size > start) {
        pieces.push(entry.size - start);
    }
    return pieces;
};

AddressTree.prototype.parameterCount = function () {
    var seen = [];
    var count = 0;
    var self = this;
    this.bids.forEach(function (bid) {
        var entry = self.blocks[bid].entry;
        if (seen.indexOf(entry) < 0) {
            seen.push(entry);
            count += entry.child.length;
        }
    });
    return count;
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { AddressTree: AddressTree };
}
