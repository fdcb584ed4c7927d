// Times a page load in headless Chromium, from navigation to the menu shown, against the
// running application and against a plain static file server that serves the same built
// files from disk on this machine. The static server answers the page's channel with the
// application's own answers (captured once over /invoke), so both loads do the same work and
// differ only in how they are served. Every load uses a fresh browser context (cold cache).
//   node navigation.mjs <application address> <ui/dist folder> [runs]
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(pathToFileURL(resolve(here, '../../ui/node_modules/playwright-core/index.mjs')).href);

const [address, dist, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 15);
const appOrigin = new URL(address).origin;
const token = /#token=([0-9a-f]+)/.exec(address)[1];

async function invoke(cmd, args) {
  const r = await fetch(`${appOrigin}/invoke`, { method: 'POST', headers: { 'X-Harborkit-Token': token }, body: JSON.stringify({ cmd, args: args ?? {}, window: 'popover' }) });
  return (await r.json()).value ?? null;
}
// The static side answers each call with the application's own answer, asked once during the
// warm-up loads and kept, so the timed loads of both sides show the same page.
const answers = {};

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png', '.webp': 'image/webp', '.woff2': 'font/woff2', '.woff': 'font/woff' };

// A static server: each request reads its file from disk, nothing cached, nothing compressed.
const server = createServer(async (req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = normalize(join(dist, path === '/' ? 'index.html' : path));
  if (!file.startsWith(resolve(dist))) return res.writeHead(404).end();
  try {
    const body = await readFile(file);
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});

// The page's channel, as little of WebSocket as the page needs: text frames both ways.
function frame(text) {
  const data = Buffer.from(text);
  const head = data.length < 126 ? Buffer.from([0x81, data.length]) : data.length < 65536 ? Buffer.from([0x81, 126, data.length >> 8, data.length & 255]) : null;
  if (head) return Buffer.concat([head, data]);
  const big = Buffer.alloc(10);
  big[0] = 0x81;
  big[1] = 127;
  big.writeBigUInt64BE(BigInt(data.length), 2);
  return Buffer.concat([big, data]);
}
server.on('upgrade', (req, socket) => {
  const accept = createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  socket.setNoDelay(true);
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\nSec-WebSocket-Protocol: harborkit\r\n\r\n`);
  let pending = Buffer.alloc(0);
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (pending.length < 2) return;
      let length = pending[1] & 127;
      let at = 2;
      if (length === 126) { length = pending.readUInt16BE(2); at = 4; } else if (length === 127) { length = Number(pending.readBigUInt64BE(2)); at = 10; }
      if (pending.length < at + 4 + length) return;
      const mask = pending.subarray(at, at + 4);
      const data = Buffer.from(pending.subarray(at + 4, at + 4 + length));
      for (let i = 0; i < data.length; i++) data[i] ^= mask[i % 4];
      const opcode = pending[0] & 15;
      pending = pending.subarray(at + 4 + length);
      if (opcode === 8) return socket.end();
      if (opcode !== 1) continue;
      const message = JSON.parse(data.toString());
      if (typeof message.id !== 'number') continue;
      const answer = message.cmd in answers ? Promise.resolve(answers[message.cmd]) : invoke(message.cmd, message.args);
      answer.then((value) => {
        answers[message.cmd] = value;
        socket.write(frame(JSON.stringify({ id: message.id, ok: true, value })));
      });
    }
  });
  socket.on('error', () => undefined);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const staticAddress = `http://127.0.0.1:${server.address().port}/?window=popover#token=${'0'.repeat(32)}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
});

async function load(url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const start = performance.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForSelector('[data-testid=item-row]', { timeout: 30_000 });
  const took = performance.now() - start;
  await context.close();
  return took;
}

const targets = { application: `${appOrigin}/?window=popover#token=${token}`, static: staticAddress };
const times = { application: [], static: [] };
for (let i = 0; i < 2; i++) for (const url of Object.values(targets)) await load(url);  // warm-up
for (let i = 0; i < runs; i++) for (const [name, url] of Object.entries(targets)) times[name].push(await load(url));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) * 0.9)];
for (const name of Object.keys(times)) {
  console.log(`${name.padEnd(12)} navigation to menu shown: median ${median(times[name]).toFixed(1)} ms, p90 ${p90(times[name]).toFixed(1)} ms (${runs} cold loads)`);
}
console.log(`ratio application / static (medians): ${(median(times.application) / median(times.static)).toFixed(2)}x (target at most 1.20x)`);
await browser.close();
server.close();
server.closeAllConnections();
