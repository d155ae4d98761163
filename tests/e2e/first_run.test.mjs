// A new shop in a real browser: the owner's dashboard lists the sample shop
// details that tax invoices would still print, each a link to its setting,
// until all are the shop's own; and a new PIN is asked for twice.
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

test('a new owner PIN is typed twice, and once saved sign-in is on while this screen stays open', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const sent = [];
  page.on('request', (r) => { if (r.method() === 'PUT' && new URL(r.url()).pathname.startsWith('/api/users/')) sent.push(r); });
  const ownerHasPin = async (token) => {
    const res = await fetch(`${shop.base}/api/users`, { headers: token ? { 'X-Token': token } : {} });
    assert.equal(res.status, 200);
    return (await res.json()).find((u) => u.username === 'owner').has_pin;
  };

  await page.goto(shop.base + '/#/settings/users');
  await page.getByRole('row', { name: /owner \(you\)/ }).getByRole('button', { name: 'Change…' }).click();
  const pinForm = page.locator('form', { has: page.getByLabel('New PIN') });

  for (const [first, second] of [['1234', '1243'], ['1234', ''], ['1234', '12345']]) {
    await pinForm.getByLabel('New PIN').fill(first);
    await pinForm.getByLabel('Repeat the PIN').fill(second);
    await pinForm.getByRole('button', { name: 'Set' }).click();
    await shows(page, pinForm.getByRole('alert').getByText('The two PINs differ.', { exact: true }));
    assert.equal(sent.length, 0, `${first}/${second}: nothing sent`);
  }
  assert.equal(await ownerHasPin(), 0);

  await pinForm.getByLabel('New PIN').fill('0457');
  await pinForm.getByLabel('Repeat the PIN').fill('0457');
  await pinForm.getByRole('button', { name: 'Set' }).click();
  await shows(page, pinForm.getByText('Sign-in is now on: everyone signs in with their name and PIN (or password); owner signs in with this PIN.'));
  assert.equal(sent.length, 1);

  // The wall is on for anyone without a session; this screen signed in with the PIN.
  assert.equal((await fetch(`${shop.base}/api/me`)).status, 401);
  const token = await page.evaluate(() => sessionStorage.getItem('cv_token'));
  assert.match(token || '', /^[0-9a-f]{64}$/);
  assert.equal(await ownerHasPin(token), 1);
  await page.getByRole('cell', { name: 'set', exact: true }).waitFor();
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Dashboard' }).click();
  await page.getByRole('link', { name: 'New bill' }).waitFor();
  const login = await shop.api('POST', '/api/login', { username: 'owner', pin: '0457' });
  assert.equal(login.role, 'owner');
  assert.deepEqual(browser.problems, []);
});
