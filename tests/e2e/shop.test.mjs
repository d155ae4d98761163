// The flows a shop lives on, in a real browser against the built program:
// sign in with a PIN, stock a phone, sell it at the till, download the bill,
// take it back; and a staff member who never sees what a phone cost.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const screens = (page) => page.getByRole('navigation', { name: 'Screens' });
// Keyboard use starts where the screen puts the focus.
const focusOn = (page, id) => page.waitForFunction((want) => document.activeElement && document.activeElement.id === want, id);

test('owner signs in with a PIN, stocks a phone, sells it, downloads the bill and takes the phone back', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  // A PIN on the owner account turns the login wall on.
  await shop.api('PUT', '/api/users/1', { pin: '1234' });
  await page.goto(shop.base + '/');

  await page.getByRole('button', { name: /owner/ }).click();
  for (const d of '9999') await page.getByRole('button', { name: d, exact: true }).click();
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByText('Wrong username or PIN.').waitFor();
  for (const d of '1234') await page.getByRole('button', { name: d, exact: true }).click();
  await page.getByRole('button', { name: 'Sign in' }).click();
  await screens(page).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'porcelain');
  // The session lives in this tab only; the checks below use the same token.
  const token = await page.evaluate(() => sessionStorage.getItem('cv_token'));
  assert.match(token, /^[0-9a-f]{64}$/);

  // Stock a phone.
  await screens(page).getByRole('link', { name: 'Stock' }).click();
  await page.getByRole('button', { name: 'Add phone' }).click();
  const add = page.locator('#add-phone');
  await add.getByLabel('Brand').fill('Samsung');
  await add.getByLabel('Model').fill('Galaxy S23');
  await add.getByLabel('Storage').fill('256GB');
  await add.getByLabel('IMEI 1').fill('356938035643809');
  await add.getByLabel('Buy price').fill('700');
  await add.getByLabel('Sale price').fill('1000');
  await add.getByRole('button', { name: 'Save phone' }).click();
  await shows(page, page.getByText('Saved Samsung Galaxy S23 as #00001.'));
  // The same IMEI twice is refused, and the refusal is shown where the user acted.
  await add.getByLabel('IMEI 1').fill('356938035643809');
  await add.getByRole('button', { name: 'Save phone' }).click();
  await add.getByText(/This phone already exists in your inventory/).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Samsung Galaxy S23', exact: true }).click();
  await page.getByRole('button', { name: '#00001' }).waitFor();

  // Sell it: scan the code at the till, change the line price, name the customer.
  await screens(page).getByRole('link', { name: 'Bills & Invoices' }).click();
  const scan = page.getByLabel(/Scan a phone onto the bill/);
  await scan.fill('#00001');
  await scan.press('Enter');
  await shows(page, page.getByText('Added #00001 Samsung Galaxy S23.'));
  const price = page.getByLabel('Price of #00001');
  assert.equal(await price.inputValue(), '1000');
  await price.fill('1200');
  await page.getByLabel('Phone number').fill('0501234567');
  await page.getByLabel('Name', { exact: true }).fill('Sara');
  await page.getByRole('button', { name: 'Save bill' }).click();
  await shows(page, page.getByRole('heading', { name: 'Saved INV-1001' }));
  await page.getByRole('link', { name: 'Open bill INV-1001' }).click();
  await shows(page, page.getByRole('heading', { name: 'INV-1001' }));
  const saleId = Number(new URL(page.url()).hash.split('/').pop());
  const sale = await shop.api('GET', `/api/sales/${saleId}`, undefined, token);
  assert.equal(sale.total, 1260);
  assert.equal(sale.items[0].price, 1200);
  assert.equal(sale.customer_name, 'Sara');
  await page.getByText('AED 1,260.00').first().waitFor();
  const chat = await page.getByLabel('Chat text').innerText();
  assert.match(chat, /\*Total: AED 1260\.00\*/);
  assert.match(chat, /- Samsung Galaxy S23 \(356938035643809\): AED 1200\.00/);
  await page.getByRole('button', { name: 'Copy chat text' }).click();
  await shows(page, page.getByText('Chat text copied.'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), chat);
  // The text and the link are the program's, to the customer's number.
  const share = await shop.api('GET', `/api/share/bill/${saleId}`, undefined, token);
  assert.equal(chat, share.text);
  assert.match(share.url, /^https:\/\/wa\.me\/971501234567\?text=/);
  assert.equal(await page.getByRole('link', { name: 'Send on WhatsApp' }).getAttribute('href'), share.url);

  // The bill as a PDF.
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('link', { name: 'Download PDF' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'INV-1001.pdf');
  const pdf = fs.readFileSync(await download.path());
  assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-');
  assert.ok(pdf.length > 500);

  // Take it back with a refund: it returns to stock.
  await page.getByRole('button', { name: 'Return', exact: true }).click();
  const form = page.locator('#return-form');
  await form.getByLabel('Refund (AED)').fill('1260');
  await form.getByRole('button', { name: 'Record return' }).click();
  await shows(page, page.getByText('returned', { exact: true }));
  const returns = await shop.api('GET', '/api/returns', undefined, token);
  assert.equal(returns.length, 1);
  assert.equal(returns[0].refund_amount, 1260);
  assert.equal(returns[0].invoice_no, 'INV-1001');
  const phone = await shop.api('GET', '/api/phones/code/%2300001', undefined, token);
  assert.equal(phone.status, 'In Stock');
  assert.deepEqual(browser.problems, []);
});

test('a staff member works the shop by keyboard and never sees a cost or a profit', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  // The owner stocks two phones with telltale costs, books a repair, sells one,
  // then adds a staff member and turns the login wall on.
  const sold = await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 14', imei1: '353912110000011', purchase_price: 777.77, sale_price: 1234.5 });
  const kept = await shop.api('POST', '/api/phones', { brand: 'Xiaomi', model: 'Redmi 12', imei1: '353912110000029', purchase_price: 555.55, sale_price: 650 });
  await shop.api('POST', '/api/phone-repairs', { phone_id: kept.id, part: 'Battery', amount: 44.44, source: 'Drawer' });
  await shop.api('POST', '/api/sales', { phone_ids: [sold.id], customer_phone: '0509999999', customer_name: 'Omar', amount_paid: 1000 });
  await shop.api('POST', '/api/users', { username: 'sami', role: 'staff', pin: '5678' });
  await shop.api('PUT', '/api/users/1', { pin: '1234' });
  const secrets = ['777.77', '555.55', '44.44', '456.73', '599.99', '499.99'];

  const seesNoCost = async (where) => {
    const text = await page.locator('body').innerText();
    const markup = await page.content();
    for (const s of secrets) {
      assert.ok(!text.includes(s) && !markup.includes(s), `${where} shows ${s}`);
    }
    assert.doesNotMatch(text, /\b(Buy price|Net cost|Profit|Cost)\b/, `${where} names a cost or profit`);
  };

  // Sign in with the keyboard alone.
  await page.goto(shop.base + '/');
  await page.getByRole('button', { name: /sami/ }).focus();
  await page.keyboard.press('Enter');
  await focusOn(page, 'pin');
  await page.keyboard.type('5678');
  await page.keyboard.press('Enter');
  await screens(page).waitFor();
  const nav = await screens(page).innerText();
  assert.doesNotMatch(nav, /Settings/);
  await seesNoCost('the dashboard');

  await screens(page).getByRole('link', { name: 'Stock' }).click();
  await page.getByLabel('Status').selectOption('');
  await page.getByRole('button', { name: 'Show' }).click();
  await page.getByRole('button', { name: 'Xiaomi Redmi 12', exact: true }).waitFor();
  await seesNoCost('the stock by model');
  await page.getByRole('button', { name: 'Xiaomi Redmi 12', exact: true }).click();
  await page.getByRole('button', { name: '#00002' }).waitFor();
  await seesNoCost('the stock list');

  const find = page.getByLabel(/Find a phone/);
  await find.fill('353912110000029');
  await find.press('Enter');
  await page.getByRole('dialog').getByText('Quality check').waitFor();
  await page.getByRole('dialog').getByText('repair cost').waitFor();
  await seesNoCost('the file of a phone in stock');
  await page.keyboard.press('Escape');

  // The till, by keyboard: the scan box has the focus, Ctrl+Enter saves.
  await screens(page).getByRole('link', { name: 'Bills & Invoices' }).click();
  await focusOn(page, 'till-scan');
  await page.keyboard.type('#00002');
  await page.keyboard.press('Enter');
  await page.getByText('Added #00002 Xiaomi Redmi 12.').waitFor();
  await page.getByLabel('Price of #00002').fill('100');
  await page.keyboard.press('Control+Enter');
  const question = page.getByRole('dialog', { name: 'Please confirm' });
  await shows(page, question.getByText(/below what the shop paid/));
  await seesNoCost('the loss question');
  await question.getByRole('button', { name: 'Save anyway' }).click();
  // The owner approves it with their PIN at the till.
  const approval = page.getByRole('dialog', { name: "Owner's approval" });
  await shows(page, approval.getByText('The owner must approve this sale below cost with their PIN.'));
  await approval.getByLabel('Owner PIN').fill('0000');
  await approval.getByRole('button', { name: 'Approve and save' }).click();
  await shows(page, approval.getByText('Wrong owner PIN.'));
  await approval.getByLabel('Owner PIN').fill('1234');
  await approval.getByRole('button', { name: 'Approve and save' }).click();
  await shows(page, page.getByRole('heading', { name: 'Saved INV-1002' }));
  await seesNoCost('the saved sale and its receipt');
  await page.getByRole('link', { name: 'Open bill INV-1002' }).click();
  await shows(page, page.getByRole('heading', { name: 'INV-1002' }));
  await seesNoCost('the new bill');

  await page.getByRole('button', { name: 'Bills', exact: true }).click();
  await page.getByRole('link', { name: 'INV-1001' }).waitFor();
  await seesNoCost('the bill list');
  await page.getByRole('link', { name: 'INV-1001' }).click();
  await page.getByRole('heading', { name: 'INV-1001' }).waitFor();
  await seesNoCost('a bill sold by the owner');

  await screens(page).getByRole('link', { name: 'Reports' }).click();
  const kinds = page.getByRole('navigation', { name: 'Report kinds' });
  assert.doesNotMatch(await kinds.innerText(), /Profit/);
  for (const kind of ['Invoices', 'Items sold', 'By model', 'Net sales by day', 'Collection', 'One bill']) {
    await kinds.getByRole('button', { name: kind, exact: true }).click();
    await shows(page, page.locator('.print-area').getByText(`${kind} · `));
    await page.getByRole('status').filter({ hasText: 'Loading' }).waitFor({ state: 'detached' });
    await seesNoCost(`the ${kind} report`);
  }
  await page.getByRole('button', { name: 'INV-1001' }).click();
  await page.getByRole('heading', { name: 'INV-1001' }).waitFor();
  await seesNoCost('the one-bill report');

  // What the program itself would tell staff stays hidden from them too.
  const sales = await shop.api('POST', '/api/login', { username: 'sami', pin: '5678' });
  const list = await shop.api('GET', '/api/sales', undefined, sales.token);
  assert.equal(list.length, 2);
  assert.ok(list.every((s) => !('profit' in s)));
  assert.deepEqual(browser.problems, []);
});
