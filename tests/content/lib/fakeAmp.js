// A scripted amplifier on the fake bridge, for the content's own tests (the real simulator,
// tk30-virtual-amp, answers in the end-to-end tests).
'use strict';

const MAN = '7D';
const MODEL = '000000021E';

function sum7(hex) {
    let s = 0;
    for (let i = 0; i < hex.length; i += 2) {
        s += parseInt(hex.substr(i, 2), 16);
    }
    return ((128 - (s % 128)) & 0x7f).toString(16).toUpperCase().padStart(2, '0');
}

function linear(hex8) {
    const v = parseInt(hex8, 16);
    return ((v >>> 24) & 0x7f) * 0x200000 + ((v >>> 16) & 0x7f) * 0x4000 + ((v >>> 8) & 0x7f) * 0x80 + (v & 0x7f);
}

function sevenBit(n) {
    const v = ((n >>> 21) & 0x7f) * 0x1000000 + ((n >>> 14) & 0x7f) * 0x10000 + ((n >>> 7) & 0x7f) * 0x100 + (n & 0x7f);
    return (v >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

class FakeAmp {
    constructor(page, options = {}) {
        this.page = page;
        this.deviceId = options.deviceId || '10';
        this.level = options.level || 0;
        this.held = !!options.held;
        this.identity = options.identity !== false;
        this.silent = false;
        this.drop = new Map(); // address text -> replies still to drop
        this.memory = new Map(); // linear address -> byte
        this.mode = 0;
        this.received = [];
        this.replyDelay = options.replyDelay === undefined ? 2 : options.replyDelay;
        page.bridge.onSend = (text) => this.onMessage(text);
    }

    header() {
        return 'F0' + MAN + this.deviceId + MODEL;
    }

    reply(text) {
        this.page.clock.add(() => this.page.post('midi', 'message', text, '12345'), this.replyDelay, false);
    }

    dt1(address8, data) {
        const body = address8 + data;
        return this.header() + '12' + body + sum7(body) + 'F7';
    }

    notify(address8, data) {
        this.reply(this.dt1(address8, data));
    }

    onMessage(text) {
        this.received.push(text);
        if (this.silent) {
            return;
        }
        if (text === 'F07E7F0601F7') {
            if (this.identity) {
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
            const left = this.drop.get(address) || 0;
            if (left > 0) {
                this.drop.set(address, left - 1);
                return;
            }
            let data = '';
            if (address === '7F000000') {
                data = this.level.toString(16).toUpperCase().padStart(2, '0');
            } else if (address === '7F000001') {
                data = this.held ? '01' : this.mode.toString(16).padStart(2, '0');
            } else {
                const start = linear(address);
                for (let i = 0; i < size; i++) {
                    data += (this.memory.get(start + i) || 0).toString(16).toUpperCase().padStart(2, '0');
                }
            }
            this.reply(this.dt1(address, data));
        } else if (command === '12') {
            const data = text.substring(26, text.length - 4);
            if (address === '7F000001') {
                this.mode = parseInt(data, 16);
                return;
            }
            const start = linear(address);
            for (let i = 0; i < data.length / 2; i++) {
                this.memory.set(start + i, parseInt(data.substr(i * 2, 2), 16));
            }
        }
    }
}

module.exports = { FakeAmp, sum7, linear, sevenBit, MAN, MODEL };
