// Purchasing in a real browser against the built program: a purchase bill
// entered by scanning its IMEIs (a refusal shown as the program words it, a
// check-digit typo caught before saving), a shipment checked box by box with
// the scanner and then received, and a screen that staff never see.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';
import { luhnValid } from '../../web/templates/lib/imei.js';

const T = { timeout: 180000 };
const CHECK_DIGIT = 'This IMEI fails its check digit — check for a typing error.';

// A fifteen-digit IMEI from fourteen digits and the check digit that fits.
const imei = (base) => base + [...'0123456789'].find((d) => luhnValid(base + d));
const focusOn = (page, id) => page.waitForFunction((want) => document.activeElement && document.activeElement.id === want, id);
const noSidewaysScroll = (page) => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);

// A scanner types the number and Enter.
async function scan(page, code) {
  await page.keyboard.type(code);
  await page.keyboard.press('Enter');
}

test('a purchase bill entered by scanning IMEIs puts its phones into stock with codes; a refusal comes as worded', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const [a, b, held] = [imei('35391211000101'), imei('35391211000102'), imei('35391211000103')];
  const supplier = await shop.api('POST', '/api/suppliers', { name: 'Star Mobiles', phone: '042223344' });
  // A phone already in stock, under its second IMEI: one IMEI, one handset.
  await shop.api('POST', '/api/phones', { brand: 'Nokia', model: 'G42', imei1: imei('35391211000199'), imei2: held, purchase_price: 300 });
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/purchases') posts.push(r); });

  await page.goto(shop.base + '/#/purchasing/bills/new');
  const form = page.locator('.purchase-form');
  await form.getByRole('combobox', { name: /^Supplier/ }).selectOption({ label: 'Star Mobiles' });
  await form.getByLabel('Bill number').fill('SM-2041');
  await form.getByLabel('Paid from').selectOption('Drawer');
  await form.getByLabel('Brand').fill('Apple');
  await form.getByLabel('Model').fill('iPhone 13');
  await form.getByLabel('Storage').fill('128GB');
  await form.getByLabel('Buy price (each)').fill('1000');
  await form.getByLabel('Sell price (each)').fill('1400');

  // Scanned one after another; the first is misread by one digit.
  const box = form.getByLabel(/IMEIs of line 1/);
  await box.focus();
  const typo = a.slice(0, 14) + String((Number(a[14]) + 1) % 10);
  for (const code of [typo, b, held]) await scan(page, code);
  assert.equal(await form.getByLabel('Quantity').inputValue(), '3', 'the quantity follows the IMEIs');
  await shows(page, form.getByText(`${typo}: ${CHECK_DIGIT}`));
  await form.getByRole('button', { name: 'Save bill' }).click();
  await shows(page, form.getByRole('alert').getByText(`Line 1, ${typo}: ${CHECK_DIGIT}`));
  assert.equal(posts.length, 0, 'a check-digit warning sends nothing');

  // Mended, the bill goes to the program, which refuses the IMEI in stock.
  await box.fill([a, b, held].join('\n'));
  await form.getByRole('button', { name: 'Save bill' }).click();
  await shows(page, form.getByRole('alert').getByText(`These IMEIs already exist in inventory: ${held}. Nothing was saved.`, { exact: true }));
  assert.deepEqual(await shop.api('GET', '/api/purchases'), []);

  await box.fill(`${a}\n${b}\n`);
  assert.equal(await form.getByLabel('Quantity').inputValue(), '2');
  assert.match(await page.getByLabel('Bill totals').innerText(), /AED 2,000\.00/);
  await form.getByRole('button', { name: 'Save bill' }).click();
  await shows(page, page.getByRole('heading', { name: 'Purchase bill SM-2041' }));

  // The phones are in stock with their codes, and the bill's page lists them.
  const bills = await shop.api('GET', '/api/purchases');
  assert.equal(bills.length, 1);
  assert.deepEqual([bills[0].supplier_id, bills[0].units, bills[0].total, bills[0].payment_source], [supplier.id, 2, 2000, 'Drawer']);
  const items = page.locator('table.purchase-items tbody tr');
  assert.equal(await items.count(), 2);
  for (const [n, want] of [[0, a], [1, b]]) {
    const phone = await shop.api('GET', `/api/phones/code/${encodeURIComponent(want)}`);
    assert.deepEqual([phone.brand, phone.model, phone.status, phone.supplier, phone.purchase_price, phone.sale_price],
      ['Apple', 'iPhone 13', 'In Stock', 'Star Mobiles', 1000, 1400]);
    assert.match(phone.code, /^#\d+$/);
    const row = await items.nth(n).innerText();
    assert.ok(row.includes(phone.code) && row.includes(want), `the bill's page lists ${phone.code} ${want}: ${row}`);
  }

  // On a tablet the bill's phones are cards, with no sideways scrolling.
  await page.setViewportSize({ width: 768, height: 1024 });
  const cells = items.first().locator('td');
  assert.ok((await cells.nth(1).boundingBox()).y > (await cells.nth(0).boundingBox()).y, 'the cells of a row stack');
  assert.ok(await noSidewaysScroll(page));
  assert.deepEqual(browser.problems, []);
});

test('a shipment is checked box by box with the scanner, then received into stock', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const [a, b, c, stranger] = ['35391211000201', '35391211000202', '35391211000203', '35391211000299'].map(imei);

  // Ordered in the browser: the IMEIs pasted into the line's box.
  await page.goto(shop.base + '/#/purchasing/shipments/new');
  const form = page.locator('.purchase-form');
  await form.getByLabel('Supplier').fill('Gulf Phones LLC');
  await form.getByLabel('Brand').fill('Samsung');
  await form.getByLabel('Model').fill('Galaxy A55');
  await form.getByLabel('Buy price (each)').fill('900');
  await form.getByLabel(/IMEIs of line 1/).fill([a, b, c].join('\n'));
  assert.equal(await form.getByLabel('Quantity').inputValue(), '3');
  await form.getByRole('button', { name: 'Order shipment' }).click();
  await shows(page, page.getByRole('heading', { name: /^Shipment SHP-1/ }));
  assert.equal(await page.locator('.shipment .badge').innerText(), 'Pending');
  const [pending] = await shop.api('GET', '/api/shipments');
  assert.deepEqual([pending.status, pending.units, pending.total], ['Pending', 3, 2700]);
  assert.equal((await shop.api('GET', '/api/phones')).length, 0, 'nothing is in stock before it is received');

  await page.getByRole('button', { name: 'Receive…' }).click();
  const panel = page.getByRole('region', { name: 'Receive the shipment' });
  await focusOn(page, 'receive-scan');
  const progress = panel.getByRole('status', { name: 'Scanned so far' });
  await scan(page, a);
  await shows(page, panel.getByText(`✓ ${a}: line 1, Samsung Galaxy A55.`));
  // A box that is not on the shipment is flagged; a box scanned twice is told.
  await scan(page, stranger);
  await shows(page, panel.getByRole('alert').getByText(`${stranger} is not on this shipment.`));
  await scan(page, a);
  await shows(page, panel.getByRole('alert').getByText(`${a} was scanned already (line 1).`));
  for (const code of [b, c]) await scan(page, code);
  assert.equal(await progress.innerText(), '3 of 3 IMEI(s) scanned, 1 not on this shipment');
  assert.match(await panel.getByLabel('Scanned IMEIs not on this shipment').innerText(), new RegExp(stranger));
  await focusOn(page, 'receive-scan');

  await panel.getByLabel('Paid from').selectOption('Drawer');
  await panel.getByRole('button', { name: 'Receive into stock' }).click();
  await shows(page, page.getByText('Received: 3 phone(s) into stock, paid from Drawer.'));
  assert.equal(await page.locator('.shipment .badge').innerText(), 'Received');

  const phones = await shop.api('GET', '/api/phones');
  assert.deepEqual(phones.map((p) => p.imei1).sort(), [a, b, c].sort());
  for (const p of phones) {
    assert.deepEqual([p.status, p.brand, p.model, p.supplier, p.purchase_price], ['In Stock', 'Samsung', 'Galaxy A55', 'Gulf Phones LLC', 900]);
  }
  const [received] = await shop.api('GET', '/api/shipments');
  assert.deepEqual([received.status, received.payment_source], ['Received', 'Drawer']);
  assert.deepEqual(browser.problems, []);
});

test('staff never see the Purchasing screen', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await page.goto(shop.base + '/#/purchasing');
  await shows(page, page.getByRole('heading', { name: 'Purchasing' }));
  await nav.getByRole('link', { name: 'Purchasing' }).waitFor();

  // An owner's PIN turns sign-in on; the staff member signs in.
  await shop.api('POST', '/api/users', { username: 'sami', role: 'staff', pin: '5678' });
  await shop.api('PUT', '/api/users/1', { pin: '1234' });
  const staff = await shop.api('POST', '/api/login', { username: 'sami', pin: '5678' });
  await page.evaluate((tok) => sessionStorage.setItem('cv_token', tok), staff.token);
  await page.goto(shop.base + '/#/purchasing/suppliers');
  await page.reload();
  await shows(page, nav.getByRole('link', { name: 'Stock' }));
  assert.doesNotMatch(await nav.innerText(), /Purchasing/);
  assert.equal(await page.getByRole('heading', { name: 'Purchasing' }).count(), 0, 'the route does not open the screen for staff');
  assert.deepEqual(browser.problems, []);
});
