// The model catalogue and the price tools in a real browser: typing a brand in
// the phone form (and on a purchase bill line) offers its models, the shop's
// brands are offered too; a bulk price change shows its preview and applies
// only when told; the demand list names what sold out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

// The values of the datalist a box points at, once it holds at least `least`.
async function offered(box, least = 1) {
  const id = await box.getAttribute('list');
  assert.ok(id, 'the box has a suggestion list');
  const options = box.page().locator(`datalist[id="${id}"] option`);
  await box.page().waitForFunction(([listId, n]) => document.getElementById(listId)?.options.length >= n, [id, least]);
  return options.evaluateAll((all) => all.map((o) => o.value));
}

test('typing a brand suggests its models, in the phone form and on a bill line', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page, problems } = browser;
  await shop.api('POST', '/api/phones', { brand: 'Kiwi', model: 'K7 Lite', sale_price: 300 });
  const asked = [];
  page.on('request', (r) => { const u = new URL(r.url()); if (u.pathname === '/api/models') asked.push(u.searchParams.get('brand')); });

  await page.goto(shop.base + '/#/inventory');
  await page.getByRole('button', { name: 'Add phone' }).click();
  const add = page.locator('#add-phone');
  const brand = add.getByLabel('Brand');
  const model = add.getByLabel('Model');
  assert.deepEqual(await offered(brand), ['Kiwi'], 'the brands already in stock');

  // Typed letter by letter, the models are asked for once the typing settles.
  await brand.pressSequentially('Samsung', { delay: 30 });
  const samsung = await offered(model, 297);
  assert.equal(samsung[0], 'Galaxy S');
  assert.ok(samsung.includes('Galaxy S24 Ultra'));
  assert.equal(asked.at(-1), 'Samsung');
  assert.ok(asked.length < 'Samsung'.length, `not one request per letter: ${asked.join(', ')}`);

  // A brand the catalogue does not know offers the shop's own models of it.
  await brand.fill('kiwi');
  await page.waitForFunction((id) => document.getElementById(id)?.options[0]?.value === 'K7 Lite', await model.getAttribute('list'));
  assert.deepEqual(await offered(model), ['K7 Lite']);

  // The keyboard alone: a suggestion is typed in full and saved like any text.
  await brand.fill('Apple');
  assert.ok((await offered(model, 55)).includes('iPhone 15 Pro'));
  await model.fill('iPhone 15 Pro');
  await add.getByLabel('Buy price').fill('3000');
  await add.getByRole('button', { name: 'Save phone' }).click();
  await shows(page, page.getByText(/^Saved Apple iPhone 15 Pro as #/));

  // A purchase bill line has its own lists.
  await page.goto(shop.base + '/#/purchasing/bills/new');
  const lineBrand = page.locator('#bill-line-0-brand');
  await lineBrand.fill('xiaomi');
  const family = await offered(page.locator('#bill-line-0-model'), 327);
  assert.equal(family[108], 'Redmi 1', 'Redmi follows Xiaomi');
  assert.equal(family.at(-1), 'Poco C85');
  assert.deepEqual(problems, []);
});

test('a bulk price change is previewed, then applied; the demand list names what sold out', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page, problems } = browser;
  for (const price of [999.99, 500, 150]) await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy S23', sale_price: price });
  await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy A54 5G', sale_price: 800 });
  const sold = await shop.api('POST', '/api/phones', { brand: 'Google', model: 'Pixel 8', sale_price: 700 });
  await shop.api('POST', '/api/sales', { phone_ids: [sold.id] });
  const updates = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/prices/update') updates.push(JSON.parse(r.postData())); });

  await page.goto(shop.base + '/#/inventory');
  await page.getByRole('button', { name: 'Change prices' }).click();
  const form = page.locator('#price-update');
  await form.getByLabel('Brand', { exact: true }).fill('samsung');
  await form.locator('#price-model').fill('galaxy s23');
  await form.getByLabel('Change').selectOption('pct_sub');
  await form.getByLabel('Percent', { exact: true }).fill('10');
  const applyButton = form.getByRole('button', { name: 'Apply' });
  assert.equal(await applyButton.isDisabled(), true, 'nothing to apply before a preview');
  await form.getByLabel('Percent', { exact: true }).press('Enter');

  const preview = page.getByRole('status', { name: 'Preview' });
  await shows(page, preview.getByText('3 of 3 matching phone(s) would change.'));
  const rows = await preview.locator('tbody tr').allInnerTexts();
  assert.equal(rows.length, 3);
  assert.match(rows[0], /Samsung Galaxy S23\s+AED 999\.99\s+AED 899\.99/);
  assert.match(rows[2], /AED 150\.00\s+AED 135\.00/);
  const prices = async () => (await shop.api('GET', '/api/phones?brand=Samsung')).map((p) => p.sale_price).sort((a, b) => a - b);
  assert.deepEqual(await prices(), [150, 500, 800, 999.99], 'a preview changes nothing');

  // A change to the form takes the preview away; the preview of the new form can be applied.
  await form.getByLabel('Percent', { exact: true }).fill('20');
  assert.equal(await preview.count(), 0);
  assert.equal(await applyButton.isDisabled(), true);
  await form.getByRole('button', { name: 'Preview' }).click();
  await shows(page, preview.getByText('3 of 3 matching phone(s) would change.'));
  await applyButton.click();
  await shows(page, page.getByText('Updated 3 of 3 matching phone(s).'));
  assert.deepEqual(await prices(), [120, 400, 799.99, 800]);
  assert.deepEqual(updates.map((u) => [u.dry_run === true, u.amount]), [[true, '10'], [true, '20'], [false, '20']]);

  // Refusals show as they come.
  await form.getByLabel('Brand', { exact: true }).fill('');
  await form.locator('#price-model').fill('');
  await form.getByRole('button', { name: 'Preview' }).click();
  await shows(page, page.getByText('Choose a brand (and/or model) first.'));
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: 'What to buy' }).click();
  const demand = page.locator('.demand-list');
  await shows(page, demand);
  assert.match(await demand.locator('tbody tr').first().innerText(), /Google\s+Pixel 8\s+1\s/);
  assert.equal(await demand.locator('tbody tr').count(), 1);
  assert.deepEqual(problems, []);
});
