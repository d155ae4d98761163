// An install whose interface files are incomplete: the page says so and what
// to do, instead of showing its start-up line for ever.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser } from './support.mjs';

const T = { timeout: 120000 };
const INCOMPLETE = 'The interface files are incomplete: reinstall the program.';

for (const missing of ['/vendor/preact.module.js', '/vendor/htm.module.js', '/app.js']) {
  test(`a missing ${missing} is reported on the page`, T, async (t) => {
    const shop = await startProgram();
    const browser = await openBrowser();
    t.after(async () => { await browser.close(); await shop.stop(); });
    const { page } = browser;
    // The program's own answer for a file that is not there.
    await page.route(`**${missing}`, (route) => route.fulfill({ status: 404, contentType: 'text/html', body: 'Not Found' }));
    await page.goto(shop.base + '/');
    // Well before the page's own 15-second fallback: the failed load itself tells.
    const alert = page.getByRole('alert');
    await alert.waitFor({ timeout: 10000 });
    assert.equal(await alert.innerText(), INCOMPLETE);
  });
}

test('a complete install never shows the sentence', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  await page.goto(shop.base + '/');
  await page.waitForFunction(() => window.cvStarted === true);
  assert.equal(await page.getByText(INCOMPLETE).count(), 0);
});
