// The stock screen on a shop with more phones than one page: the phones by
// model, a model's units a page at a time, filter choices and a search that
// ask the server, and never a request for the whole phone list.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

test('the stock screen pages a model and searches on the server without loading the whole list', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  const imeis = Array.from({ length: 105 }, (_, i) => `3539121${String(i).padStart(8, '0')}`);
  await shop.api('POST', '/api/phones/bulk', { brand: 'Apple', model: 'iPhone 13', quantity: 105, imeis, sale_price: 2000 });
  await shop.api('POST', '/api/phones', { brand: 'Nokia', model: 'G42', imei1: '353912119999990', sale_price: 400 });
  const asked = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/api/phones')) asked.push(url);
  });

  await page.goto(shop.base + '/#/inventory');
  const apple = page.getByRole('button', { name: 'Apple iPhone 13', exact: true });
  await shows(page, apple);
  assert.equal(await page.locator('table.models tbody tr').count(), 2);
  assert.deepEqual(await page.getByLabel('Brand').locator('option').allInnerTexts(), ['All brands', 'Apple (105)', 'Nokia (1)']);

  // The model's units, newest first, a hundred at a time.
  await apple.click();
  const units = page.locator('table.phones tbody tr');
  await page.getByText('1–100 of 105').waitFor();
  assert.equal(await units.count(), 100);
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('101–105 of 105').waitFor();
  assert.equal(await units.count(), 5);
  await page.getByRole('button', { name: '#00001' }).waitFor();
  await page.getByRole('button', { name: '← All models' }).click();

  // Typing searches by itself once it pauses, not at every key.
  await page.getByLabel('Search').pressSequentially('353912119999990', { delay: 20 });
  await page.getByRole('button', { name: 'Nokia G42', exact: true }).waitFor();
  await apple.waitFor({ state: 'detached' });
  const searches = asked.filter((u) => u.pathname === '/api/phones/models' && u.searchParams.get('q'));
  assert.ok(searches.length < 4, `${searches.length} searches for one typed IMEI`);
  assert.equal(searches.at(-1).searchParams.get('q'), '353912119999990');

  // Every list came a page at a time, and the filter choices once.
  const lists = asked.filter((u) => u.pathname === '/api/phones');
  assert.ok(lists.length > 0);
  for (const u of lists) {
    const limit = u.searchParams.get('limit');
    assert.ok(limit !== null && Number(limit) <= 100, `${u.pathname}${u.search} asks for the whole list`);
  }
  assert.equal(asked.filter((u) => u.pathname === '/api/phones/filters').length, 1);
  assert.deepEqual(browser.problems, []);
});
