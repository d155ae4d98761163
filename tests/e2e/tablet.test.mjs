// The interface on a tablet and at the counter: at 768 px the lists are cards
// with no sideways scrolling, at 1024 px the menu keeps to one row, and a
// bill shows its cost and profit only when the owner opens them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

const noSidewaysScroll = (page) => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);

test('lists are cards on a tablet, the menu keeps to one row, and a bill hides its cost at the counter', T, async (t) => {
  const shop = await startProgram();
  t.after(async () => { await shop.stop(); });
  const id = (await shop.api('POST', '/api/phones', {
    brand: 'Samsung', model: 'Galaxy S24 Ultra', imei1: '353912110000011', purchase_price: 3100, sale_price: 3650, color: 'Titanium Violet',
  })).id;
  await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 15 Pro Max', imei1: '353912110000029', sale_price: 4299 });
  const sale = await shop.api('POST', '/api/sales', { phone_ids: [id], customer_name: 'Mariam Al Hashimi', customer_phone: '0501234567' });

  const tablet = await openBrowser({ width: 768, height: 1024 });
  t.after(async () => { await tablet.close(); });
  for (const [route, ready] of [['#/inventory', 'Apple iPhone 15 Pro Max'], ['#/bills/list', sale.invoice_no]]) {
    await tablet.page.goto(shop.base + '/' + route);
    const row = tablet.page.locator('table.table tbody tr').first();
    await shows(tablet.page, row.getByText(ready, { exact: true }));
    assert.ok(await noSidewaysScroll(tablet.page), `${route} scrolls sideways at 768 px`);
    // The row is a card: its cells stack, each named after its column.
    const cells = row.locator('td');
    const first = await cells.nth(0).boundingBox();
    const second = await cells.nth(1).boundingBox();
    assert.ok(second.y > first.y, `${route}: the cells of a row stack`);
    assert.notEqual(await cells.nth(1).getAttribute('data-label'), null);
  }

  const counter = await openBrowser({ width: 1024, height: 768 });
  t.after(async () => { await counter.close(); });
  const { page } = counter;
  await page.goto(shop.base + `/#/bills/${sale.id}`);
  await shows(page, page.getByRole('heading', { name: sale.invoice_no }));
  const links = await page.locator('.mainnav a').evaluateAll((as) => as.map((a) => a.getBoundingClientRect().top));
  assert.equal(new Set(links.map(Math.round)).size, 1, 'the menu wraps at 1024 px');
  // Every entry shows whole: none cut off by the menu's edge or the user box,
  // none broken over two lines.
  const menu = await page.locator('.mainnav').evaluate((nav) => {
    const box = nav.getBoundingClientRect();
    const user = document.querySelector('.userbox').getBoundingClientRect();
    return {
      overflows: nav.scrollWidth > nav.clientWidth,
      entries: [...nav.querySelectorAll('a')].map((a) => {
        const r = a.getBoundingClientRect();
        const css = getComputedStyle(a);
        const textHeight = r.height - parseFloat(css.paddingTop) - parseFloat(css.paddingBottom);
        return { text: a.textContent, lines: Math.round(textHeight / parseFloat(css.lineHeight)),
          cut: r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.right > user.left + 0.5 || a.scrollWidth > a.clientWidth };
      }),
    };
  });
  assert.equal(menu.overflows, false, 'the menu overflows at 1024 px');
  assert.ok(menu.entries.some((e) => e.text === 'Repairs'));
  for (const e of menu.entries) {
    assert.equal(e.cut, false, `${e.text} is cut off at 1024 px`);
    assert.equal(e.lines, 1, `${e.text} takes ${e.lines} lines at 1024 px`);
  }
  assert.ok(await noSidewaysScroll(page));

  const bill = page.locator('.bill-view');
  assert.doesNotMatch(await bill.innerText(), /\b(Cost|Profit)\b|3,100\.00/);
  await page.getByRole('button', { name: 'Show cost and profit' }).click();
  await shows(page, bill.getByText('Profit', { exact: true }));
  assert.match(await bill.innerText(), /3,100\.00/);
  await page.getByRole('button', { name: 'Hide cost and profit' }).click();
  assert.doesNotMatch(await bill.innerText(), /\b(Cost|Profit)\b/);
});
