// Stock entry that catches typing errors, in a real browser: an IMEI whose
// check digit is wrong and a buy price of 0 are shown before saving and can be
// saved past; the next phone keeps the last prices and says so; a lot has no
// second IMEI.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const CHECK_DIGIT = 'This IMEI fails its check digit — check for a typing error.';
const ZERO_BUY = 'Buy price is 0 — save anyway?';

test('the phone form warns about a wrong check digit and a buy price of 0, and saves past them when told', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const phones = () => shop.api('GET', '/api/phones');
  const saves = [];
  page.on('request', (r) => { if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/phones') saves.push(r); });

  await page.goto(shop.base + '/#/inventory');
  await page.getByRole('button', { name: 'Add phone' }).click();
  const add = page.locator('#add-phone');
  const warning = add.getByRole('alert');
  await add.getByLabel('Brand').fill('Apple');
  await add.getByLabel('Model').fill('iPhone 12');
  await add.getByLabel('Buy price').fill('1000');
  await add.getByLabel('Sale price').fill('1400');

  // Flagged as it is typed, and again on saving, which saves nothing.
  await add.getByLabel('IMEI 1').fill('490154203237519');
  await shows(page, add.getByText(CHECK_DIGIT, { exact: true }));
  await add.getByRole('button', { name: 'Save phone' }).click();
  await shows(page, warning.getByText(`IMEI 1 490154203237519: ${CHECK_DIGIT}`));
  // Enter in a field is the form's own save, never "Save anyway".
  await add.getByLabel('Model').press('Enter');
  await shows(page, warning);
  assert.equal(saves.length, 0, 'nothing was sent');
  assert.deepEqual(await phones(), []);
  await add.getByRole('button', { name: 'Save anyway' }).click();
  await shows(page, page.getByText('Saved Apple iPhone 12 as #00001.'));
  assert.equal((await phones())[0].imei1, '490154203237519');

  // The next phone keeps the prices, visibly, and no longer the IMEI.
  assert.equal(await add.getByLabel('IMEI 1').inputValue(), '');
  assert.equal(await add.getByLabel('Buy price').inputValue(), '1000');
  assert.equal(await add.getByLabel('Sale price').inputValue(), '1400');
  assert.equal(await add.getByText(/^Same as #00001/).count(), 2, 'both kept prices say where they come from');

  // Numbers that pass, or are not fifteen digits, or a serial alone, save at once.
  const straight = [
    { field: 'IMEI 1', value: '490154203237518', code: '#00002' },
    { field: 'IMEI 1', value: '35693803564380', code: '#00003' },
    { field: 'IMEI 2', value: '3569380356438X9', code: '#00004' },
    { field: 'Serial', value: 'C39XK0ABJC67', code: '#00005' },
  ];
  for (const c of straight) {
    await add.getByLabel(c.field).fill(c.value);
    await add.getByRole('button', { name: 'Save phone' }).click();
    await shows(page, page.getByText(`Saved Apple iPhone 12 as ${c.code}.`));
    assert.equal(await warning.count(), 0, c.value);
  }
  assert.equal((await phones()).length, 5);

  // A buy price of 0 is asked about once; changing the form withdraws the question.
  await add.getByLabel('Buy price').fill('');
  await add.getByRole('button', { name: 'Save phone' }).click();
  await shows(page, warning.getByText(ZERO_BUY, { exact: true }));
  await add.getByLabel('Buy price').fill('0.00');
  assert.equal(await warning.count(), 0);
  await add.getByRole('button', { name: 'Save phone' }).click();
  await shows(page, warning.getByText(ZERO_BUY, { exact: true }));
  assert.equal((await phones()).length, 5);
  await add.getByRole('button', { name: 'Save anyway' }).click();
  await shows(page, page.getByText('Saved Apple iPhone 12 as #00006.'));
  const free = (await phones()).find((p) => p.code === '#00006');
  assert.deepEqual([free.purchase_price, free.sale_price], [0, 1400]);

  // A lot has no second IMEI to share.
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Bulk add' }).click();
  const lot = page.getByRole('dialog');
  await shows(page, lot.getByLabel('Quantity'));
  assert.equal(await lot.getByLabel(/IMEI 2/).count(), 0);
  assert.deepEqual(browser.problems, []);
});
