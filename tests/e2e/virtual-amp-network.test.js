'use strict';
// The simulator's network side as a host meets it: discovery, then the control link with the
// same device logic as its MIDI ports, and the fault switches of its command input. Node is the
// host here, on 127.0.0.1 only.
const test = require('node:test');
const assert = require('node:assert/strict');
const dgram = require('node:dgram');
const net = require('node:net');
const { VirtualAmp } = require('./lib/virtualAmp');
const { waitFor, scaled } = require('./lib/program');

const TEMP_AMP = 0x30003000;

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Frames of the control link as they arrive on one socket.
class Link {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.frames = [];
    this.closed = false;
    this.waiters = [];
    socket.on('data', (d) => {
      this.buffer = Buffer.concat([this.buffer, d]);
      while (this.buffer.length >= 4 && this.buffer.length >= 4 + this.buffer.readUInt16BE(2)) {
        const n = this.buffer.readUInt16BE(2);
        this.frames.push({ type: this.buffer[0], index: this.buffer[1], payload: this.buffer.subarray(4, 4 + n) });
        this.buffer = this.buffer.subarray(4 + n);
      }
      this.wake();
    });
    socket.on('close', () => { this.closed = true; this.wake(); });
    socket.on('error', () => {});
  }

  wake() {
    this.waiters.splice(0).forEach((w) => w());
  }

  static connect(port) {
    return new Promise((resolve, reject) => {
      const s = net.connect(port, '127.0.0.1', () => resolve(new Link(s)));
      s.once('error', reject);
    });
  }

  send(type, index, payload = Buffer.alloc(0)) {
    const header = Buffer.from([type, index, payload.length >> 8, payload.length & 0xFF]);
    this.socket.write(Buffer.concat([header, payload]));
  }

  // One MIDI message as packets (sysex in groups of three).
  sendMidi(bytes) {
    const packets = [];
    let at = 0;
    while (bytes.length - at > 3) {
      packets.push(0x04, ...bytes.slice(at, at + 3));
      at += 3;
    }
    const last = bytes.slice(at);
    packets.push(0x04 + last.length, ...last, ...Array(3 - last.length).fill(0));
    this.send(2, 0, Buffer.from([0, 0, 0, 0, ...packets]));
  }

  async until(what, predicate, timeout = 5000) {
    const end = Date.now() + scaled(timeout);
    for (;;) {
      const i = this.frames.findIndex(predicate);
      if (i >= 0) {
        return this.frames.splice(i, 1)[0];
      }
      if (this.closed || Date.now() > end) {
        throw new Error(`no ${what}${this.closed ? ' (link closed)' : ''}`);
      }
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, 100);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
  }

  // The MIDI bytes of a type-2 payload (code index 4 to 7 and short ones alike).
  static midiOf(payload) {
    const sizes = { 2: 2, 3: 3, 4: 3, 5: 1, 6: 2, 7: 3, 0xC: 2, 0xD: 2, 0xF: 1 };
    const out = [];
    for (let at = 4; at + 4 <= payload.length; at += 4) {
      const n = sizes[payload[at] & 0x0F] || 3;
      out.push(...payload.subarray(at + 1, at + 1 + n));
    }
    return Buffer.from(out).toString('hex').toUpperCase();
  }
}

function dataSet(address, data) {
  const body = [(address >> 24) & 0x7F, (address >> 16) & 0x7F, (address >> 8) & 0x7F, address & 0x7F, ...data];
  const sum = body.reduce((a, b) => a + b, 0);
  return [0xF0, 0x7D, 0x10, 0x00, 0x00, 0x00, 0x02, 0x1E, 0x12, ...body, (128 - (sum % 128)) % 128, 0xF7];
}

test('discovery, identity and an edit over the network, then a close mid-message', async (t) => {
  const amp = await VirtualAmp.start({ network: true, midi: false, args: ['--serial', 'ABCDEF01'] });
  t.after(() => amp.stop());
  assert.ok(amp.discoveryPort > 0 && amp.controlPort > 0);

  const replies = [];
  const listener = net.createServer((s) => {
    const chunks = [];
    s.on('data', (d) => chunks.push(d));
    s.on('end', () => replies.push(Buffer.concat(chunks)));
  });
  const hostPort = await listen(listener);
  t.after(() => listener.close());
  const udp = dgram.createSocket('udp4');
  t.after(() => udp.close());
  const datagram = Buffer.from([...Buffer.from('VLDPv1'), hostPort >> 8, hostPort & 0xFF]);
  await new Promise((resolve) => udp.send(datagram, amp.discoveryPort, '127.0.0.1', resolve));
  await waitFor(() => replies.length > 0, { timeout: 5000, interval: 20, what: 'the discovery reply' });
  assert.equal(replies.length, 1);
  const reply = replies[0];
  assert.equal(reply.length, 84);
  assert.equal(reply.readUInt16BE(6), amp.controlPort);
  assert.equal(reply.readUInt32BE(8), 0xABCDEF01);
  assert.equal(reply.subarray(52, 57).toString(), 'TK-30');

  const link = await Link.connect(reply.readUInt16BE(6));
  t.after(() => link.socket.destroy());
  link.sendMidi([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7]);
  const identity = await link.until('identity reply', (f) => f.type === 2);
  assert.match(Link.midiOf(identity.payload), /^F07E1006027D.*F7$/);

  link.sendMidi(dataSet(TEMP_AMP, [0x2A]));
  await waitFor(async () => (await amp.read(TEMP_AMP, 1)) === '2A', { timeout: 5000, interval: 20, what: 'the edit in the memory' });
  // A change made on the amplifier reaches the host as a notification on the link.
  await amp.command(`set ${TEMP_AMP.toString(16).toUpperCase().padStart(8, '0')} 15`);
  const notice = await link.until('notification', (f) => f.type === 2);
  assert.match(Link.midiOf(notice.payload), /^F07D10000000021E123000300015[0-9A-F]{2}F7$/);

  assert.equal((await amp.state()).link, 1);
  await amp.command('fault close-mid-message 1');
  await waitFor(() => link.closed, { timeout: 5000, interval: 20, what: 'the simulator to close the link' });
  assert.ok(link.buffer.length > 0, 'with a message begun and not finished');
  assert.equal((await amp.state()).link, 0);
});
