// The editor's line to the amplifier: a paced send queue, RQ1/DT1 framing, the receivers of
// incoming messages and the pending requests that wait for a data set at their address.
//
// Every queued message and pending request may carry an owner (an engine's run, a connect
// session, a command): cancel(owner) takes back only what that owner queued, so one transfer's
// failure leaves the others' messages on the line.
function MIDIController() {
    this.queue = []; // {text, owner, key, notBefore, request}
    this.nextSendTime = 0;
    // {address or accepts(text), transaction, owner, text, replyBytes, least (first wait at
    // least, ms), sentAt, asked, answered}
    this.pending = [];
    this.lastChange = {}; // merge key -> when its data set last left
    this.echoes = {}; // address -> {data, left, until}: answers still to come to repeats
    this.roundTrip = 0; // smoothed time from a request leaving to its answer, in ms
    this.receivers = new ObserverList();
    this.timer = null;
    this.freeTimer = null;
    this.running = false; // start() to stop(): the clock ticks only while there is work

    // What went in and out, for the MIDI monitor; recorded from the start, drawn only when shown.
    this.log = new MidiLog();
    this.line = null; // where messages leave instead of the MIDI output (a network amplifier)
    // Changes of values that left with no answer since to show that the amplifier was there to
    // take them: merge key -> {address, data, leftAt}.
    this.unconfirmed = {};
    // While the line is away (hold() to release()): merge key -> {address, data}, oldest first.
    this.holding = null;
}

// The send timer's step.
MIDIController.TICK_MS = 10;

// A monotonic clock where there is one (the node tests run without): a step of the wall clock
// must not open the line early.
MIDIController.now = function () {
    return typeof performance !== 'undefined' && performance.now ? performance.now() : Date.now();
};

MIDIController.prototype.start = function () {
    this.running = true;
    this.wake();
};

MIDIController.prototype.stop = function () {
    this.running = false;
    this.rest();
};

// True while the clock has something to do: a message waits for the line, or a request that
// may still be asked again waits for its answer (its caller's time-out is the caller's own).
MIDIController.prototype.isBusy = function () {
    if (this.queue.length > 0) {
        return true;
    }
    for (var i = 0; i < this.pending.length; i++) {
        var r = this.pending[i];
        if (!r.answered && r.asked <= MIDIController.REPEATS) {
            return true;
        }
    }
    return false;
};

// Starts the clock when there is work; an idle editor must not wake a hundred times a second.
MIDIController.prototype.wake = function () {
    if (this.running && this.timer === null && this.isBusy()) {
        var self = this;
        this.timer = setInterval(function () { self.tick(); }, MIDIController.TICK_MS);
    }
};

MIDIController.prototype.rest = function () {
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
        }, Math.max(0, Math.ceil(delay)));
    }
};

MIDIController.prototype.tick = function () {
    var now = MIDIController.now();
    this.repeatLost(now);
    if (this.queue.length === 0) {
        if (!this.isBusy()) {
            this.rest();
        }
        return;
    }
    var head = this.queue[0];
    var ready = Math.max(this.nextSendTime, head.notBefore || 0);
    if (now < ready) {
        this.whenFree(ready - now);
        return;
    }
    this.queue.shift();
    this.nextSendTime = now + MIDIController.CLOCK_STEP_MS + MIDIController.holdTime(head.text);
    if (head.key !== undefined) {
        this.lastChange[head.key] = now;
        delete this.unconfirmed[head.key];
        this.unconfirmed[head.key] = { address: head.address, data: head.data, leftAt: now };
    }
    if (head.request) {
        if (head.request.sentAt === null) {
            head.request.firstSentAt = now;
        }
        head.request.sentAt = now;
        head.request.queued = null;
    }
    if (this.line) {
        this.line(head.text);
    } else {
        $native.midi.send(head.text);
    }
    if (this.log !== null) {
        this.log.record('out', head.text);
    }
    if (this.queue.length > 0) {
        this.whenFree(this.nextSendTime - now);
    }
};

// Requests whose reply is overdue go into the queue once more (paced like every message).
MIDIController.prototype.repeatLost = function (now) {
    for (var i = 0; i < this.pending.length; i++) {
        var r = this.pending[i];
        if (r.answered || r.queued || r.sentAt === null || r.asked > MIDIController.REPEATS) {
            continue;
        }
        // On a loaded machine answers come later for all: repeats wait for that too, so that
        // they stay for what was lost instead of tripling the traffic.
        var first = Math.max(MIDIController.answerDelay(r.text, r.replyBytes), MIDIController.REPEAT_ROUND_TRIPS * this.roundTrip,
            r.least);
        if (now - r.sentAt > MIDIController.repeatWait(first, r.asked)) {
            this.enqueue({ text: r.text, owner: r.owner, request: r });
        }
    }
};

// send(text) takes every message from now on, one MIDI message per call; null: the MIDI output.
MIDIController.prototype.setLine = function (send) {
    this.line = send || null;
};

MIDIController.prototype.enqueue = function (entry) {
    if (entry.request) {
        entry.request.queued = entry;
        entry.request.asked++;
    }
    this.queue.push(entry);
    this.wake();
};

MIDIController.prototype.header = function () {
    return STX + MANUFACTURER_ID + ProductSetting.deviceId + ProductSetting.modelId;
};

MIDIController.prototype.send = function (text, owner) {
    this.enqueue({ text: String(text).toUpperCase(), owner: owner });
};

// The data set of a linear address with its data digits; files of data sets are made of these too.
MIDIController.dt1Text = function (address, data) {
    var body = toHex(_7bitize(address), 8) + String(data).toUpperCase();
    return MIDIController.prototype.header() + DT1 + body + checksum(body) + EOX;
};

MIDIController.prototype.dt1Message = function (address, data) {
    return MIDIController.dt1Text(address, data);
};

MIDIController.prototype.rq1Message = function (address, size) {
    var body = toHex(_7bitize(address), 8) + toHex(_7bitize(size), 8);
    return this.header() + RQ1 + body + checksum(body) + EOX;
};

MIDIController.prototype.dt1 = function (address, data, owner) {
    this.send(this.dt1Message(address, data), owner);
};

// A value the user changed: a data set that replaces one of the same address and length still
// waiting in the queue, and that leaves no sooner than MERGE_GAP_MS after the last one did.
// While the line is held, the change waits for release() instead.
MIDIController.prototype.change = function (address, data) {
    var text = this.dt1Message(address, data);
    var key = address + ':' + String(data).length;
    data = String(data).toUpperCase();
    if (this.holding !== null) {
        this.holding[key] = { address: address, data: data };
        return;
    }
    for (var i = 0; i < this.queue.length; i++) {
        if (this.queue[i].key === key) {
            this.queue[i].text = text;
            this.queue[i].data = data;
            return;
        }
    }
    var last = this.lastChange[key];
    var gap = MIDIController.CLOCK_STEP_MS + MIDIController.MERGE_GAP_MS;
    this.queue.push({ text: text, key: key, address: address, data: data, notBefore: last === undefined ? 0 : last + gap });
    this.wake();
};

// The line has gone: the changes that may not have reached the amplifier (those that left
// after the last request it answered, and those still queued) and every change from now on
// wait, the latest value of each parameter, until release(). earlier: [{address, data}] older
// than all of those (a write of held changes that the loss cut short).
MIDIController.prototype.hold = function (earlier) {
    if (this.holding !== null) {
        return;
    }
    var held = {};
    (earlier || []).forEach(function (e) {
        held[e.address + ':' + e.data.length] = { address: e.address, data: e.data };
    });
    var unconfirmed = this.unconfirmed;
    Object.keys(unconfirmed).forEach(function (key) {
        delete held[key];
        held[key] = { address: unconfirmed[key].address, data: unconfirmed[key].data };
    });
    this.unconfirmed = {};
    this.queue = this.queue.filter(function (m) {
        if (m.key === undefined) {
            return true;
        }
        delete held[m.key];
        held[m.key] = { address: m.address, data: m.data };
        return false;
    });
    this.holding = held;
};

MIDIController.prototype.isHolding = function () {
    return this.holding !== null;
};

// Ends hold(); answers what waited, oldest first: [{address, data}].
MIDIController.prototype.release = function () {
    var held = this.holding || {};
    this.holding = null;
    return Object.keys(held).map(function (key) { return held[key]; });
};

// An answer to what left at `sentAt` shows that every change that left before it arrived.
MIDIController.prototype.confirm = function (sentAt) {
    var unconfirmed = this.unconfirmed;
    Object.keys(unconfirmed).forEach(function (key) {
        if (unconfirmed[key].leftAt < sentAt) {
            delete unconfirmed[key];
        }
    });
};

MIDIController.prototype.request = function (fields, text, transaction, owner) {
    var request = {
        address: null, accepts: null, transaction: transaction, owner: owner, text: text, replyBytes: 0, least: 0,
        sentAt: null, asked: 0, queued: null, answered: false
    };
    for (var k in fields) {
        request[k] = fields[k];
    }
    this.pending.push(request);
    this.enqueue({ text: text, owner: owner, request: request });
};

MIDIController.prototype.rq1 = function (address, size, transaction, owner) {
    var text = this.rq1Message(address, size);
    if (typeof transaction !== 'function') {
        this.send(text, owner);
        return;
    }
    var fields = { address: toHex(_7bitize(address), 8), replyBytes: MIDIController.DT1_OVERHEAD + size };
    this.request(fields, text, transaction, owner);
};

// A request that is not an RQ1 (the identity request): answered by the first received message
// that accepts(text) takes, asked again like an RQ1. answer: {bytes: its usual length, least:
// the shortest first wait in ms}; transaction(text) as for rq1.
MIDIController.prototype.ask = function (text, accepts, answer, transaction, owner) {
    var fields = { accepts: accepts, replyBytes: answer.bytes || 0, least: answer.least || 0 };
    this.request(fields, String(text).toUpperCase(), transaction, owner);
};

// Drops a pending request and its message when that has not left yet.
MIDIController.prototype.drop = function (request) {
    var at = this.pending.indexOf(request);
    if (at >= 0) {
        this.pending.splice(at, 1);
    }
    if (request.queued) {
        var q = this.queue.indexOf(request.queued);
        if (q >= 0) {
            this.queue.splice(q, 1);
        }
        request.queued = null;
    }
    return at >= 0;
};

MIDIController.prototype.removeTransaction = function (transaction) {
    for (var i = 0; i < this.pending.length; i++) {
        if (this.pending[i].transaction === transaction) {
            return this.drop(this.pending[i]);
        }
    }
    return false;
};

// Takes back what owner queued and the requests it waits for; others' messages stay.
MIDIController.prototype.cancel = function (owner) {
    if (owner === undefined || owner === null) {
        return;
    }
    this.queue = this.queue.filter(function (m) { return m.owner !== owner; });
    this.pending = this.pending.filter(function (r) {
        if (r.owner === owner) {
            r.queued = null;
            return false;
        }
        return true;
    });
};

// Everything, of every owner (the line is gone).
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

// The parts of a data set of this amplifier: {address: 8 digits of 7-bit notation, data: the
// digits between address and checksum, broadcast: sent to any device (7F)}, else null.
MIDIController.prototype.parseDataSet = function (text) {
    var ours = this.header();
    var any = STX + MANUFACTURER_ID + '7F' + ProductSetting.modelId;
    var broadcast = text.indexOf(ours) !== 0;
    if ((broadcast && text.indexOf(any) !== 0) || text.substr(ours.length, 2) !== DT1) {
        return null;
    }
    var start = ours.length + 2;
    if (text.length < start + 12) {
        return null;
    }
    return { address: text.substr(start, 8), data: text.substring(start + 8, text.length - 4), broadcast: broadcast };
};

// True when a request for this address has left and waits for its answer.
MIDIController.prototype.isAwaited = function (address) {
    for (var i = 0; i < this.pending.length; i++) {
        var r = this.pending[i];
        if (r.address === address && r.sentAt !== null && !r.answered) {
            return true;
        }
    }
    return false;
};

// A second answer to a request asked more than once, with the data of the first: dropped.
MIDIController.prototype.isEcho = function (set) {
    var echo = this.echoes[set.address];
    if (!echo) {
        return false;
    }
    if (echo.data !== set.data || MIDIController.now() > echo.until) {
        delete this.echoes[set.address];
        return false;
    }
    if (--echo.left === 0) {
        delete this.echoes[set.address];
    }
    return true;
};

// Handler of the "midi" "message" event; the time stamp is not used.
MIDIController.prototype.receive = function (message) {
    var text = String(message).toUpperCase();
    if (this.log !== null) {
        this.log.record('in', text);
    }
    if (text === 'F8' || text === 'FE') {
        return;
    }
    if (text.indexOf(STX) !== 0 || text.indexOf(STX + '7E') === 0) {
        this.deliver(text);
        this.answer(function (r) { return r.accepts !== null && r.accepts(text); }, text, null);
        return;
    }
    var ours = this.header();
    var any = STX + MANUFACTURER_ID + '7F' + ProductSetting.modelId;
    if (text.indexOf(ours) !== 0 && text.indexOf(any) !== 0) {
        return;
    }
    var set = this.parseDataSet(text);
    // A request of another caller that waits for the same address takes the answer: its own
    // answer may look like an echo, and dropping it would leave that caller waiting for good
    // when one of its asks is lost.
    if (set !== null && !this.isAwaited(set.address) && this.isEcho(set)) {
        return;
    }
    this.deliver(text);
    if (set === null) {
        return;
    }
    this.answer(function (r) { return r.address === set.address; }, set.data, set);
};

// The first pending request that matches(request) takes the answer; set: the data set it is,
// if one (its later echoes are then dropped).
MIDIController.prototype.answer = function (matches, data, set) {
    for (var i = 0; i < this.pending.length; i++) {
        var entry = this.pending[i];
        if (matches(entry)) {
            entry.answered = true;
            // Counted from the first ask: an answer that only a repeat brought makes it longer,
            // which errs on the side of fewer repeats.
            if (entry.sentAt !== null) {
                this.confirm(entry.sentAt);
                // One very late answer must not hold the repeats back for long: both repeats
                // still fit well inside the callers' time-out.
                var took = Math.min(MIDIController.MAX_ROUND_TRIP_MS, MIDIController.now() - entry.firstSentAt);
                this.roundTrip = this.roundTrip === 0 ? took : 0.8 * this.roundTrip + 0.2 * took;
            }
            if (set !== null && entry.asked > 1) {
                // The other asks may still be answered, late: those answers carry what this one
                // did and would put an old state into the image over a newer edit.
                this.echoes[set.address] = {
                    data: set.data, left: entry.asked - 1, until: MIDIController.now() + ProductSetting.timeout * 1000
                };
            }
            // A repeat that has not left yet is not needed any more.
            if (entry.queued) {
                var q = this.queue.indexOf(entry.queued);
                if (q >= 0) {
                    this.queue.splice(q, 1);
                }
                entry.queued = null;
            }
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
