// Sending from the screens: a bill through a chosen chat app (saved as a
// PDF for it, or the WhatsApp chat with the program's text), the warranty
// lookup with its card, and the owner's daily report.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

test('a bill is sent through a chat app, and a warranty is looked up and its card sent', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page, problems } = browser;

  const phone = await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy S23', imei1: '356938035643809', sale_price: 1000 });
  const sale = await shop.api('POST', '/api/sales', {
    phone_ids: [phone.id], customer_name: 'Sara', customer_phone: '0501234567', amount_paid: 400, warranty_days: 30,
  });
  const share = await shop.api('GET', `/api/share/bill/${sale.id}`);

  await page.goto(`${shop.base}/#/bills/${sale.id}`);
  await shows(page, page.getByRole('heading', { name: 'INV-1001' }));
  await page.getByRole('button', { name: 'Send…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Send the bill' });
  await shows(page, dialog.getByLabel('Message text'));
  assert.equal(await dialog.getByLabel('Message text').innerText(), share.text);
  // WhatsApp: the chat with the program's text, opened here or in the browser.
  assert.equal(await dialog.getByRole('link', { name: 'Open WhatsApp chat' }).getAttribute('href'), share.url);
  assert.match(share.url, /^https:\/\/wa\.me\/971501234567\?text=/);
  await dialog.getByRole('button', { name: 'Open on this computer' }).click();
  await shows(page, dialog.getByText('WhatsApp opened on this computer.'));

  // Another app: the bill is saved as a PDF to attach there.
  await dialog.getByLabel('Chat app').selectOption('telegram');
  assert.equal(await dialog.getByRole('link', { name: 'Open WhatsApp chat' }).count(), 0);
  await dialog.getByRole('button', { name: 'Save PDF and open Telegram' }).click();
  const saved = path.join(shop.home, 'Documents', 'Orvanta Bills', 'INV-1001.pdf');
  await shows(page, dialog.getByText(`Saved ${saved}.`));
  assert.equal(fs.readFileSync(saved).subarray(0, 5).toString(), '%PDF-');
  await page.keyboard.press('Escape');

  // The reminder of what is still due.
  await page.getByRole('button', { name: 'Remind of due…' }).click();
  const due = page.getByRole('dialog', { name: 'Send a reminder of what is due' });
  await shows(page, due.getByText(/Friendly reminder: \*AED 650\.00\* is still due on bill INV-1001/));
  await page.keyboard.press('Escape');

  // The warranty lookup by part of the IMEI, with the days left and the card.
  await page.getByRole('navigation', { name: 'Bills sections' }).getByRole('button', { name: 'Warranty' }).click();
  await page.getByLabel(/Find a sale by phone number/).fill('80356438');
  await page.getByRole('button', { name: 'Find' }).click();
  const row = page.getByRole('row', { name: /INV-1001/ });
  await shows(page, row);
  await row.getByText('30 day(s) left').waitFor();
  await row.getByText('Samsung Galaxy S23').waitFor();
  await row.getByRole('button', { name: 'Send warranty card…' }).click();
  const card = page.getByRole('dialog', { name: 'Send the warranty card' });
  await shows(page, card.getByText(/DIGITAL WARRANTY CARD/));
  const cardText = await card.getByLabel('Message text').innerText();
  assert.match(cardText, /- Samsung Galaxy S23 \| IMEI 356938035643809/);
  assert.match(cardText, /\*Warranty valid until: \d{4}-\d{2}-\d{2}\*/);
  await page.keyboard.press('Escape');
  await page.getByLabel(/Find a sale by phone number/).fill('nobody');
  await page.getByRole('button', { name: 'Find' }).click();
  await shows(page, page.getByText('No sale matches "nobody".'));

  // The owner's report of the day, with no owner number to send it to yet.
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Dashboard' }).click();
  await page.getByRole('button', { name: "Send today's report…" }).click();
  const daily = page.getByRole('dialog', { name: "Send today's report" });
  await shows(page, daily.getByText(/DAILY REPORT/));
  assert.match(await daily.getByLabel('Message text').innerText(), /Bills: 1 \| Revenue: \*AED 1050\.00\*/);
  await daily.getByText(/No owner number is set/).waitFor();
  assert.deepEqual(problems, []);
});
