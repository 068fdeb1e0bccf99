// The amplifier for the content's own tests, on the fake bridge of harness.js: it answers the
// identity request, data requests from a byte memory and the editor's claim, stores data sets,
// and replies a few milliseconds of the page's fake clock later through the host's event path.
// (The real simulator, tk30-virtual-amp, answers in the end-to-end tests.)
'use strict';

const MAN = '7D';
const MODEL = '000000021E';
const IDENTITY_REQUEST = 'F07E7F0601F7';

function hex2(n) {
    return (n & 0xff).toString(16).toUpperCase().padStart(2, '0');
}

function sum7(hex) {
    let s = 0;
    for (let i = 0; i < hex.length; i += 2) {
        s += parseInt(hex.substr(i, 2), 16);
    }
    return hex2((128 - (s % 128)) & 0x7f);
}

// 7-bit notation (8 hexadecimal digits) to a linear number and back.
function linear(hex8) {
    const v = parseInt(hex8, 16);
    return ((v >>> 24) & 0x7f) * 0x200000 + ((v >>> 16) & 0x7f) * 0x4000 + ((v >>> 8) & 0x7f) * 0x80 + (v & 0x7f);
}

function sevenBit(n) {
    const v = ((n >>> 21) & 0x7f) * 0x1000000 + ((n >>> 14) & 0x7f) * 0x10000 + ((n >>> 7) & 0x7f) * 0x100 + (n & 0x7f);
    return (v >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

function dt1Frame(deviceId, address8, data) {
    const body = address8 + data;
    return 'F0' + MAN + deviceId + MODEL + '12' + body + sum7(body) + 'F7';
}

// A data set as the page's current device would send it: linear address, byte texts.
function dataSet(page, address, bytes) {
    return dt1Frame(page.window.ProductSetting.deviceId, sevenBit(address), bytes.join(''));
}

class FakeAmp {
    // options: deviceId, level (protocol level), held (by another editor), identity (answers
    // the identity request), silent (answers nothing), replyDelay (ms). Set deaf to take in
    // nothing at all from then on, as when the cable is pulled (the simulator's "silent 0").
    constructor(page, options = {}) {
        this.page = page;
        this.deviceId = options.deviceId || '10';
        this.level = options.level || 0;
        this.held = !!options.held;
        this.identity = options.identity !== false;
        this.silent = !!options.silent;
        this.replyDelay = options.replyDelay === undefined ? 2 : options.replyDelay;
        this.drop = new Map(); // address text (or 'identity') -> replies still to drop
        // [from, to) in the page's clock: answers arriving then never reach the page, as when a
        // busy machine's MIDI input misses its cycles for a while.
        this.outages = [];
        this.missed = []; // {text, time} of the answers an outage took
        this.lose = new Map(); // address text -> data sets still to lose (as a full input buffer would)
        this.memory = new Map(); // linear address -> byte value
        this.mode = 0;
        this.received = []; // every text the page sent
        this.requests = []; // {address, size} of each data request, linear
        this.dataSets = []; // {address, data: [byte texts]} of each data set, linear
        // The module whose "message" events carry its answers: the MIDI ports, or the network link.
        this.module = options.module || 'midi';
        page.bridge.onSend = (text) => this.onMessage(text);
    }

    header() {
        return 'F0' + MAN + this.deviceId + MODEL;
    }

    byte(address) {
        return hex2(this.memory.get(address) || 0);
    }

    reply(text) {
        this.page.clock.add(() => {
            const now = this.page.clock.now;
            if (this.outages.some(([from, to]) => now >= from && now < to)) {
                this.missed.push({ text, time: now });
                return;
            }
            this.page.post(this.module, 'message', text, '12345');
        }, this.replyDelay, false);
    }

    // A data set of the amplifier's own, as when a knob is turned on its panel.
    notify(address8, data) {
        this.reply(dt1Frame(this.deviceId, address8, data));
    }

    onMessage(text) {
        this.received.push(text);
        if (this.deaf) {
            return;
        }
        if (text === IDENTITY_REQUEST) {
            const left = this.drop.get('identity') || 0;
            if (left > 0) {
                this.drop.set('identity', left - 1);
                return;
            }
            if (this.identity && !this.silent) {
                this.reply('F07E' + this.deviceId + '0602' + MAN + MODEL.substr(8) + '04' + '000100000000F7');
            }
            return;
        }
        const ours = text.startsWith(this.header()) || text.startsWith('F0' + MAN + '7F' + MODEL);
        if (!ours) {
            return;
        }
        const command = text.substr(16, 2);
        const address = text.substr(18, 8);
        if (command === '11') {
            const size = linear(text.substr(26, 8));
            this.requests.push({ address: linear(address), size });
            const left = this.drop.get(address) || 0;
            if (left > 0) {
                this.drop.set(address, left - 1);
                return;
            }
            if (this.silent) {
                return;
            }
            let data = '';
            if (address === '7F000000') {
                data = hex2(this.level);
            } else if (address === '7F000001') {
                data = this.held ? '01' : hex2(this.mode);
            } else {
                const start = linear(address);
                for (let i = 0; i < size; i++) {
                    data += this.byte(start + i);
                }
            }
            this.reply(dt1Frame(this.deviceId, address, data));
        } else if (command === '12') {
            const data = text.substring(26, text.length - 4);
            const bytes = data.match(/../g) || [];
            this.dataSets.push({ address: linear(address), data: bytes });
            const lost = this.lose.get(address) || 0;
            if (lost > 0) {
                this.lose.set(address, lost - 1);
                return;
            }
            if (address === '7F000001') {
                this.mode = parseInt(data, 16);
                return;
            }
            const start = linear(address);
            bytes.forEach((b, i) => this.memory.set(start + i, parseInt(b, 16)));
        }
    }
}

module.exports = { FakeAmp, dataSet, dt1Frame, sum7, linear, sevenBit, MAN, MODEL };
