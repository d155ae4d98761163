// The customer display in a real browser, beside the till that feeds it: it
// follows the cart as phones are rung up and priced (fast typing coalesced,
// the newest figure last), shows a name holding markup as plain text, thanks
// the customer after the sale and goes back to its welcome when the bill is
// emptied. The owner finds its address in Settings, and a new key shuts the
// old address out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const WELCOME = 'Your bill will appear here.';

async function scanCode(page, code) {
  const scan = page.getByLabel(/Scan a phone onto the bill/);
  await scan.fill(code);
  await scan.press('Enter');
}

// The display's bill as the customer reads it.
async function billOf(display) {
  return display.evaluate(() => ({
    items: [...document.querySelectorAll('#bill .item')].map((li) => [li.querySelector('.name').textContent, li.querySelector('.price').textContent]),
    total: document.querySelector('#bill .total')?.textContent || '',
    message: document.querySelector('#bill .msg')?.textContent || '',
    idle: document.getElementById('bill').textContent.includes('Your bill will appear here.'),
    markup: document.querySelectorAll('#bill b, #bill img, #bill script').length,
  }));
}

// Waits until the display shows what want says (a function of its bill).
async function displayShows(display, want, what, timeout = 6000) {
  const start = Date.now();
  let last;
  while (Date.now() - start < timeout) {
    last = await billOf(display);
    if (want(last)) return Date.now() - start;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`the display did not show ${what} within ${timeout} ms; it shows ${JSON.stringify(last)}`);
}

test('the customer display follows the till: lines, total, markup as text, thanks, welcome', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  await shop.api('PUT', '/api/settings', { shop_name: 'Zed Phones' });
  await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy A54', storage: '128GB', imei1: '356938035643809', sale_price: 1000 });
  await shop.api('POST', '/api/phones', { brand: 'Nokia', model: '<b>Bold</b> <img src=x onerror="window.hacked=1">', imei1: '356938035643817', sale_price: 200 });
  const key = (await shop.api('GET', '/api/settings')).display_key;
  assert.match(key, /^[0-9a-f]{8}$/);

  const till = browser.page;
  const display = await browser.context.newPage();
  const displayProblems = [];
  display.on('pageerror', (e) => displayProblems.push(e.message));
  await display.goto(`${shop.base}/display?key=${key}`);
  assert.equal(await display.title(), 'Zed Phones - Customer Display');
  await shows(display, display.getByText(WELCOME));

  // The owner finds the display's address, key and all, in Settings.
  await till.goto(shop.base + '/#/settings/display');
  const address = till.getByLabel('Display address');
  await shows(till, address);
  assert.equal(await address.inputValue(), `${shop.base}/display?key=${key}`);

  await till.goto(shop.base + '/#/bills/new');
  await scanCode(till, '#00001');
  await shows(till, till.getByText('Added #00001 Samsung Galaxy A54.'));
  const took = await displayShows(display, (b) => b.items.length === 1 && b.total === 'AED 1050.00', 'the first phone');
  // The display asks every 2 s and the till pushes within a quarter second:
  // the change shows by the display's next ask or the one after.
  assert.ok(took < 4500, `the display took ${took} ms to follow the till`);
  assert.deepEqual((await billOf(display)).items, [['Samsung Galaxy A54 128GB', 'AED 1000.00']]);

  await scanCode(till, '#00002');
  await shows(till, till.getByText(/Added #00002/));
  await displayShows(display, (b) => b.items.length === 2 && b.total === 'AED 1260.00', 'the second phone');
  let bill = await billOf(display);
  assert.deepEqual(bill.items[1], ['Nokia <b>Bold</b> <img src=x onerror="window.hacked=1">', 'AED 200.00']);
  assert.equal(bill.markup, 0, 'an item name is never read as markup');
  assert.equal(await display.evaluate(() => window.hacked), undefined);

  // Typing a price fast sends a few pushes, and the last figure wins.
  let pushes = 0;
  till.on('request', (r) => { if (r.url().endsWith('/api/display/push')) pushes += 1; });
  const price = till.getByLabel('Price of #00001');
  await price.fill('');
  await price.pressSequentially('123456', { delay: 15 });
  await displayShows(display, (b) => b.total === 'AED 129838.80', 'the typed price');
  assert.deepEqual((await billOf(display)).items[0], ['Samsung Galaxy A54 128GB', 'AED 123456.00']);
  assert.ok(pushes <= 4, `${pushes} pushes for one burst of typing`);

  // Emptying the bill brings the welcome back.
  await till.getByRole('button', { name: 'Remove #00001' }).click();
  await displayShows(display, (b) => b.items.length === 1 && b.total === 'AED 210.00', 'one line left');
  await till.getByRole('button', { name: 'Remove #00002' }).click();
  await displayShows(display, (b) => b.idle && b.items.length === 0, 'its welcome');

  // A sale ends with the thanks, and a new sale with the welcome.
  await scanCode(till, '#00002');
  await displayShows(display, (b) => b.items.length === 1, 'the phone rung up again');
  await till.getByRole('button', { name: 'Save bill' }).click();
  await shows(till, till.getByRole('heading', { name: 'Saved INV-1001' }));
  await displayShows(display, (b) => b.message === 'Thank you for your purchase!' && b.total === 'AED 210.00', 'the thanks');
  bill = await billOf(display);
  assert.equal(bill.items.length, 1);
  await till.getByRole('button', { name: 'New sale' }).click();
  await displayShows(display, (b) => b.idle, 'its welcome after the sale');

  // A wrong key shows only the welcome, whatever is on the till.
  await scanCode(till, '#00001');
  await displayShows(display, (b) => b.items.length === 1, 'the next bill');
  const stranger = await browser.context.newPage();
  const refused = stranger.waitForResponse((r) => r.url().includes('/api/display?key=') && r.status() === 403);
  await stranger.goto(`${shop.base}/display?key=00000000`);
  await refused;
  await stranger.waitForTimeout(600);
  const seen = await billOf(stranger);
  assert.ok(seen.idle && seen.items.length === 0, `a wrong key sees ${JSON.stringify(seen)}`);

  // A new key from Settings (leaving the till clears the display): the next
  // bill shows at the new address, never at the old one.
  await till.goto(shop.base + '/#/settings/display');
  await displayShows(display, (b) => b.idle, 'its welcome once the till is left');
  till.once('dialog', (d) => d.accept());
  await till.getByRole('button', { name: 'Make a new key' }).click();
  await shows(till, till.getByText('New key saved.'));
  const renewed = (await shop.api('GET', '/api/settings')).display_key;
  assert.match(renewed, /^[0-9a-f]{8}$/);
  assert.notEqual(renewed, key);
  assert.equal(await till.getByLabel('Display address').inputValue(), `${shop.base}/display?key=${renewed}`);
  await stranger.goto(`${shop.base}/display?key=${renewed}`);
  await till.goto(shop.base + '/#/bills/new');
  await scanCode(till, '#00001');
  await displayShows(stranger, (b) => b.items.length === 1, 'the bill under the new key');
  await display.waitForTimeout(1000);
  assert.ok((await billOf(display)).idle, 'the old address shows only the welcome');

  assert.deepEqual(displayProblems, []);
  assert.deepEqual(browser.problems, []);
});
