// The last messages in and out, as they passed: a ring of fixed size, so recording is one store
// and the oldest message makes room. Nothing is decoded here; the monitor does that for the rows
// it draws, when it draws them.
function MidiLog(capacity) {
    this.capacity = Math.max(1, Math.floor(capacity || MidiLog.CAPACITY));
    this.ring = new Array(this.capacity);
    this.next = 0; // sequence number of the next message; the ring holds the last `capacity`
    this.first = 0; // sequence number of the oldest message held
}

MidiLog.CAPACITY = 2000;

MidiLog.prototype.record = function (dir, text) {
    this.ring[this.next % this.capacity] = { seq: this.next, time: Date.now(), dir: dir, text: text };
    this.next++;
    if (this.next - this.first > this.capacity) {
        this.first = this.next - this.capacity;
    }
};

MidiLog.prototype.size = function () {
    return this.next - this.first;
};

// Messages recorded after `seq` (all held ones for -1), oldest first.
MidiLog.prototype.since = function (seq) {
    var from = Math.max(this.first, seq + 1);
    var out = [];
    for (var s = from; s < this.next; s++) {
        out.push(this.ring[s % this.capacity]);
    }
    return out;
};

MidiLog.prototype.last = function () {
    return this.next - 1;
};

// Forgets every message held; the numbering goes on, so a reader's mark stays valid.
MidiLog.prototype.clear = function () {
    this.first = this.next;
    this.ring = new Array(this.capacity);
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { MidiLog: MidiLog };
}
