// The owner's accounts under Reports: the shop reports and insights, a
// bill's figures in the period's statements and down to the bill itself, and
// the trial balance of a small shop that ties.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

// Waits until the first series of the chart `name` holds `want`, as its sum
// or its last value (`pick`).
const chartHolds = (page, name, pick, want) => page.waitForFunction(({ n, p, w }) => {
  const c = document.querySelector(`[data-chart="${n}"] canvas`);
  const chart = c && window.Chart && window.Chart.getChart(c);
  if (!chart) return false;
  const data = chart.data.datasets[0].data;
  return (p === 'sum' ? data.reduce((x, y) => x + y, 0) : data.at(-1)) === w;
}, { n: name, p: pick, w: want });

test('reports and insights show, statements drill down to a bill, the books balance', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser({ width: 1280, height: 900 });
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  // A phone bought for 800 sold for 1000 + 5 % VAT, paid in cash, and a
  // 60.00 expense.
  const phone = await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 13', imei1: '353912110000201', purchase_price: 800, sale_price: 1000 });
  const sale = await shop.api('POST', '/api/sales', { phone_ids: [phone.id], vat_percent: 5, payment_method: 'Cash', customer_name: 'Mariam' });
  await shop.api('POST', '/api/expenses', { category: 'Rent', amount: 60, method: 'Cash' });

  // Shop reports: the day book of today holds the bill; insights draw the weekday chart.
  await page.goto(shop.base + '/#/reports/shop');
  const dayBook = page.locator('.card').filter({ has: page.getByRole('heading', { name: /^Day book/ }) });
  await shows(page, dayBook);
  assert.match(await dayBook.innerText(), /Bills \(1\)\s+1,050\.00/);
  await page.getByRole('navigation', { name: 'Report kinds' }).getByRole('button', { name: 'Insights' }).click();
  await chartHolds(page, 'weekday', 'sum', 1050);
  await shows(page, page.getByRole('heading', { name: 'To order again' }));

  await page.getByRole('navigation', { name: 'Report kinds' }).getByRole('button', { name: 'Statements' }).click();
  const net = page.locator('.statement').filter({ has: page.getByRole('heading', { name: 'Net sales' }) });
  const row = (card, name) => card.locator('tr').filter({ has: page.getByRole('rowheader', { name, exact: true }) });
  await shows(page, row(net, 'Sales without VAT'));
  assert.match(await row(net, 'Bills with VAT').locator('td').first().innerText(), /^1,050\.00$/);
  assert.match(await row(net, 'Sales without VAT').locator('td').first().innerText(), /^1,000\.00$/);
  const pl = page.locator('.statement').filter({ has: page.getByRole('heading', { name: 'Profit and loss' }) });
  // 1000 of sales less 800 of cost less 60 of rent.
  assert.match(await row(pl, 'Net profit').locator('td').first().innerText(), /^140\.00$/);
  assert.match(await row(pl, 'Rent (1)').locator('td').first().innerText(), /^60\.00$/);

  // From the line to its bill, and into the bill's handset and cost.
  await row(net, 'Sales without VAT').getByRole('button').click();
  const drill = page.getByRole('region', { name: 'Rows behind Sales without VAT' });
  await drill.getByRole('button', { name: sale.invoice_no }).click();
  const items = drill.locator('.bill-items');
  await shows(page, items);
  const itemText = await items.innerText();
  assert.match(itemText, /iPhone 13/);
  assert.match(itemText, /353912110000201/);
  assert.match(itemText, /800\.00/);
  assert.equal(await items.getByRole('link', { name: 'open the bill' }).getAttribute('href'), `#/bills/${sale.id}`);
  // The expense line opens the expenses.
  await row(pl, 'Rent (1)').getByRole('button').click();
  await shows(page, page.getByRole('region', { name: 'Rows behind Rent (1)' }).getByRole('cell', { name: 'Rent', exact: true }));
  // The monthly chart has this month's revenue last.
  await chartHolds(page, 'monthly', 'last', 1000);

  // The trial balance of this shop ties, with the sale's accounts in it.
  await page.getByRole('navigation', { name: 'Report kinds' }).getByRole('button', { name: 'Trial balance' }).click();
  await shows(page, page.getByText(/^The books are balanced/));
  const tb = page.locator('.tb-table');
  for (const [account, debit, credit] of [['Cost of Devices Sold', '800.00', ''], ['VAT Payable', '', '50.00'], ['Sales Revenue', '', '1,000.00']]) {
    const line = tb.locator('tr.tb-line').filter({ has: page.getByRole('button', { name: account }) });
    assert.deepEqual(await line.locator('td.num').allInnerTexts(), [debit, credit], account);
  }
  await tb.getByRole('button', { name: 'Sales Revenue' }).click();
  await shows(page, tb.getByRole('cell', { name: `Invoice ${sale.invoice_no}`, exact: true }));
  assert.equal(await tb.locator('tr.variance').count(), 0);

  assert.deepEqual(browser.problems, []);
});
