// The till as a shop works it, in a real browser against the built program: a
// bill paid part in cash and part by card with the change worked out, its
// receipt; the scan box that keeps the focus after a question; and a phone
// whose quality check failed, flagged when it is scanned.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const focusOn = (page, id) => page.waitForFunction((want) => document.activeElement && document.activeElement.id === want, id);

// A fresh shop stocked with `phones`, its till open in the browser.
async function openTill(t, phones) {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const stocked = [];
  for (const p of phones) stocked.push(await shop.api('POST', '/api/phones', p));
  await browser.page.goto(shop.base + '/#/bills/new');
  return { shop, browser, page: browser.page, stocked };
}

async function scanCode(page, code) {
  const scan = page.getByLabel(/Scan a phone onto the bill/);
  await scan.fill(code);
  await scan.press('Enter');
}

test('a bill paid part cash part card shows the change, stores what is owed and prints its receipt', T, async (t) => {
  const { shop, browser, page } = await openTill(t, [
    { brand: 'Samsung', model: 'Galaxy A54', imei1: '356938035643817', purchase_price: 700, sale_price: 1000 }]);
  await scanCode(page, '#00001');
  await shows(page, page.getByText('Added #00001 Samsung Galaxy A54.'));
  // 1000 and 5% VAT: 1050, of which 500 in cash and the rest by card.
  assert.equal(await page.getByLabel(/^Payment 1/).inputValue(), 'Cash');
  await page.getByLabel('Amount 1').fill('500');
  await page.getByRole('button', { name: 'Add payment' }).click();
  assert.equal(await page.getByLabel(/^Payment 2/).inputValue(), 'Card');
  assert.equal(await page.getByLabel('Amount 2').getAttribute('placeholder'), '550.00');
  await page.getByLabel('Cash tendered').fill('520');
  const change = page.getByRole('status', { name: 'Change due' });
  assert.equal(await change.innerText(), 'AED 20.00');
  await page.getByLabel('Cash tendered').fill('600');
  assert.equal(await change.innerText(), 'AED 100.00');
  await page.getByLabel('Cash tendered').fill('520');
  await page.getByText('Left to pay').waitFor({ state: 'detached' });

  // On a small screen the save button is still on it.
  await page.setViewportSize({ width: 600, height: 480 });
  const saveButton = page.getByRole('button', { name: 'Save bill' });
  const box = await saveButton.boundingBox();
  assert.ok(box && box.y >= 0 && box.y + box.height <= 480, `the save button is at ${JSON.stringify(box)}`);
  await page.setViewportSize({ width: 1024, height: 680 });

  await saveButton.click();
  const done = page.getByRole('region', { name: 'Sale saved' });
  await shows(page, done.getByRole('heading', { name: 'Saved INV-1001' }));
  assert.match(await done.innerText(), /Change due: AED 20\.00/);
  const saleId = Number((await done.getByRole('link', { name: 'Open bill INV-1001' }).getAttribute('href')).split('/').pop());
  const sale = await shop.api('GET', `/api/sales/${saleId}`);
  assert.equal(sale.total, 1050);
  assert.deepEqual(sale.payments.map((p) => [p.method, p.amount]), [['Cash', 500], ['Card', 550]]);
  assert.equal(sale.due, 0);
  assert.match(await done.getByRole('link', { name: 'Download PDF' }).getAttribute('href'), new RegExp(`/api/bill/${saleId}\\.pdf`));

  // The receipt goes to the browser's print on an 80 mm page.
  await page.evaluate(() => {
    window.print = () => {
      const page = document.getElementById('receipt-page');
      window.printed = {
        page: page ? page.textContent : '',
        receipt: document.querySelector('.receipt').innerText,
        receiptOnly: document.documentElement.classList.contains('print-receipt'),
      };
    };
  });
  await done.getByRole('button', { name: 'Print receipt' }).click();
  const printed = await page.evaluate(() => window.printed);
  assert.match(printed.page, /size: 80mm/);
  assert.ok(printed.receiptOnly);
  for (const want of [/INV-1001/, /Samsung Galaxy A54\s+356938035643817\s+1,000\.00/, /VAT 5%\s+50\.00/, /Total AED\s+1,050\.00/,
    /Paid Cash\s+500\.00/, /Paid Card\s+550\.00/, /Cash tendered\s+520\.00/, /Change\s+20\.00/]) {
    assert.match(printed.receipt, want);
  }

  await done.getByRole('button', { name: 'New sale' }).click();
  await focusOn(page, 'till-scan');
  await page.getByText('The bill is empty.').waitFor();
  assert.equal(await page.getByLabel('Amount 1').inputValue(), '');
  assert.deepEqual(browser.problems, []);
});

test('after the loss question is put aside the next scan still lands in the scan box', T, async (t) => {
  const { browser, page } = await openTill(t, [
    { brand: 'Apple', model: 'iPhone 12', imei1: '353912110000037', purchase_price: 700, sale_price: 900 },
    { brand: 'Nokia', model: 'G21', imei1: '353912110000045', purchase_price: 200, sale_price: 300 }]);
  await scanCode(page, '#00001');
  await shows(page, page.getByText('Added #00001 Apple iPhone 12.'));
  await page.getByLabel('Price of #00001').fill('100');
  await page.getByRole('button', { name: 'Save bill' }).click();
  const question = page.getByRole('dialog', { name: 'Please confirm' });
  await shows(page, question.getByText(/LOSES/));
  await question.getByRole('button', { name: 'Go back' }).click();
  await question.waitFor({ state: 'detached' });

  // What a scanner types next, without anyone touching the screen.
  await focusOn(page, 'till-scan');
  await page.keyboard.type('#00002');
  await page.keyboard.press('Enter');
  await shows(page, page.getByText('Added #00002 Nokia G21.'));
  await page.getByLabel('Price of #00002').waitFor();
  assert.equal(await page.getByLabel('Price of #00001').inputValue(), '100');
  assert.deepEqual(browser.problems, []);
});

test('a phone whose quality check failed is flagged on the bill when scanned', T, async (t) => {
  const { shop, browser, page, stocked: [bad, good] } = await openTill(t, [
    { brand: 'Xiaomi', model: 'Redmi 12', imei1: '353912110000052', sale_price: 600 },
    { brand: 'Xiaomi', model: 'Redmi 13', imei1: '353912110000060', sale_price: 700 }]);
  const items = { Display: 'pass', Speaker: 'pass', Mic: 'pass', Battery: 'fail', Camera: 'pass', Touch: 'pass', WiFi: 'pass', Network: 'fail' };
  assert.equal((await shop.api('PUT', `/api/phones/${bad.id}/qc`, { items })).verdict, 'failed');
  assert.equal((await shop.api('PUT', `/api/phones/${good.id}/qc`, { items: { ...items, Battery: 'pass', Network: 'pass' } })).verdict, 'passed');

  await scanCode(page, '#00001');
  await shows(page, page.getByText('Added #00001 Xiaomi Redmi 12. Its quality check FAILED.'));
  await scanCode(page, '#00002');
  await shows(page, page.getByText('Added #00002 Xiaomi Redmi 13.'));
  const rows = page.locator('table.cart tbody tr');
  await rows.nth(1).waitFor();
  assert.equal(await rows.nth(0).getByRole('note').innerText(), 'Quality check failed: Battery, Network');
  assert.equal(await rows.nth(1).getByRole('note').count(), 0);
  // Flagged, not refused: the bill is saved with it.
  await page.getByRole('button', { name: 'Save bill' }).click();
  await shows(page, page.getByRole('heading', { name: 'Saved INV-1001' }));
  assert.equal((await shop.api('GET', '/api/phones/code/%2300001')).status, 'Sold');
  assert.deepEqual(browser.problems, []);
});
