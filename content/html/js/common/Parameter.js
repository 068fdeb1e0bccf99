// The parameter image: one array of two-digit hexadecimal texts per block, laid out like the
// amplifier's memory. Controls read and change values through it; changes go to the amplifier
// at once, and data sets from the amplifier are routed back into it by address.
function ParameterStore(tree) {
    this.map = tree;
    this.paramSet = {};
    this.initial = {};
    this.sizes = {};
    this.observers = new ObserverList();
    for (var i = 0; i < tree.bids.length; i++) {
        var bid = tree.bids[i];
        this.initial[bid] = ParameterStore.initialImage(tree.blocks[bid].entry);
        this.paramSet[bid] = this.initial[bid].slice();
        this.sizes[bid] = tree.transferSizes(bid);
    }
}

// All "00", then every parameter whose initial value or offset is not zero.
ParameterStore.initialImage = function (entry) {
    var image = [];
    for (var i = 0; i < entry.size; i++) {
        image.push('00');
    }
    entry.child.forEach(function (p) {
        var offset = ParameterCodec.offsetOf(p.ofs).offset;
        if (ParameterCodec.isText(p.size) || p.init !== 0 || offset !== 0) {
            var bytes = ParameterCodec.encode(p.size, p.ofs, p.init);
            for (var k = 0; k < bytes.length; k++) {
                image[p.addr + k] = bytes[k];
            }
        }
    });
    return image;
};

// "PATCH%AMP%2" -> {bid: "PATCH%AMP", offset: 2}
ParameterStore.splitPid = function (pid) {
    var text = String(pid);
    var at = text.lastIndexOf('%');
    return { bid: text.substring(0, at), offset: parseInt(text.substring(at + 1), 10) || 0 };
};

ParameterStore.prototype.getblock = function (bid) {
    var block = this.map.block(bid);
    if (block === null) {
        if (typeof alert === 'function') {
            alert('block not found : ' + bid);
        }
        throw new Error('block not found : ' + bid);
    }
    return { address: block.address, size: block.entry.size, data: this.paramSet[bid], sizes: this.sizes[bid] };
};

ParameterStore.prototype.value = function (pid, size, ofs) {
    var where = ParameterStore.splitPid(pid);
    var image = this.paramSet[where.bid];
    if (!image) {
        return 0;
    }
    var n = ParameterCodec.byteCount(size);
    return ParameterCodec.decode(size, ofs, image.slice(where.offset, where.offset + n));
};

// The one path of a change: encode, store, tell the observers (the other controls showing the
// same bytes), and unless dt1 is false queue the data set, merged with one of the same
// parameter still waiting (MIDIController.change).
ParameterStore.prototype.setValue = function (pid, size, ofs, value, dt1) {
    var where = ParameterStore.splitPid(pid);
    var block = this.getblock(where.bid);
    var bytes = ParameterCodec.encode(size, ofs, value);
    if (where.offset + bytes.length > block.size) {
        throw new Error('parameter beyond its block : ' + pid);
    }
    for (var i = 0; i < bytes.length; i++) {
        block.data[where.offset + i] = bytes[i];
    }
    this.notify(where.bid, where.offset, where.offset + bytes.length);
    if (dt1 !== false) {
        midiController.change(block.address + where.offset, bytes.join(''));
    }
    return bytes;
};

// Replaces the block's bytes; a shorter array leaves the rest as it was.
ParameterStore.prototype.setdata = function (bid, data) {
    var block = this.getblock(bid);
    var bytes = typeof data === 'string' ? data.match(/../g) || [] : data;
    for (var i = 0; i < block.size && i < bytes.length; i++) {
        block.data[i] = String(bytes[i]).toUpperCase();
    }
    this.notify(bid, 0, block.size);
};

ParameterStore.prototype.initialize = function (bid) {
    this.getblock(bid);
    this.setdata(bid, this.initial[bid].slice());
};

ParameterStore.prototype.initblock = function (bid, offset, size, notify) {
    var block = this.getblock(bid);
    var start = offset === undefined ? 0 : offset;
    var end = size === undefined ? block.size : Math.min(block.size, start + size);
    for (var i = start; i < end; i++) {
        block.data[i] = this.initial[bid][i];
    }
    if (notify) {
        this.notify(bid, start, end);
    }
};

ParameterStore.prototype.initialImage = function (bid) {
    this.getblock(bid);
    return this.initial[bid].slice();
};

// Bytes for a block: cut at its end, completed from its initial image.
ParameterStore.prototype.fit = function (bid, bytes) {
    var image = this.initialImage(bid);
    for (var i = 0; i < image.length && i < bytes.length; i++) {
        image[i] = String(bytes[i]).toUpperCase();
    }
    return image;
};

ParameterStore.prototype.addObserver = function (observer) {
    this.observers.add(observer);
};

ParameterStore.prototype.removeObserver = function (observer) {
    this.observers.remove(observer);
};

// `source` is 'device' for bytes the amplifier sent; observers may tell them from the user's.
ParameterStore.prototype.notify = function (bid, start, end, source) {
    this.observers.each(function (o) { o.notify(bid, start, end, source); });
};

// Receiver of MIDIController: data sets addressed to this device land in the image.
ParameterStore.prototype.receive = function (text) {
    var set = midiController.parseDataSet(String(text).toUpperCase());
    if (set === null || set.broadcast) {
        return;
    }
    this.store(AddressTree.linear(set.address), set.data.match(/../g) || [], 'device');
};

// Writes bytes at a linear address; the part beyond the block's end is cut off.
ParameterStore.prototype.store = function (address, data, source) {
    var where = this.map.locate(address);
    if (where === null || !this.paramSet[where.bid]) {
        return false;
    }
    var image = this.paramSet[where.bid];
    var written = 0;
    for (var i = 0; i < data.length && where.offset + i < image.length; i++) {
        image[where.offset + i] = data[i];
        written++;
    }
    if (written === 0) {
        return false;
    }
    this.notify(where.bid, where.offset, where.offset + written, source);
    return true;
};

// The user patch form of a bid: _bid("PATCH%AMP", 2) is "PATCH(3)%AMP"; without a row the
// suffix is taken off again.
function _bid(bid, i) {
    var parts = String(bid).split('%');
    var first = parts[0].replace(/\(\d+\)$/, '');
    parts[0] = i === undefined || i === null ? first : first + '(' + (i + 1) + ')';
    return parts.join('%');
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ParameterStore: ParameterStore, _bid: _bid };
}

// Built once when the page loads; lives as long as the page.
var AddressMap = new AddressTree(AddressMapSource);
var Parameter = new ParameterStore(AddressMap);
midiController.addReceiver(Parameter);
