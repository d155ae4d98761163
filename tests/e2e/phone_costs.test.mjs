// Repair costs and supplier discounts booked from a phone's file in a real
// browser: the form refuses what the server refuses, books what it accepts,
// and Remove takes the entry and its money back out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

// The two kinds of cost, each with the texts its part of the file shows. A
// select's label reads with its options after it, hence the anchored names.
const KINDS = [
  {
    heading: 'Repair costs', open: 'Add a repair cost', submit: 'Add repair cost', added: 'Repair cost added.',
    what: 'Part', choice: 'Battery', who: 'Paid by', path: '/api/phone-repairs', column: 'part',
    noPerson: 'Write who paid for it, so the Outside/Partner book stays clear.',
  },
  {
    heading: 'Supplier discounts', open: 'Add a supplier discount', submit: 'Add discount', added: 'Supplier discount added.',
    what: 'Reason', choice: 'Wrong Grade', who: 'Refund goes to', path: '/api/phone-discounts', column: 'reason',
    noPerson: 'Write who the refund goes to, so the Outside/Partner book stays clear.',
  },
];

test('the owner books a repair cost and a supplier discount from the phone file and removes them', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  const phone = await shop.api('POST', '/api/phones', { brand: 'Google', model: 'Pixel 8', imei1: '353912110000037', purchase_price: 800, sale_price: 1100 });
  await page.goto(shop.base + '/');
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Stock' }).click();
  const find = page.getByLabel(/Find a phone/);
  await find.fill('353912110000037');
  await find.press('Enter');
  const file = page.getByRole('dialog');

  for (const kind of KINDS) {
    const part = file.locator('section', { has: page.getByRole('heading', { name: kind.heading }) });
    await part.getByText(kind.open).click();
    await part.getByLabel(new RegExp(`^${kind.what}`)).selectOption(kind.choice);
    await part.getByLabel(/Amount/).fill('12.5');
    await part.getByLabel(/^Money/).selectOption('Outside');
    await part.getByRole('button', { name: kind.submit }).click();
    await shows(page, part.getByRole('alert').getByText(kind.noPerson));
    assert.deepEqual(await shop.api('GET', `${kind.path}?phone_id=${phone.id}`), [], `${kind.heading}: a refusal books nothing`);

    await part.getByLabel(new RegExp(`^${kind.who}`)).fill('Ali');
    await part.getByRole('button', { name: kind.submit }).click();
    await shows(page, part.getByText(kind.added));
    const rows = await shop.api('GET', `${kind.path}?phone_id=${phone.id}`);
    assert.equal(rows.length, 1, kind.heading);
    assert.deepEqual([rows[0][kind.column], rows[0].amount, rows[0].source, rows[0].person], [kind.choice, 12.5, 'Outside', 'Ali'], kind.heading);
    await part.getByRole('cell', { name: 'Outside (Ali)' }).waitFor();

    page.once('dialog', (d) => d.accept());
    await part.getByRole('button', { name: 'Remove' }).click();
    await shows(page, part.getByText('None.'));
    assert.deepEqual(await shop.api('GET', `${kind.path}?phone_id=${phone.id}`), [], `${kind.heading}: removed`);
  }
  const ledger = await shop.api('GET', `/api/phones/code/${encodeURIComponent('#00001')}`);
  assert.deepEqual([ledger.repair_total, ledger.discount_total, ledger.net_cost], [0, 0, 800]);
});
