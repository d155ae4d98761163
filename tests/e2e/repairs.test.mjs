// The repairs screen on a tablet: a phone taken in with an advance, photos
// taken through the file input before and after the repair, the job moved
// along the board to delivery with its final price, and found again by search.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, openBrowser, shows } from './support.mjs';

const T = { timeout: 180000 };

// A small PNG drawn by the browser, as a tablet's camera would hand it over.
const drawPhoto = (page, colour) => page.evaluate((fill) => {
  const c = document.createElement('canvas');
  c.width = 40; c.height = 24;
  const g = c.getContext('2d');
  g.fillStyle = fill; g.fillRect(0, 0, 40, 24);
  return c.toDataURL('image/png').split(',')[1];
}, colour).then((b64) => Buffer.from(b64, 'base64'));

test('a repair job from intake to delivery, with before and after photos, found by search', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser({ width: 768, height: 1024 });
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  // Another customer's job, which the search must leave out.
  await shop.api('POST', '/api/repairs', { customer_name: 'Omar Khalid', customer_phone: '0559876543', brand: 'Samsung', model: 'Galaxy S23', issue: 'Battery swells' });

  await page.goto(shop.base + '/');
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Repairs' }).click();
  await shows(page, page.getByRole('heading', { name: 'Repairs', level: 1 }));
  const received = page.getByRole('region', { name: /^Received/ });
  await shows(page, received.getByRole('button', { name: /RP-1001/ }));

  // Intake: the problem left out is refused in the program's words, and nothing is kept.
  await page.getByRole('button', { name: 'New job' }).click();
  const intake = page.getByRole('dialog', { name: 'New repair job' });
  await intake.getByLabel('Customer name').fill('Layla Haddad');
  await intake.getByLabel('Customer phone').fill('0501112233');
  await intake.getByLabel('Brand').fill('Apple');
  await intake.getByLabel('Model').fill('iPhone 13');
  await intake.getByLabel('IMEI or serial').fill('356789104512346');
  await intake.getByLabel('Estimate').fill('350');
  await intake.getByLabel('Advance paid now').fill('100');
  await intake.getByLabel('Technician').fill('Rashid');
  await intake.getByRole('button', { name: 'Take in' }).click();
  await shows(page, intake.getByRole('alert').getByText('Describe the problem.', { exact: true }));
  assert.equal((await shop.api('GET', '/api/repairs')).length, 1);
  await intake.getByLabel('Problem').fill('Cracked screen, touch dead at the top');
  await intake.getByRole('button', { name: 'Take in' }).click();

  // Straight on to the new job's card.
  const card = page.getByRole('dialog', { name: 'RP-1002 · Layla Haddad' });
  await shows(page, card);
  const balance = card.locator('[data-figure="balance"]');
  assert.deepEqual(await balance.locator('dt, dd').allInnerTexts(), ['Balance due (by the estimate)', 'AED 250.00']);
  const [job] = (await shop.api('GET', '/api/repairs')).filter((j) => j.job_no === 'RP-1002');
  assert.deepEqual([job.status, job.est_cost, job.advance, job.imei, job.technician], ['Received', 350, 100, '356789104512346', 'Rashid']);

  // The before photo, from the camera input.
  const before = card.getByLabel('Before photo of RP-1002');
  assert.equal(await before.getAttribute('accept'), 'image/*');
  assert.equal(await before.getAttribute('capture'), 'environment');
  const beforePng = await drawPhoto(page, '#b3261e');
  await before.setInputFiles({ name: 'IMG_0001.png', mimeType: 'image/png', buffer: beforePng });
  await shows(page, card.getByRole('status').getByText('The before photo is kept.'));

  // A file that is no photo is refused as the program words it, and not kept.
  await card.getByLabel('After photo of RP-1002').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a photo') });
  await shows(page, card.getByRole('alert').getByText('Only JPEG, PNG, WebP or GIF photos can be kept.', { exact: true }));
  // So is a photo over the size limit: the card gives the program's sentence.
  const huge = Buffer.concat([beforePng, Buffer.alloc(13 * 1024 * 1024)]);
  const form = new FormData();
  form.append('photo', new Blob([huge], { type: 'image/png' }), 'huge.png');
  const tooBig = await fetch(`${shop.base}/api/repairs/${job.id}/photos`, { method: 'POST', body: form });
  assert.equal(tooBig.status, 413);
  const tooBigAnswer = await tooBig.text();
  // Handed over as a file on disk: a buffer this size crawls through the browser's debugging pipe.
  const hugeFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'celvano-photo-')), 'huge.png');
  fs.writeFileSync(hugeFile, huge);
  t.after(() => fs.rmSync(path.dirname(hugeFile), { recursive: true, force: true }));
  await card.getByLabel('After photo of RP-1002').setInputFiles(hugeFile);
  // The program takes about ten seconds to refuse a browser's upload over the limit.
  const sizeAlert = card.getByRole('alert').filter({ hasNotText: 'Only JPEG' });
  await sizeAlert.waitFor({ timeout: 45000 });
  const sizeText = await sizeAlert.innerText();
  assert.ok(sizeText.length > 10 && tooBigAnswer.includes(sizeText), `${sizeText} | ${tooBigAnswer}`);
  assert.equal((await shop.api('GET', '/api/repairs')).find((j) => j.id === job.id).photos.length, 1);

  // Along the flow: each step's button, and the board follows.
  for (const step of ['Diagnosing', 'Repairing', 'Ready']) {
    await card.getByRole('region', { name: 'Status' }).getByRole('button', { name: step, exact: true }).click();
    await shows(page, card.locator('.job-status').getByText(step, { exact: true }));
  }
  // Behind the card, the board has moved the job to its Ready column.
  await shows(page, page.locator(`.repair-column.status-ready .job-card[data-job="${job.id}"]`));

  const afterPng = await drawPhoto(page, '#1f7a4d');
  await card.getByLabel('After photo of RP-1002').setInputFiles({ name: 'IMG_0002.png', mimeType: 'image/png', buffer: afterPng });
  await shows(page, card.getByRole('status').getByText('The after photo is kept.'));
  assert.deepEqual(await card.locator('.thumbs figcaption').allInnerTexts(), ['before', 'after']);
  for (const img of await card.locator('.thumbs img').elementHandles()) {
    await page.waitForFunction((el) => el.complete && el.naturalWidth === 40, img);
  }

  // Delivery: a price that is not a number is refused; then the balance left after the advance.
  const finalCost = card.getByLabel('Final cost');
  await finalCost.fill('four hundred');
  await card.getByRole('button', { name: 'Deliver' }).click();
  await shows(page, card.getByRole('alert').getByText('Costs must be numbers.', { exact: true }));
  await finalCost.fill('420');
  assert.equal(await card.locator('.deliver-due').innerText(), 'Balance due AED 320.00');
  await card.getByRole('button', { name: 'Deliver' }).click();
  await shows(page, card.locator('.job-status').getByText('Delivered', { exact: true }));
  assert.deepEqual(await balance.locator('dt, dd').allInnerTexts(), ['Balance due on delivery', 'AED 320.00']);

  const done = (await shop.api('GET', '/api/repairs')).find((j) => j.id === job.id);
  assert.deepEqual([done.status, done.final_cost, done.advance], ['Delivered', 420, 100]);
  assert.match(done.date_out, /^\d{4}-\d{2}-\d{2}$/);
  assert.match(await card.innerText(), new RegExp(`Date out\\s+${done.date_out}`));
  assert.deepEqual(done.photos.map((p) => p.kind), ['before', 'after']);
  for (const [p, bytes] of [[done.photos[0], beforePng], [done.photos[1], afterPng]]) {
    const served = await fetch(`${shop.base}/api/repair-photos/${p.filename}`);
    assert.deepEqual(Buffer.from(await served.arrayBuffer()), bytes);
  }

  // Closing the card gives the focus to the job on the board, now under Delivered.
  await page.keyboard.press('Escape');
  await card.waitFor({ state: 'detached' });
  const delivered = page.getByRole('region', { name: /^Delivered/ });
  await page.waitForFunction((id) => document.activeElement && document.activeElement.dataset.job === String(id), job.id);
  assert.ok(await delivered.locator(`.job-card[data-job="${job.id}"]`).evaluate((el) => el === document.activeElement));

  // On the tablet the columns stack, with no sideways scrolling.
  const boxes = await page.locator('.repair-column').evaluateAll((cols) => cols.map((c) => c.getBoundingClientRect().top));
  assert.ok(boxes.every((top, i) => i === 0 || top > boxes[i - 1]), `columns stack: ${boxes}`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));

  // Found by the customer's phone number; the other job is left out.
  await page.getByLabel('Find a job').fill('0501112233');
  await shows(page, received.getByText('None match.'));
  await shows(page, delivered.getByRole('button', { name: /RP-1002/ }));
  assert.equal(await page.locator('.job-card').count(), 1);
  assert.deepEqual(browser.problems, []);
});

test('a column shows its count and its newest jobs, and older ones on request', T, async (t) => {
  const shop = await startProgram();
  const browser = await openBrowser();
  t.after(async () => { await browser.close(); await shop.stop(); });
  const { page } = browser;
  const made = [];
  for (let i = 1; i <= 11; i++) made.push(await shop.api('POST', '/api/repairs', { customer_name: `Customer ${i}`, issue: 'Screen' }));
  await shop.api('PUT', `/api/repairs/${made[0].id}`, { status: 'Ready' });

  await page.goto(shop.base + '/#/repairs');
  const received = page.getByRole('region', { name: /^Received/ });
  await shows(page, received.getByRole('button', { name: /Show more/ }));
  assert.equal(await received.locator('h2 .badge').innerText(), '10');
  const shown = () => received.locator('.job-card strong').allInnerTexts();
  const first = await shown();
  // Newest first, and fewer than all of them.
  assert.equal(first[0], made[10].job_no);
  assert.ok(first.length < 10);
  await received.getByRole('button', { name: `Show more (${10 - first.length} older)` }).click();
  await shows(page, received.getByRole('button', { name: new RegExp(made[1].job_no) }));
  assert.deepEqual(await shown(), made.slice(1).reverse().map((m) => m.job_no));
  assert.equal(await received.getByRole('button', { name: /Show more/ }).count(), 0);
  assert.deepEqual(await page.getByRole('region', { name: /^Ready/ }).locator('.job-card strong').allInnerTexts(), [made[0].job_no]);
  assert.deepEqual(browser.problems, []);
});
