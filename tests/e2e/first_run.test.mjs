// A new shop in a real browser: the owner's dashboard lists the sample shop
// details that tax invoices would still print, each a link to its setting,
// until all are the shop's own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

test('the dashboard lists the sample shop details until the owner has changed them all', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const settings = await shop.api('GET', '/api/settings');
  const { setting_defaults: samples } = await shop.api('GET', '/api/lists');

  // The label each detail has on the settings screen, and what the shop writes there.
  const details = [
    ['shop_address', 'Address', 'Al Rigga Road 12, Dubai'],
    ['shop_phone', 'Telephone', '+971 4 222 3344'],
    ['shop_email', 'E-mail', 'sales@rigga-mobiles.ae'],
    ['shop_trn', 'Tax registration line', 'TRN: 100234567800003'],
  ];
  assert.deepEqual(Object.keys(samples).sort(), details.map(([k]) => k).sort());
  for (const [k] of details) assert.equal(settings[k], samples[k], `a new shop holds the sample ${k}`);

  const list = page.getByRole('region', { name: 'Before the first bill' });
  const links = () => list.getByRole('link').allInnerTexts();
  await page.goto(shop.base + '/');
  await shows(page, list);
  assert.deepEqual((await links()).sort(), details.map(([, label]) => label).sort());
  for (const [k, label] of details) await list.getByRole('listitem').filter({ hasText: `${label}: still “${samples[k]}”` }).waitFor();

  // Each link opens its setting with the cursor in it; a saved detail leaves the list.
  let left = details.map(([, label]) => label);
  for (const [k, label, value] of details) {
    await list.getByRole('link', { name: label, exact: true }).click();
    await page.waitForFunction((id) => document.activeElement && document.activeElement.id === id, `setting-${k}`);
    await page.locator(`#setting-${k}`).fill(value);
    await page.getByRole('button', { name: 'Save settings' }).click();
    await shows(page, page.getByText('Settings saved.'));
    assert.equal((await shop.api('GET', '/api/settings'))[k], value);
    await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Dashboard' }).click();
    left = left.filter((l) => l !== label);
    if (left.length) {
      await shows(page, list);
      assert.deepEqual((await links()).sort(), [...left].sort(), `after ${label}`);
    }
  }
  await page.getByRole('link', { name: 'New bill' }).waitFor();
  assert.equal(await list.count(), 0);
  assert.deepEqual(browser.problems, []);
});
