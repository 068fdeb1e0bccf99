// Stand-in for the product settings, constants, converters and MIDIController of the start-up
// scripts, with their interface, until those scripts are part of the bundle.
var ProductSetting = { name: 'TK-30', modelId: '000000021E', deviceId: '10', interval: 20, timeout: 15,
    waitStop: 0, editor: ['TempPatch', 'System', 'PatchName'], librarian: 'UserPatch' };
var STX = 'F0', EOX = 'F7', RQ1 = '11', DT1 = '12', MANUFACTURER_ID = '7D', SYSEX_MAXLEN = 128;
function toHex(v, d) { var t = (v >>> 0).toString(16).toUpperCase(); while (t.length < d) t = '0' + t; return t; }
function _7bitize(l) { return (((l >>> 21) & 0x7F) * 0x1000000 + ((l >>> 14) & 0x7F) * 0x10000 + ((l >>> 7) & 0x7F) * 0x100 + (l & 0x7F)) >>> 0; }
function checksum(hex) { var s = 0; for (var i = 0; i < hex.length; i += 2) s += parseInt(hex.substr(i, 2), 16); return toHex((128 - (s % 128)) & 0x7F, 2); }
function MIDIController() { this.queue = []; this.pending = []; this.receivers = []; this.next = 0; }
MIDIController.prototype.header = function () { return STX + MANUFACTURER_ID + ProductSetting.deviceId + ProductSetting.modelId; };
MIDIController.prototype.send = function (t) { this.queue.push(String(t).toUpperCase()); };
MIDIController.prototype.dt1 = function (a, d) { var b = toHex(_7bitize(a), 8) + String(d).toUpperCase(); this.send(this.header() + DT1 + b + checksum(b) + EOX); };
MIDIController.prototype.rq1 = function (a, s, t) {
    if (typeof t === 'function') this.pending.push({ address: toHex(_7bitize(a), 8), transaction: t });
    var b = toHex(_7bitize(a), 8) + toHex(_7bitize(s), 8); this.send(this.header() + RQ1 + b + checksum(b) + EOX);
};
MIDIController.prototype.clear = function () { this.queue = []; this.pending = []; };
MIDIController.prototype.fifoIsEmpty = function () { return this.queue.length === 0; };
MIDIController.prototype.addReceiver = function (r) { if (this.receivers.indexOf(r) < 0) this.receivers.push(r); };
MIDIController.prototype.removeReceiver = function (r) { var i = this.receivers.indexOf(r); if (i >= 0) this.receivers.splice(i, 1); };
MIDIController.prototype.tick = function () {
    if (this.queue.length && Date.now() >= this.next) { var t = this.queue.shift(); this.next = Date.now() + t.length / 2 * 1000 / 3125 + ProductSetting.interval; $native.midi.send(t); }
};
MIDIController.prototype.receive = function (text) {
    text = String(text).toUpperCase();
    this.receivers.slice().forEach(function (r) { r.receive(text); });
    var h = this.header();
    if (text.indexOf(h) !== 0 || text.substr(h.length, 2) !== DT1) return;
    var address = text.substr(h.length + 2, 8), data = text.substring(h.length + 10, text.length - 4);
    for (var i = 0; i < this.pending.length; i++) {
        if (this.pending[i].address === address) { var e = this.pending[i]; if (e.transaction(data) !== true) this.pending.splice(this.pending.indexOf(e), 1); return; }
    }
};
var midiController = new MIDIController();
setInterval(function () { midiController.tick(); }, 10);
