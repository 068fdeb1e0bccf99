'use strict';
// The network modules in the real program: a page downloads a large file with progress and
// exchanges bytes with a TCP peer, both local peers on 127.0.0.1.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { TestEnvironment, waitFor } = require('./lib/program');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

test('a page downloads 50 MB with progress events and the file matches', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const source = path.join(env.home.tmp, 'served.bin');
  fs.writeFileSync(source, crypto.randomBytes(50 << 20));
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Length': String(fs.statSync(source).size) });
    fs.createReadStream(source).pipe(res);
  });
  const port = await listen(server);
  t.after(() => server.close());

  const editor = await env.launch();
  await editor.openProbe();
  const dest = path.join(env.home.tmp, 'downloaded.bin');
  const id = await editor.exec('return $$http.download(arguments[0], arguments[1])',
    `http://127.0.0.1:${port}/firmware.bin`, dest);
  assert.ok(id > 0);

  const progress = [];
  let outcome;
  await waitFor(async () => {
    for (const text of await editor.events()) {
      const fields = text.split('\f');
      if (fields[0] !== 'http')
        continue;
      if (fields[1] === 'progress')
        progress.push(fields);
      else
        outcome = fields;
    }
    return outcome;
  }, { timeout: 60000, what: 'the download to end' });

  assert.deepEqual(outcome, ['http', 'completed', String(id), dest]);
  assert.ok(progress.length >= (50 << 20) / 65536, `${progress.length} progress events`);
  let last = 0;
  for (const [, , pid, total, amount] of progress) {
    assert.equal(pid, String(id));
    assert.equal(total, String(50 << 20));
    assert.ok(Number(amount) > last);
    last = Number(amount);
  }
  assert.equal(last, 50 << 20);
  const md5 = (file) => execFileSync('md5sum', [file]).toString().split(' ')[0];
  assert.equal(md5(dest), md5(source));
});

test('a page exchanges bytes with an echo server and sees the close', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.pipe(socket);
  });
  const port = await listen(server);
  t.after(() => {
    for (const s of sockets)
      s.destroy();
    server.close();
  });

  const editor = await env.launch();
  await editor.openProbe();
  assert.equal(await editor.exec('return $$tcpip.connect("127.0.0.1", arguments[0])', port), 0);
  await editor.exec('$$tcpip.write(0, "48656C6C6F")');
  let received = '';
  await waitFor(async () => {
    for (const text of await editor.events()) {
      const [module, type, fd, hex] = text.split('\f');
      if (module === 'tcpip' && type === 'read' && fd === '0')
        received += hex;
    }
    return received.length >= 10;
  }, { what: 'the echo' });
  assert.equal(Buffer.from(received, 'hex').toString(), 'Hello');

  // The peer ends the connection: "closed" without any call from the page.
  for (const s of sockets)
    s.end();
  const [closed] = await editor.waitForEvents(1);
  assert.equal(closed, 'tcpip\fclosed\f0');
});
