// Pages of other web sites against the shop, in a real browser: a page on
// another address posting to the program, and a host name of another site
// that resolves to this computer (DNS rebinding). Neither may change or read
// anything.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startProgram, openBrowser, freePort } from './support.mjs';

const T = { timeout: 120000 };

test('a page on another web site cannot write to the shop', T, async (t) => {
  const shop = await startProgram();
  await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 13', imei1: '356789012345670' });

  // The other site: one page that posts the way any page may, with a simple
  // fetch and with a form, and records what its fetch saw.
  const evilPort = await freePort();
  const target = shop.base;
  const page = `<!doctype html><html><body>
<form id="f" method="POST" enctype="text/plain" action="${target}/api/users" target="sink">
<input name='{"username":"intruder","password":"secret12","role":"owner","x":"' value='"}'></form>
<iframe name="sink"></iframe>
<script>
(async () => {
  const out = [];
  try {
    await fetch('${target}/api/phones/bulk-delete', { method: 'POST', mode: 'no-cors',
      headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify({ all: true }) });
    out.push('sent');
  } catch (e) { out.push('failed ' + e.message); }
  try {
    const r = await fetch('${target}/api/phones');
    out.push('read ' + (await r.text()).length);
  } catch (e) { out.push('read refused'); }
  document.getElementById('f').submit();
  setTimeout(() => { document.title = 'done ' + out.join(', '); }, 1500);
})();
</script></body></html>`;
  const evil = http.createServer((req, res) => { res.setHeader('Content-Type', 'text/html'); res.end(page); });
  await new Promise((r) => evil.listen(evilPort, '127.0.0.2', r));
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); evil.close(); await shop.stop(); });

  await browser.page.goto(`http://127.0.0.2:${evilPort}/`);
  await browser.page.waitForFunction(() => document.title.startsWith('done'), null, { timeout: 20000 });
  const title = await browser.page.title();
  assert.match(title, /read refused/, 'the other site must not read the stock list');

  const phones = await shop.api('GET', '/api/phones');
  assert.equal(phones.length, 1, 'the stock is untouched');
  const users = await shop.api('GET', '/api/users');
  assert.ok(!users.some((u) => u.username === 'intruder'), 'no account was made');
});

test('a host name of another site that resolves to this computer is refused', T, async (t) => {
  const shop = await startProgram();
  await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 13', imei1: '356789012345671' });
  const port = new URL(shop.base).port;
  const browser = await openBrowser(undefined, ['--host-resolver-rules=MAP rebind.example 127.0.0.1']);
  t.after(async () => { await browser.close(); await shop.stop(); });

  const res = await browser.page.goto(`http://rebind.example:${port}/`);
  assert.equal(res.status(), 403);
  // A script of that site, same-origin in the browser's eyes, gets nothing either.
  const seen = await browser.page.evaluate(async () => {
    const read = await fetch('/api/phones');
    const write = await fetch('/api/phones/bulk-delete', { method: 'POST', body: JSON.stringify({ all: true }) });
    return [read.status, write.status];
  });
  assert.deepEqual(seen, [403, 403]);
  assert.equal((await shop.api('GET', '/api/phones')).length, 1);

  // The program's own address still works in the same browser.
  const own = await browser.page.goto(`${shop.base}/`);
  assert.equal(own.status(), 200);
});
