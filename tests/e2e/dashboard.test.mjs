// The dashboard in figures and charts: the owner's charts are drawn with the
// day's bills in them and follow the theme, and a staff member's dashboard
// holds counts only, never a money figure.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

// The chart on the canvas named `name`: its labels and series, and how many
// of its pixels are painted.
const chartOf = (page, name) => page.evaluate((n) => {
  const canvas = document.querySelector(`[data-chart="${n}"] canvas`);
  const chart = canvas && window.Chart && window.Chart.getChart(canvas);
  if (!chart) return null;
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  let painted = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted++;
  return { labels: chart.data.labels, series: chart.data.datasets.map((d) => d.data), painted, legend: chart.options.plugins.legend.labels.color };
}, name);

async function waitChart(page, name) {
  await page.waitForFunction((n) => {
    const c = document.querySelector(`[data-chart="${n}"] canvas`);
    return c && window.Chart && window.Chart.getChart(c);
  }, name);
  return chartOf(page, name);
}

test('the owner sees the day in charts, and a staff member sees no money', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  // Two bills today, no VAT: 1000 on a phone that cost 800 and 700 on one
  // that cost 500; one Nokia stays in stock.
  const a = await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 14', imei1: '353912110000102', purchase_price: 800, sale_price: 1000 });
  const b = await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy A55', imei1: '353912110000110', purchase_price: 500, sale_price: 700 });
  await shop.api('POST', '/api/phones', { brand: 'Nokia', model: 'G42', imei1: '353912110000128', purchase_price: 300, sale_price: 450 });
  await shop.api('POST', '/api/sales', { phone_ids: [a.id], vat_percent: 0, payment_method: 'Cash', customer_name: 'Huda' });
  await shop.api('POST', '/api/sales', { phone_ids: [b.id], vat_percent: 0, payment_method: 'Cash', customer_name: 'Omar' });

  await page.goto(shop.base + '/#/dashboard');
  const sales = await waitChart(page, 'sales');
  // Fourteen days, today last: 1,700 of sales and 200 + 200 of gross profit.
  assert.equal(sales.labels.length, 14);
  assert.deepEqual(sales.series.map((s) => s.at(-1)), [1700, 400]);
  assert.ok(sales.painted > 500, 'the sales chart is drawn');
  const brands = await waitChart(page, 'brands');
  assert.deepEqual([brands.labels, brands.series], [['Nokia'], [[1]]]);
  assert.ok(brands.painted > 100);
  const methods = await waitChart(page, 'methods');
  assert.deepEqual([methods.labels, methods.series], [['Cash'], [[1700]]]);
  // Today's net: the two gross profits, nothing spent or refunded.
  assert.match(await page.locator('[data-period="day"] .figure').innerText(), /400\.00/);

  // The same chart takes new figures in place: by month, this month last.
  await page.getByRole('group', { name: 'Chart period' }).getByRole('button', { name: 'Months' }).click();
  await page.waitForFunction(() => window.Chart.getChart(document.querySelector('[data-chart="sales"] canvas')).data.labels.length === 12);
  assert.deepEqual((await chartOf(page, 'sales')).series.map((s) => s.at(-1)), [1700, 400]);

  // A dark theme: the chart's text takes the theme's light text colour.
  const light = (await chartOf(page, 'sales')).legend;
  await page.getByRole('combobox', { name: 'Theme' }).selectOption('noir');
  await page.waitForFunction((before) => window.Chart.getChart(document.querySelector('[data-chart="sales"] canvas')).options.plugins.legend.labels.color !== before, light);
  assert.equal((await chartOf(page, 'sales')).legend, '#e8e6e3');
  assert.deepEqual(browser.problems, []);

  // A staff member signs in (an owner's PIN turns sign-in on).
  await shop.api('POST', '/api/users', { username: 'sami', role: 'staff', pin: '5678' });
  await shop.api('PUT', '/api/users/1', { pin: '1234' });
  const s = await shop.api('POST', '/api/login', { username: 'sami', pin: '5678' });
  await page.evaluate(({ token, user }) => { sessionStorage.setItem('cv_token', token); sessionStorage.setItem('cv_user', JSON.stringify(user)); },
    { token: s.token, user: { username: s.username, role: s.role } });
  await page.reload();
  const board = page.locator('.board');
  await shows(page, board.getByRole('heading', { name: 'In stock' }));
  await waitChart(page, 'brands');
  const text = await board.innerText();
  // Counts are there: today's two bills and one phone in stock.
  assert.match(await page.locator('.kpi').filter({ hasText: "Today's bills" }).locator('.figure').innerText(), /^2$/);
  assert.match(await page.locator('.kpi').filter({ hasText: 'In stock' }).locator('.figure').innerText(), /^1$/);
  // No money anywhere: no amount with cents, no currency, no money panel or chart.
  assert.doesNotMatch(text, /\d\.\d\d|AED|Profit|profit|Money/);
  assert.equal(await page.locator('[data-chart="sales"], [data-chart="methods"], .money').count(), 0);
  assert.deepEqual(browser.problems, []);
});
