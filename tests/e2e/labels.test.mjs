// Labels: the stickers screen prints one label per label-sized page with the
// price, read back from the printed PDF by poppler's tools and zbarimg, and offers each
// label's barcode as a PNG download.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

test('labels print one to a label-sized page with their price, and download as PNG', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  const dir = mkdtempSync(join(tmpdir(), 'labels-'));
  t.after(async () => { await browser.close(); await shop.stop(); rmSync(dir, { recursive: true, force: true }); });
  const { page } = browser;

  await shop.api('POST', '/api/phones', { brand: 'Apple', model: 'iPhone 13', imei1: '353912110000011', sale_price: 2150 });
  await shop.api('POST', '/api/phones', { brand: 'Nokia', model: 'G42', imei1: '353912110000029', sale_price: 399.5 });

  await page.goto(shop.base + '/#/stickers');
  await shows(page, page.getByText('#00001 Apple iPhone 13'));
  await page.getByRole('button', { name: 'Pick all shown' }).click();
  await page.getByRole('button', { name: 'Print 2 label(s)' }).waitFor();

  // What the browser prints, as a PDF that honours the page size the screen asks for.
  await page.emulateMedia({ media: 'print' });
  const pdf = join(dir, 'labels.pdf');
  writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+2$/m, info);
  const [w, h] = info.match(/^Page size:\s+([\d.]+) x ([\d.]+) pts/m).slice(1).map(Number);
  // 50 mm x 30 mm is 141.7 x 85.0 points.
  assert.ok(Math.abs(w - 141.7) < 1 && Math.abs(h - 85.0) < 1, info);
  const pages = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f');
  assert.match(pages[0], /iPhone 13/);
  assert.match(pages[0], /AED 2,150\.00/);
  assert.match(pages[1], /G42/);
  assert.match(pages[1], /AED 399\.50/);
  // The printed barcode still scans: zbarimg reads the code from the first page.
  execFileSync('pdftoppm', ['-r', '600', '-f', '1', '-l', '1', '-png', pdf, join(dir, 'page')]);
  const scanned = execFileSync('zbarimg', ['-q', '--raw', join(dir, 'page-1.png')], { encoding: 'utf8' });
  assert.equal(scanned.trim(), '#00001');
  await page.emulateMedia({ media: 'screen' });

  // Each label's barcode downloads as a PNG.
  const link = page.getByRole('link', { name: 'Download PNG' }).first();
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  const png = join(dir, download.suggestedFilename());
  await download.saveAs(png);
  assert.match(download.suggestedFilename(), /^label-\d+\.png$/);
  assert.deepEqual([...readFileSync(png).subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
});
