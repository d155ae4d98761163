// Settings → Restore codes: the owner sets a master code, makes a restore
// code of the shop and copies it; on a second, fresh program the code is
// pasted and loaded once the warning that it replaces the shop is confirmed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

test('a restore code is made and copied on one program, pasted and loaded on another', T, async (t) => {
  const from = await startProgram();
  const to = await startProgram();
  const browser = await openBrowser({ width: 1280, height: 900 });
  t.after(async () => { await browser.close(); await from.stop(); await to.stop(); });
  const { page } = browser;
  await from.api('POST', '/api/phones', { brand: 'Nokia', model: 'G21 \u00e9dition', imei1: '353912110000409', purchase_price: 300, sale_price: 450 });

  await page.goto(from.base + '/#/settings/restore');
  const master = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Set a master code' }) });
  await shows(page, master);
  await master.getByLabel(/^New master code/).fill('shop-master');
  await master.getByLabel('Type the new master code again').fill('shop-mister');
  await master.getByRole('button', { name: 'Set master code' }).click();
  await shows(page, master.getByRole('alert').filter({ hasText: 'The two master codes differ.' }));
  await master.getByLabel('Type the new master code again').fill('shop-master');
  await master.getByRole('button', { name: 'Set master code' }).click();
  await shows(page, page.getByRole('heading', { name: 'Change the master code' }));
  assert.equal((await from.api('GET', '/api/vault/status')).has_master, true);

  const make = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Make a restore code' }) });
  await make.getByLabel(/^Master code/).fill('wrong-code');
  await make.getByRole('button', { name: 'Make restore code' }).click();
  await shows(page, make.getByRole('alert').filter({ hasText: 'Wrong master code.' }));
  await make.getByLabel(/^Master code/).fill('shop-master');
  await make.getByRole('button', { name: 'Make restore code' }).click();
  await shows(page, make.getByText(/Restore code made: \d+ tables, 1 phone\./));
  const code = await make.getByLabel('Restore code').inputValue();
  assert.match(code, /^CVR1\.[A-Za-z0-9_-]+=*$/);
  await make.getByRole('button', { name: 'Copy the code' }).click();
  await shows(page, make.getByText('Restore code copied.'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);

  // The fresh program has no master code: only the code and the warning.
  await page.goto(to.base + '/#/settings/restore');
  const load = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Load a restore code' }) });
  await shows(page, load);
  assert.match(await load.getByRole('note').innerText(), /Loading a restore code replaces this shop's data/);
  assert.equal(await load.getByLabel('Master code of this shop').count(), 0);
  await load.getByLabel('Restore code').focus();
  await page.keyboard.press('Control+V');
  assert.equal(await load.getByLabel('Restore code').inputValue(), code);
  await load.getByRole('button', { name: 'Load restore code' }).click();
  await shows(page, load.getByRole('alert').filter({ hasText: 'Tick the box' }));
  assert.equal((await to.api('GET', '/api/phones')).length, 0, 'nothing loads before the warning is confirmed');

  await load.getByLabel("I understand that loading replaces all of this shop's data.").check();
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await load.getByRole('button', { name: 'Load restore code' }).click();
  await shows(page, load.getByText('Restore code loaded.'));
  assert.match(asked, /Every record of this shop is replaced/);
  const done = await load.locator('.restore-done').innerText();
  assert.match(done, /Loaded \d+ tables and 1 phone from a code made \d{4}-\d\d-\d\d \d\d:\d\d/);
  assert.match(done, /before-restore-\d{8}-\d{6}\.db/);

  const phones = await to.api('GET', '/api/phones');
  assert.deepEqual(phones.map((p) => [p.brand, p.model, p.imei1]), [['Nokia', 'G21 \u00e9dition', '353912110000409']]);
  // The receiving shop keeps its own (unset) master code.
  assert.equal((await to.api('GET', '/api/vault/status')).has_master, false);
  assert.deepEqual(browser.problems, []);
});
