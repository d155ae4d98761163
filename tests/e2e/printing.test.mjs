// Printing from the interface, in a real browser: the printer settings with
// a test page, a bill's Print button and a report printed on the shop
// computer's printer. lpstat and lp are small fakes that write down what they
// were asked; the print pages are rendered by Debian's chromium.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

function fakeTools() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'celvano-print-tools-'));
  const script = (name, body) => fs.writeFileSync(path.join(dir, name), `#!/bin/sh\n${body}`, { mode: 0o755 });
  script('lpstat', `[ -f "${dir}/down" ] && { echo 'lpstat: Bad file descriptor' >&2; exit 1; }
case "$1" in -p) printf 'printer Office is idle.\\nprinter Counter is idle.\\n';; -d) echo 'no system default destination';; esac\n`);
  script('lp', `echo "$2" >> "${dir}/jobs.txt"\necho "request id is $2-1"\n`);
  const jobs = () => (fs.existsSync(path.join(dir, 'jobs.txt')) ? fs.readFileSync(path.join(dir, 'jobs.txt'), 'utf8').trim().split('\n') : []);
  return { dir, jobs, down: () => fs.writeFileSync(path.join(dir, 'down'), ''), remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

test('printers in settings, a test page, a bill and a report printed on the shop printer', T, async (t) => {
  const tools = fakeTools();
  const shop = await startProgram({ PATH: tools.dir });
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); tools.remove(); });
  const { page, problems } = browser;

  await page.goto(`${shop.base}/#/settings/printing`);
  await shows(page, page.getByText('print on Office'));
  await page.getByLabel('Printer').selectOption('Counter');
  await page.getByRole('button', { name: 'Print a test page' }).click();
  await shows(page, page.getByText('Sent to the printer Counter.'));
  assert.deepEqual(tools.jobs(), ['Counter']);
  await page.getByRole('button', { name: 'Save printer' }).click();
  await shows(page, page.getByText('Prints now go to Counter.'));
  await shows(page, page.getByText('print on Counter'));

  // A bill's Print button sends the bill to the printer chosen.
  const phone = await shop.api('POST', '/api/phones', { brand: 'Samsung', model: 'Galaxy A54', imei1: '353912110000060', purchase_price: 700, sale_price: 1000 });
  const sale = await shop.api('POST', '/api/sales', { phone_ids: [phone.id], vat_percent: 5, customer_name: 'Lina' });
  await page.goto(`${shop.base}/#/bills/${sale.id}`);
  await shows(page, page.getByRole('heading', { name: sale.invoice_no }));
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  await shows(page, page.getByText('Sent to the printer Counter.'));
  assert.deepEqual(tools.jobs(), ['Counter', 'Counter']);

  // A report as the screen shows it, rendered and printed.
  await page.goto(`${shop.base}/#/reports`);
  await page.getByRole('button', { name: 'Print on the shop printer' }).click();
  await shows(page, page.getByText('Sent to the printer Counter.'));
  assert.equal(tools.jobs().length, 3);
  const saved = fs.readdirSync(path.join(shop.home, 'Documents', 'Celvano Prints'));
  assert.ok(saved.some((n) => n.startsWith('Printer Test ')), saved.join(', '));
  assert.ok(saved.some((n) => n.startsWith('Report ')), saved.join(', '));

  // The owner's shop reports and a repair ticket, which sit outside the
  // screen's own print area, print with what they show.
  const textOf = (prefix) => {
    const dir = path.join(shop.home, 'Documents', 'Celvano Prints');
    const name = fs.readdirSync(dir).find((n) => n.startsWith(prefix));
    assert.ok(name, `no print starting ${prefix}`);
    return execFileSync('pdftotext', [path.join(dir, name), '-'], { encoding: 'utf8' });
  };
  await page.goto(`${shop.base}/#/reports/shop`);
  await page.getByRole('button', { name: 'Print on the shop printer' }).click();
  await shows(page, page.getByText('Sent to the printer Counter.'));
  assert.match(textOf('Shop reports '), /Day book/);
  const job = await shop.api('POST', '/api/repairs', { customer_name: 'Omar Khalid', brand: 'Samsung', model: 'Galaxy S23', issue: 'Battery swells' });
  await page.goto(`${shop.base}/#/repairs`);
  await page.getByRole('button', { name: new RegExp(job.job_no) }).first().click();
  await page.getByRole('button', { name: 'Print ticket' }).click();
  await shows(page, page.getByText('Sent to the printer Counter.'));
  const ticket = textOf(`Repair ${job.job_no}`);
  assert.match(ticket, /Omar Khalid/);
  assert.match(ticket, /Battery swells/);
  assert.equal(tools.jobs().length, 5);

  // With the print system down the settings still load: the saved printer
  // alone is offered, and with none saved the screen says what is wrong.
  tools.down();
  await page.goto(`${shop.base}/#/settings/shop`);
  await page.goto(`${shop.base}/#/settings/printing`);
  await shows(page, page.getByText('print on Counter'));
  assert.deepEqual(await page.getByLabel('Printer').locator('option').allInnerTexts(), ["The computer's default, or the first printer", 'Counter']);
  await page.getByLabel('Printer').selectOption('');
  await page.getByRole('button', { name: 'Save printer' }).click();
  await shows(page, page.getByText('The computer lists no printers.', { exact: false }));
  await shows(page, page.getByText('No printer found', { exact: false }));
  assert.deepEqual(problems, []);
});
