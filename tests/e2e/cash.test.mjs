// The owner's cash screen in a real browser: a day counted and closed with
// its shortfall, a bank deposit with its slip photo sent from the file input
// and shown back, and a staff member who never gets the screen.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const money = (v) => Number(v).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const settled = (page) => page.getByRole('status').filter({ hasText: 'Loading' }).waitFor({ state: 'detached' });

test('the owner counts the drawer, sees it 5 short, and saves the closing', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const me = await shop.api('GET', '/api/me');

  // A cash sale through the API.
  const phone = await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy A55', imei1: '353912110000045', purchase_price: 900, sale_price: 1299 });
  const sale = await shop.api('POST', '/api/sales', { phone_ids: [phone.id], payment_method: 'Cash', customer_name: 'Huda' });
  const { cash_sales: taken } = await shop.api('GET', '/api/closing');
  assert.ok(taken > 0, `the sale's cash is the day's: ${JSON.stringify(sale)}`);

  // A paid-out and a cash expense, typed on the screen.
  await page.goto(shop.base + '/');
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Cash' }).click();
  await page.getByRole('button', { name: 'Drawer book' }).click();
  const move = page.locator('#drawer-form');
  await move.getByLabel('Type').selectOption('paidout');
  await move.getByLabel('Amount').fill('120');
  await move.getByLabel('Reason').fill('Shop cleaning');
  await move.getByRole('button', { name: 'Add movement' }).click();
  await shows(page, page.getByRole('cell', { name: 'Shop cleaning', exact: true }));

  await page.getByRole('button', { name: 'Expenses' }).click();
  const spend = page.locator('#expense-form');
  await spend.getByLabel('Amount').fill('35.50');
  await spend.getByRole('button', { name: 'Add expense' }).click();
  // A refused expense is worded by the program and nothing is kept.
  await shows(page, spend.getByRole('alert').getByText('Pick a category.', { exact: true }));
  assert.deepEqual(await shop.api('GET', '/api/expenses'), []);
  await spend.getByLabel('Category').fill('Transport');
  await spend.getByRole('button', { name: 'Add expense' }).click();
  await shows(page, page.getByRole('cell', { name: 'Transport', exact: true }));

  // The closing: the day's figures and what the drawer should hold.
  await page.getByRole('button', { name: 'Closing' }).click();
  const expected = Math.round((taken - 120 - 35.5) * 100) / 100;
  const count = page.getByRole('region', { name: /^Closing of / });
  await shows(page, count.locator('[data-figure="expected"]').getByText(`AED ${money(expected)}`));
  assert.match(await count.innerText(), new RegExp(`Paid out and deposits\\s+− AED 120\\.00[\\s\\S]*Cash expenses\\s+− AED 35\\.50`));

  // Not a number: the program's sentence, and no closing saved.
  const counted = count.getByLabel('Counted cash');
  await counted.fill('about 900');
  await count.getByRole('button', { name: 'Save closing' }).click();
  await shows(page, count.getByRole('alert').getByText('Counted cash must be a number.', { exact: true }));
  assert.equal((await shop.api('GET', '/api/closing')).saved, null);

  // Five short, shown while typing, then saved.
  await counted.fill(String(expected - 5));
  const result = count.locator('.count-result');
  assert.equal(await result.innerText(), 'short AED 5.00');
  assert.match(await result.locator('.over-short').getAttribute('class'), /\bshort\b/);
  await counted.fill(String(expected + 2.5));
  assert.equal(await result.innerText(), 'over AED 2.50');
  await counted.fill(String(expected - 5));
  await count.getByLabel('Notes').fill('Coins miscounted?');
  await count.getByRole('button', { name: 'Save closing' }).click();
  const saved = page.getByRole('region', { name: 'Saved closing' });
  await shows(page, saved);
  assert.match(await saved.innerText(), new RegExp(`Counted\\s+AED ${money(expected - 5)}[\\s\\S]*short AED 5\\.00[\\s\\S]*Coins miscounted\\?[\\s\\S]*Saved by ${me.username}`));
  const stored = (await shop.api('GET', '/api/closing')).saved;
  assert.equal(stored.diff, -5);
  assert.equal(stored.counted_cash, expected - 5);
  // The recent closings list names the day.
  await shows(page, page.locator('.recent-closings').getByRole('button', { name: stored.date }));
  assert.deepEqual(browser.problems, []);
});

test('a bank deposit gets its slip photo from the file input and shows it, on a tablet', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser({ width: 768, height: 1024 });
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  await page.goto(shop.base + '/#/cash/drawer');
  const move = page.locator('#drawer-form');
  await move.getByLabel('Amount').fill('500');
  await move.getByRole('button', { name: 'Add movement' }).click();
  await shows(page, page.getByRole('cell', { name: 'Bank deposit' }).last());
  const [row] = await shop.api('GET', '/api/drawer');
  assert.deepEqual([row.dtype, row.kind, row.amount, row.reason, row.slip], ['deposit', 'out', 500, 'Bank deposit', '']);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the drawer book scrolls sideways at 768 px');

  // The photo: a small PNG drawn by the browser, as a camera would hand it over.
  const photo = Buffer.from(await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 48; c.height = 30;
    const g = c.getContext('2d');
    g.fillStyle = '#2f5d8a'; g.fillRect(0, 0, 48, 30);
    g.fillStyle = '#f0a020'; g.fillRect(8, 8, 20, 10);
    return c.toDataURL('image/png').split(',')[1];
  }), 'base64');
  const input = page.getByLabel(`Slip photo of drawer row ${row.id} (Bank deposit)`);
  assert.equal(await input.getAttribute('accept'), 'image/*,application/pdf');
  assert.notEqual(await input.getAttribute('capture'), null);
  await input.setInputFiles({ name: 'deposit slip.png', mimeType: 'image/png', buffer: photo });
  const show = page.getByRole('button', { name: 'Show slip' });
  await shows(page, show);

  const [withSlip] = await shop.api('GET', '/api/drawer');
  assert.match(withSlip.slip, new RegExp(`^SLIP${row.id}_[0-9a-f]{8}\\.png$`));
  const served = await fetch(`${shop.base}/api/drawer-slip/${withSlip.slip}`);
  assert.deepEqual(Buffer.from(await served.arrayBuffer()), photo);

  // Shown in a dialog; closing it gives the focus back to the button.
  await show.click();
  const img = page.getByRole('dialog').getByRole('img');
  await shows(page, img);
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await img.elementHandle());
  assert.deepEqual(await img.evaluate((el) => [el.naturalWidth, el.naturalHeight]), [48, 30]);
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement && document.activeElement.textContent === 'Show slip');
  assert.deepEqual(browser.problems, []);
});

test('a staff member never gets the cash screen', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const me = await shop.api('GET', '/api/me');
  await shop.api('POST', '/api/users', { username: 'sami', role: 'staff', pin: '5678' });
  await shop.api('PUT', '/api/users/1', { pin: '1234' });

  // Each signs in and opens the cash screen's address: the owner gets it,
  // the staff member gets neither the screen nor its menu entry.
  const nav = page.getByRole('navigation', { name: 'Screens' });
  const openAs = async (username, pin) => {
    const s = await shop.api('POST', '/api/login', { username, pin });
    await page.goto(shop.base + '/');
    // The first start-up must be over before the session is written: a
    // start-up still asking would drop it on its refusal.
    await page.waitForFunction(() => !document.querySelector('.boot'));
    await page.evaluate(({ token, user }) => { sessionStorage.setItem('cv_token', token); sessionStorage.setItem('cv_user', JSON.stringify(user)); },
      { token: s.token, user: { username: s.username, role: s.role } });
    await page.goto(shop.base + '/#/cash/closing');
    await page.reload();
    await shows(page, nav.getByRole('link', { name: 'Dashboard' }));
    return s.token;
  };
  await openAs(me.username, '1234');
  await shows(page, page.getByRole('region', { name: /^Closing of / }));
  assert.equal(await nav.getByRole('link', { name: 'Cash' }).count(), 1);

  const staff = await openAs('sami', '5678');
  await shows(page, page.getByRole('heading', { level: 1 }));
  assert.equal(await nav.getByRole('link', { name: 'Cash' }).count(), 0);
  assert.equal(await page.getByRole('heading', { name: 'Cash', exact: true }).count(), 0);
  assert.equal(await page.getByRole('region', { name: /^Closing of / }).count(), 0);
  await assert.rejects(shop.api('GET', '/api/closing', undefined, staff), /answered 403/);
  assert.deepEqual(browser.problems, []);
});
