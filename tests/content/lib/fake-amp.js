// The amplifier's side for content tests: answers data requests from a byte memory and stores
// data sets, replying after a few milliseconds of the page's fake clock.
'use strict';

function linear(hex8) {
    let v = 0;
    for (let i = 0; i < 8; i += 2) {
        v = v * 128 + (parseInt(hex8.substr(i, 2), 16) & 0x7F);
    }
    return v;
}

function sevenBit(n) {
    let out = '';
    for (let shift = 21; shift >= 0; shift -= 7) {
        out += ((n >>> shift) & 0x7F).toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
}

function checksum(hex) {
    let sum = 0;
    for (let i = 0; i < hex.length; i += 2) {
        sum += parseInt(hex.substr(i, 2), 16);
    }
    return ((128 - (sum % 128)) & 0x7F).toString(16).toUpperCase().padStart(2, '0');
}

// The page's own header: manufacturer, device id and model of its product settings.
function headerOf(g) {
    return g.STX + g.MANUFACTURER_ID + g.ProductSetting.deviceId + g.ProductSetting.modelId;
}

function dataSet(g, address, bytes) {
    const body = sevenBit(address) + bytes.join('');
    return headerOf(g) + '12' + body + checksum(body) + 'F7';
}

class FakeAmp {
    // page: from createPage; options.silent drops every reply, options.delay is the reply time.
    constructor(page, options = {}) {
        this.page = page;
        this.memory = new Map();
        this.requests = [];
        this.dataSets = [];
        this.silent = !!options.silent;
        this.delay = options.delay === undefined ? 3 : options.delay;
        const send = page.g.$native.midi.send;
        page.g.$native.midi.send = (text) => {
            send(text);
            this.receive(String(text));
        };
    }
    byte(address) {
        return this.memory.has(address) ? this.memory.get(address) : '00';
    }
    receive(text) {
        const HEADER = headerOf(this.page.g);
        if (!text.startsWith(HEADER)) {
            return;
        }
        const command = text.substr(HEADER.length, 2);
        const address = linear(text.substr(HEADER.length + 2, 8));
        if (command === '11') {
            const size = linear(text.substr(HEADER.length + 10, 8));
            this.requests.push({ address, size });
            if (this.silent) {
                return;
            }
            const bytes = [];
            for (let i = 0; i < size; i++) {
                bytes.push(this.byte(address + i));
            }
            this.page.g.setTimeout(() => this.page.g.midiController.receive(dataSet(this.page.g, address, bytes)), this.delay);
        } else if (command === '12') {
            const data = text.substring(HEADER.length + 10, text.length - 4).match(/../g) || [];
            this.dataSets.push({ address, data });
            data.forEach((b, i) => this.memory.set(address + i, b));
        }
    }
}

module.exports = { FakeAmp, dataSet, headerOf, sevenBit, linear, checksum };
