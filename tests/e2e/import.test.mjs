// Importing phones from the stock screen: a CSV file dropped on the import
// window and a workbook picked with the file chooser, the program's work
// shown while a large file is saved, the report with each skipped row and its
// reason, a refused file's own text, and the template the window offers.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };
const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'import');

test('import: drop or pick a file, see it read and saved, and the report of added and skipped rows', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser({ width: 1280, height: 900 });
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;

  await page.goto(shop.base + '/#/inventory');
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Import phones from a spreadsheet' });
  await shows(page, dialog);

  // The template named by the header refusal: a CSV of the header row.
  const template = await dialog.getByRole('link', { name: 'Download the template' }).getAttribute('href');
  const res = await fetch(shop.base + template);
  assert.equal(res.status, 200);
  assert.match(await res.text(), /^Brand,Model,.*IMEI 1,.*Cost,Sale Price,Currency,Supplier,Purchase Date,Status,Notes\r\n$/);

  // A CSV dropped on the window, paid from the drawer.
  const csv = fs.readFileSync(path.join(FIXTURES, 'stock.csv')).toString('base64');
  const dropped = await page.evaluateHandle((b64) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'stock.csv', { type: 'text/csv' }));
    return dt;
  }, csv);
  await dialog.getByTestId('import-drop').dispatchEvent('drop', { dataTransfer: dropped });
  await shows(page, dialog.getByText('stock.csv', { exact: true }));
  await dialog.getByLabel('Paid from').selectOption('Drawer');
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  const report = dialog.getByRole('region', { name: 'Import report' });
  await shows(page, report);
  assert.match(await report.innerText(), /3 phone\(s\) added from stock\.csv, 4 row\(s\) skipped\./);
  assert.match(await report.innerText(), /8 row\(s\) under the header · total cost AED 3,050\.00 · paid from Drawer/);
  const skipped = await report.locator('table.import-skipped tbody tr').allInnerTexts();
  assert.deepEqual(skipped.map((r) => r.split('\t')[0]), ['7', '8', '9', '10']);
  assert.match(skipped[0], /No exchange rate saved for USD yet\. .* Row skipped\./);
  assert.match(skipped[1], /Cost “n\/a” is not a number — row skipped\./);
  assert.match(skipped[3], /IMEI 356789012345679 appears twice in the file \(first at row 5\) — this row skipped\./);

  // A large workbook-sized CSV picked with the file chooser: the window says
  // the program is reading and saving once the file has gone out.
  let big = 'Brand,Model,IMEI,Cost\n';
  for (let i = 0; i < 2000; i++) big += `Samsung,Galaxy A15,${861000000000000 + i},500\n`;
  await dialog.evaluate((el) => {
    window.importPhases = [];
    new MutationObserver(() => {
      const s = el.querySelector('.status.busy');
      if (s && !window.importPhases.includes(s.textContent.trim())) window.importPhases.push(s.textContent.trim());
    }).observe(el, { subtree: true, childList: true, characterData: true });
  });
  await dialog.getByLabel('Spreadsheet file').setInputFiles({ name: 'lot.csv', mimeType: 'text/csv', buffer: Buffer.from(big) });
  await dialog.getByLabel('Paid from').selectOption('');
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await shows(page, report.getByText('2000 phone(s) added from lot.csv.'));
  const phases = await page.evaluate(() => window.importPhases);
  assert.ok(phases.includes('Reading and saving…'), `phases seen: ${phases.join(' | ')}`);
  assert.equal(await report.locator('table.import-skipped').count(), 0);
  await report.getByText('Phones added (the first 50)').click();
  assert.equal(await report.locator('ul.import-added li').count(), 50);

  // A workbook picked again that the program refuses: its own text.
  await dialog.getByLabel('Spreadsheet file').setInputFiles({ name: 'prices.csv', mimeType: 'text/csv', buffer: Buffer.from('Name,Price\nApple,5\n') });
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await shows(page, dialog.getByRole('alert').filter({ hasText: 'No header row with Brand/Model columns was found in the first 15 rows.' }));

  // The LibreOffice workbook, picked from disk.
  await dialog.getByLabel('Spreadsheet file').setInputFiles(path.join(FIXTURES, 'costprice.xlsx'));
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await shows(page, report.getByText('2 phone(s) added from costprice.xlsx.'));
  assert.equal((await shop.api('GET', '/api/phones?q=OnePlus')).length, 2);
  assert.deepEqual(browser.problems, []);
});
