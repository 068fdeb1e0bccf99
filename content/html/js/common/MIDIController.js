// The editor's line to the amplifier: a paced send queue, RQ1/DT1 framing, the receivers of
// incoming messages and the pending requests that wait for a data set at their address.
function MIDIController() {
    this.queue = [];
    this.nextSendTime = 0;
    this.pending = [];
    this.receivers = new ObserverList();
    this.timer = null;
    this.freeTimer = null;
}

// 3125 bytes per second is the speed of a MIDI cable; interval gives the amplifier some air.
MIDIController.BYTES_PER_SECOND = 3125;
MIDIController.TICK_MS = 10;

MIDIController.prototype.start = function () {
    if (this.timer === null) {
        var self = this;
        this.timer = setInterval(function () { self.tick(); }, MIDIController.TICK_MS);
    }
};

MIDIController.prototype.stop = function () {
    if (this.timer !== null) {
        clearInterval(this.timer);
        this.timer = null;
    }
    if (this.freeTimer !== null) {
        clearTimeout(this.freeTimer);
        this.freeTimer = null;
    }
};

// A message that waits for the line leaves when the line is free rather than at the next
// 10 ms tick: the ticks drift, and on a long transfer their rounding adds up to a fifth.
MIDIController.prototype.whenFree = function (delay) {
    if (this.freeTimer === null && this.timer !== null) {
        var self = this;
        this.freeTimer = setTimeout(function () {
            self.freeTimer = null;
            self.tick();
        }, Math.ceil(delay));
    }
};

// Milliseconds one message holds the line: its transmission time plus the interval.
MIDIController.holdTime = function (text) {
    return (text.length / 2) * 1000 / MIDIController.BYTES_PER_SECOND + ProductSetting.interval;
};

MIDIController.prototype.tick = function () {
    if (this.queue.length === 0) {
        return;
    }
    var now = Date.now();
    if (now < this.nextSendTime) {
        this.whenFree(this.nextSendTime - now);
        return;
    }
    var text = this.queue.shift();
    this.nextSendTime = now + MIDIController.holdTime(text);
    $native.midi.send(text);
    if (this.queue.length > 0) {
        this.whenFree(this.nextSendTime - now);
    }
};

MIDIController.prototype.header = function () {
    return STX + MANUFACTURER_ID + ProductSetting.deviceId + ProductSetting.modelId;
};

MIDIController.prototype.send = function (text) {
    this.queue.push(String(text).toUpperCase());
};

MIDIController.prototype.dt1Message = function (address, data) {
    var body = toHex(_7bitize(address), 8) + String(data).toUpperCase();
    return this.header() + DT1 + body + checksum(body) + EOX;
};

MIDIController.prototype.rq1Message = function (address, size) {
    var body = toHex(_7bitize(address), 8) + toHex(_7bitize(size), 8);
    return this.header() + RQ1 + body + checksum(body) + EOX;
};

MIDIController.prototype.dt1 = function (address, data) {
    this.send(this.dt1Message(address, data));
};

MIDIController.prototype.rq1 = function (address, size, transaction) {
    if (typeof transaction === 'function') {
        this.pending.push({ address: toHex(_7bitize(address), 8), transaction: transaction });
    }
    this.send(this.rq1Message(address, size));
};

MIDIController.prototype.removeTransaction = function (transaction) {
    for (var i = 0; i < this.pending.length; i++) {
        if (this.pending[i].transaction === transaction) {
            this.pending.splice(i, 1);
            return true;
        }
    }
    return false;
};

MIDIController.prototype.clear = function () {
    this.queue = [];
    this.pending = [];
};

MIDIController.prototype.fifoIsEmpty = function () {
    return this.queue.length === 0;
};

MIDIController.prototype.addReceiver = function (receiver) {
    this.receivers.add(receiver);
};

MIDIController.prototype.removeReceiver = function (receiver) {
    this.receivers.remove(receiver);
};

MIDIController.prototype.deliver = function (text) {
    this.receivers.each(function (r) { r.receive(text); });
};

// Handler of the "midi" "message" event; the time stamp is not used.
MIDIController.prototype.receive = function (message) {
    var text = String(message).toUpperCase();
    if (text === 'F8' || text === 'FE') {
        return;
    }
    if (text.indexOf(STX) !== 0 || text.indexOf(STX + '7E') === 0) {
        this.deliver(text);
        return;
    }
    var ours = this.header();
    var any = STX + MANUFACTURER_ID + '7F' + ProductSetting.modelId;
    if (text.indexOf(ours) !== 0 && text.indexOf(any) !== 0) {
        return;
    }
    this.deliver(text);
    if (text.substr(ours.length, 2) !== DT1) {
        return;
    }
    var address = text.substr(ours.length + 2, 8);
    var data = text.substring(ours.length + 10, text.length - 4);
    for (var i = 0; i < this.pending.length; i++) {
        if (this.pending[i].address === address) {
            var entry = this.pending[i];
            if (entry.transaction(data) !== true) {
                var at = this.pending.indexOf(entry);
                if (at >= 0) {
                    this.pending.splice(at, 1);
                }
            }
            return;
        }
    }
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { MIDIController: MIDIController };
}

// One controller per page, sending from the moment the script is loaded.
var midiController = new MIDIController();
midiController.start();
