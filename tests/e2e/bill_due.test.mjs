// What a bill still owes, in a real browser: a bill paid in full and then
// taken back with the refund the bill page offers owes nothing on the bill
// page, the bill list or the dues, and the bill list asks the program for a
// page of bills with its filters instead of the whole list.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const isBillPage = (req) => new URL(req.url()).pathname === '/api/sales' && new URL(req.url()).searchParams.has('limit');

test('a returned bill paid in full owes nothing anywhere, and the bill list pages on the server', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  // One bill paid in full, and one that still owes part of its total.
  const galaxy = await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy A54', imei1: '353912110000045', purchase_price: 700, sale_price: 1000 });
  const nokia = await shop.api('POST', '/api/phones', { brand: 'Nokia', model: 'G42', imei1: '353912110000052', purchase_price: 300, sale_price: 500 });
  const paid = await shop.api('POST', '/api/sales', { phone_ids: [galaxy.id], vat_percent: 5, customer_name: 'Lina' });
  const owing = await shop.api('POST', '/api/sales', { phone_ids: [nokia.id], vat_percent: 5, customer_name: 'Badr', amount_paid: 100 });

  // Take the phone back from its bill with the refund offered: its price with VAT.
  await page.goto(`${shop.base}/#/bills/${paid.id}`);
  await shows(page, page.getByRole('heading', { name: paid.invoice_no }));
  await page.getByRole('button', { name: 'Return', exact: true }).click();
  const form = page.locator('#return-form');
  const refund = form.getByLabel('Refund (AED)');
  assert.equal(Number(await refund.inputValue()), 1000 * 1.05);
  await form.getByRole('button', { name: 'Record return' }).click();
  await shows(page, page.getByText('returned', { exact: true }));
  await page.getByRole('status').filter({ hasText: 'Loading' }).waitFor({ state: 'detached' });
  // The refund went back out as money, so the bill's total less its payments is
  // the whole total again; none of it is owed.
  const totals = page.locator('dl.totals');
  assert.match(await totals.innerText(), /Paid\s+AED 0\.00/);
  assert.doesNotMatch(await totals.innerText(), /Balance due/);
  assert.equal(await page.getByRole('button', { name: 'Collect due' }).count(), 0);

  // The bill list: one page asked for, the returned bill owing 0.
  const requests = [];
  page.on('request', (req) => { if (isBillPage(req)) requests.push(new URL(req.url()).searchParams); });
  const first = page.waitForRequest(isBillPage);
  await page.getByRole('button', { name: 'Bills', exact: true }).click();
  const asked = new URL((await first).url()).searchParams;
  assert.deepEqual([asked.get('limit'), asked.get('offset')], ['100', '0']);
  const row = page.getByRole('row', { name: new RegExp(paid.invoice_no) });
  await shows(page, row);
  assert.equal(await row.getByRole('cell').nth(8).innerText(), 'AED 0.00');
  // The sums cover the matching bills: only the other bill owes (525 less 100).
  assert.match(await page.locator('.count').innerText(), /^2 bill\(s\) .* due AED 425\.00$/);

  // Only bills with money due: the filter goes to the program.
  const dueAsked = page.waitForRequest((req) => isBillPage(req) && new URL(req.url()).searchParams.get('due') === '1');
  await page.getByLabel('Only with money due').check();
  await dueAsked;
  await page.getByRole('status').filter({ hasText: 'Loading' }).waitFor({ state: 'detached' });
  await shows(page, page.getByRole('link', { name: owing.invoice_no }));
  assert.equal(await page.getByRole('link', { name: paid.invoice_no }).count(), 0);
  await page.getByLabel('Only with money due').uncheck();

  // The search goes to the program once typing pauses, not key by key.
  const searched = page.waitForRequest((req) => isBillPage(req) && new URL(req.url()).searchParams.has('q'));
  await page.getByLabel('Search').pressSequentially('Gala');
  assert.equal(new URL((await searched).url()).searchParams.get('q'), 'Gala');
  await shows(page, page.getByText(/^1 bill\(s\)/));
  assert.deepEqual(requests.filter((p) => p.has('q')).map((p) => p.get('q')), ['Gala']);
  await page.getByRole('link', { name: paid.invoice_no }).waitFor();

  // The dues: the bill that still owes is there, the returned one is not.
  await page.getByRole('button', { name: 'Dues', exact: true }).click();
  await shows(page, page.getByRole('link', { name: owing.invoice_no }));
  assert.equal(await page.getByRole('link', { name: paid.invoice_no }).count(), 0);
  assert.deepEqual(browser.problems, []);
});
