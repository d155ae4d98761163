// The browser benchmark: the interface on a generated shop, in Debian's
// chromium through playwright-core (the browser tests' set-up), with the
// browser's own request headers.
//
//   bench/run.sh browser [small|medium|large]       (builds first; large by default)
//   node bench/browser.mjs [size] [--data DIR] [--runs N] [--keep]
//   node bench/browser.mjs --markdown bench/results-browser-large.json
//
// For each screen, N fresh navigations (about:blank, then the screen's
// address): the time from the navigation's start to the screen being ready for
// use, read in the page as performance.now() at the first painted frame after
// the screen's DOM shows what a user waits for (rows and totals). Each screen
// is opened once, unmeasured, before its runs, in the same browser profile;
// the program's files carry no cache validators, so Chromium fetches them
// again on every navigation (the results count them).
// Then the in-stock phone list fetched in the page, with the browser's
// Accept-Encoding against `identity`, in alternating pairs. Prints Markdown
// tables and writes bench/results-browser-<size>.json.
//
// --data DIR measures a shop kept by `python3 bench/runner.py --shop-only`
// instead of generating a new one.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, openBrowser } from '../tests/e2e/support.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.dirname(HERE);
const TARGET_READY_MS = 1000; // every screen, median
const TARGET_CODING_RATIO = 2; // in-stock list: browser's headers against identity

const args = process.argv.slice(2);
const opt = (name, dflt) => { const i = args.indexOf(name); return i >= 0 ? args.splice(i, 2)[1] : dflt; };
const flag = (name) => { const i = args.indexOf(name); return i >= 0 ? (args.splice(i, 1), true) : false; };
const runs = Number(opt('--runs', '11'));
const reprint = opt('--markdown', '');
let dataDir = opt('--data', '');
const keep = flag('--keep');
const size = args[0] || 'large';
const bin = process.env.CELVANO_BIN || path.join(ROOT, 'build/celvano');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (...a) => console.log(...a);

// ---------------------------------------------------------------------------
// The machine's load while measuring: /proc/loadavg every 5 s.

const loads = [];
const readLoad = () => { try { return Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]); } catch { return NaN; } };
loads.push(readLoad());
const loadTimer = setInterval(() => loads.push(readLoad()), 5000);

// ---------------------------------------------------------------------------
// The shop and the program.

function git(...a) {
  const r = spawnSync('git', ['-C', ROOT, ...a], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : '';
}

function makeShop() {
  log(`generating the ${size} shop (bench/runner.py --shop-only)…`);
  const r = spawnSync('python3', [path.join(HERE, 'runner.py'), '--shop-only', size, '--bin', bin], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  const m = /^SHOP (.+)$/m.exec(r.stdout || '');
  if (r.status !== 0 || !m) throw new Error(`the shop was not generated:\n${r.stdout}`);
  log(r.stdout.trim());
  return m[1];
}

async function startProgram(dir) {
  const port = await freePort();
  const fakeBin = path.join(dir, 'fake-bin'); // made by the runner: an xdg-open that opens nothing
  const env = { ...process.env, CELVANO_DATA_DIR: dir, CELVANO_PORT: String(port), PATH: `${fakeBin}:${process.env.PATH}` };
  for (const k of ['CELVANO_DB', 'CELVANO_NETWORK', 'CELVANO_HOST', 'CELVANO_OWNER_PASSWORD']) delete env[k];
  const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 120000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the program stopped at start:\n${output}`);
    try { if ((await fetch(`${base}/api/health`)).ok) break; } catch { /* not listening yet */ }
    if (Date.now() > deadline) { child.kill(); throw new Error(`the program did not answer:\n${output}`); }
    await sleep(200);
  }
  const stop = async () => {
    if (child.exitCode !== null) return;
    child.kill('SIGINT');
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(10000)]);
    if (child.exitCode === null) child.kill('SIGKILL');
  };
  return { base, stop, pid: child.pid };
}

// ---------------------------------------------------------------------------
// What "ready" is, screen by screen, as the page sees it. The init script
// below picks the condition by the address's route when the document starts,
// and records the time of the first frame after the condition first holds;
// an interaction (a search, a scan) sets its own condition with `want()`.

const READY = {
  // The models table with its totals line, and the filter choices loaded.
  stock: `() => {
    const s = document.querySelector('.stock');
    const brand = s && [...s.querySelectorAll('form.filters select')].find((x) => x.options[0] && x.options[0].text === 'All brands');
    return !!(s && s.querySelector('table.models tbody tr') && s.querySelector('p.count') && brand && brand.options.length > 1
      && !s.querySelector('.status.busy'));
  }`,
  // The scan box, focused: the till takes a scan.
  till: `() => { const b = document.getElementById('till-scan'); return !!b && document.activeElement === b; }`,
  // The page of bills with the count and sums of every match.
  bills: `() => !!(document.querySelector('.bills p.count') && document.querySelector('.bills table.table tbody tr')
    && !document.querySelector('.bills .status.busy'))`,
  // The bill's number, its lines and its totals.
  bill: `() => !!(document.querySelector('.bill-view h2.invoice-no') && document.querySelector('table.bill-lines tbody tr')
    && document.querySelector('.bill-view dl.totals'))`,
  // The bills owing with the total owed.
  dues: `() => { const c = document.querySelector('.bills p.count'); return !!(c && /owe/.test(c.textContent)
    && document.querySelector('.bills table.table tbody tr')) || !!document.querySelector('.bills p.empty'); }`,
  // The report's heading line with its figures (totals, a table, or "Nothing in this period").
  reports: `() => { const a = document.querySelector('.print-area'); return !!(a && a.querySelector('p.muted')
    && (a.querySelector('dl.report-totals') || a.querySelector('table') || a.querySelector('p.empty'))
    && !a.querySelector('.status.busy')); }`,
};

const INIT = `(() => {
  const routes = [[/^#\\/inventory/, ${READY.stock}], [/^#\\/bills\\/new/, ${READY.till}], [/^#\\/bills\\/list/, ${READY.bills}],
    [/^#\\/bills\\/\\d+/, ${READY.bill}], [/^#\\/bills\\/dues/, ${READY.dues}], [/^#\\/reports/, ${READY.reports}]];
  const b = window.__bench = { cond: null, since: 0, dom: null, painted: null, error: null };
  const hit = routes.find(([re]) => re.test(location.hash));
  if (location.protocol.startsWith('http') && hit) b.cond = hit[1];
  // An interaction: from now, wait for cond.
  b.want = (cond) => { b.cond = cond; b.since = performance.now(); b.dom = null; b.painted = null; check(); };
  function check() {
    if (!b.cond || b.dom !== null) return;
    let ok = false;
    try { ok = b.cond(); } catch (e) { b.error = String(e); }
    if (!ok) return;
    b.dom = performance.now();
    // The frame that shows it: the next animation frame, and the task after it.
    requestAnimationFrame(() => setTimeout(() => { b.painted = performance.now(); }, 0));
  }
  new MutationObserver(check).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
  // Focus changes no DOM; a slow poll catches anything else that does not.
  document.addEventListener('focusin', check, true);
  setInterval(check, 25);
})();`;

// Where the time went, from the page's Resource Timing: the API answers
// (server wait = requestStart to responseStart, transfer = responseStart to
// responseEnd), the interface's own files, and what is left after the last
// answer arrived (scripts and rendering).
const TIMING = `(since) => {
  const all = performance.getEntriesByType('resource').filter((e) => e.startTime >= since - 1);
  const api = all.filter((e) => new URL(e.name).pathname.startsWith('/api/'));
  const files = all.filter((e) => !new URL(e.name).pathname.startsWith('/api/'));
  return {
    api: api.map((e) => ({ path: new URL(e.name).pathname + new URL(e.name).search, start: e.startTime, wait: e.responseStart - e.requestStart,
      transfer: e.responseEnd - e.responseStart, end: e.responseEnd, encoded: e.encodedBodySize, decoded: e.decodedBodySize })),
    filesEnd: files.reduce((m, e) => Math.max(m, e.responseEnd), 0),
    filesFromNetwork: files.filter((e) => e.transferSize > 0).length,
    files: files.length,
  };
}`;

async function waitReady(page, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const b = await page.evaluate(() => window.__bench && { dom: window.__bench.dom, painted: window.__bench.painted, since: window.__bench.since, error: window.__bench.error }).catch(() => null);
    if (b && b.painted !== null) return b;
    if (Date.now() > deadline) {
      const alerts = await page.getByRole('alert').allInnerTexts().catch(() => []);
      throw new Error(`not ready within ${timeoutMs / 1000} s on ${page.url()}${b && b.error ? ` (${b.error})` : ''}; the page shows: ${alerts.join(' | ') || 'no error'}`);
    }
    await sleep(5);
  }
}

// A fresh navigation to `hash`; the ready time and the timings.
async function open(page, base, hash) {
  await page.goto('about:blank');
  await page.goto(base + '/' + hash, { waitUntil: 'commit' });
  const b = await waitReady(page);
  const t = await page.evaluate(`(${TIMING})(0)`);
  return { ready: b.painted, dom: b.dom, ...t };
}

// ---------------------------------------------------------------------------
// Figures.

function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  if (!s.length) return NaN;
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return s[lo] + (s[hi] - s[lo]) * (pos - lo);
}
const median = (xs) => quantile(xs, 0.5);
const ms = (x) => (Number.isFinite(x) ? x.toFixed(0) : '');
const kb = (x) => (Number.isFinite(x) ? (x / 1024).toFixed(0) : '');

// The slowest API answer of a load (the one that ended last) and the split of
// the ready time around it.
function split(r) {
  const last = r.api.reduce((m, e) => (!m || e.end > m.end ? e : m), null);
  return {
    files: r.filesEnd,
    lastApi: last ? last.path.replace(/\?.*/, '').replace(/\/\d+/g, '/<id>') : '',
    apiWait: last ? last.wait : NaN,
    apiTransfer: last ? last.transfer : NaN,
    apiEnd: last ? last.end : NaN,
    afterApi: last ? r.ready - last.end : NaN,
    apiCalls: r.api.length,
  };
}

function summarize(name, samples, extra = {}) {
  const ready = samples.map((s) => s.ready);
  const parts = samples.map(split);
  const med = (k) => median(parts.map((p) => p[k]).filter(Number.isFinite));
  const lastApis = [...new Set(parts.map((p) => p.lastApi))];
  return {
    name, runs: samples.length, median_ms: median(ready), p90_ms: quantile(ready, 0.9), min_ms: Math.min(...ready), max_ms: Math.max(...ready),
    files_done_ms: med('files'), last_api: lastApis.join(', '), last_api_wait_ms: med('apiWait'), last_api_transfer_ms: med('apiTransfer'),
    last_api_end_ms: med('apiEnd'), after_last_api_ms: med('afterApi'), api_calls: median(parts.map((p) => p.apiCalls)),
    files_from_network: median(samples.map((s) => s.filesFromNetwork)), files: median(samples.map((s) => s.files)),
    samples: samples.map((s) => ({ ready: s.ready, dom: s.dom, api: s.api })), ...extra,
  };
}

// ---------------------------------------------------------------------------
// The measures.

async function getJson(base, p) {
  const res = await fetch(base + p);
  if (!res.ok) throw new Error(`GET ${p} answered ${res.status}`);
  return res.json();
}

// Opens `hash` once unmeasured (the HTTP cache and the program's own caches
// warm), then `runs` times measured; `act` runs after each ready screen and
// returns the interaction's figures.
async function measureScreen(page, base, label, hashes, act) {
  const pick = (i) => (typeof hashes === 'function' ? hashes(i) : hashes);
  await open(page, base, pick(-1));
  if (act) await act(page, -1);
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const r = await open(page, base, pick(i));
    if (act) Object.assign(r, await act(page, i, r));
    samples.push(r);
  }
  return samples;
}

async function search(page, text, wantCount) {
  const box = page.locator('.stock form.filters input[type=search]');
  await page.evaluate(`window.__bench.want(() => { const c = document.querySelector('.stock p.count');
    return !!c && c.textContent.startsWith(${JSON.stringify(wantCount + ' phone(s) in ')}) && !document.querySelector('.stock .status.busy'); })`);
  await box.fill(text);
  const b = await waitReady(page);
  const t = await page.evaluate(`(${TIMING})(${b.since})`);
  return { typed: b.since, shown: b.painted, searchMs: b.painted - b.since, searchApi: t.api };
}

async function scan(page, code) {
  const box = page.locator('#till-scan');
  await page.evaluate(`window.__bench.want(() => [...document.querySelectorAll('table.cart tbody tr td:first-child')].some((td) => td.textContent === ${JSON.stringify(code)}))`);
  await box.fill(code);
  await box.press('Enter');
  const b = await waitReady(page);
  const t = await page.evaluate(`(${TIMING})(${b.since})`);
  return { typed: b.since, shown: b.painted, scanMs: b.painted - b.since, scanApi: t.api };
}

// The in-stock list fetched by the page, the browser's Accept-Encoding against
// identity, in alternating pairs.
async function codingPairs(page, cdp, base, pairs) {
  await page.goto('about:blank');
  await page.goto(base + '/api/health');
  const once = `async () => {
    performance.clearResourceTimings();
    const t0 = performance.now();
    const res = await fetch('/api/phones?status=In%20Stock', { cache: 'no-store' });
    const text = await res.text();
    const t1 = performance.now();
    const rows = JSON.parse(text).length;
    const t2 = performance.now();
    const e = performance.getEntriesByType('resource').at(-1);
    return { ms: t1 - t0, parseMs: t2 - t1, rows, coding: res.headers.get('content-encoding') || 'plain', encoded: e.encodedBodySize,
      decoded: e.decodedBodySize, wait: e.responseStart - e.requestStart, transfer: e.responseEnd - e.responseStart };
  }`;
  await cdp.send('Network.enable');
  const fetchWith = async (identity) => {
    await cdp.send('Network.setExtraHTTPHeaders', { headers: identity ? { 'Accept-Encoding': 'identity' } : {} });
    return page.evaluate(`(${once})()`);
  };
  await fetchWith(false);
  await fetchWith(true);
  const own = [];
  const plain = [];
  for (let i = 0; i < pairs; i++) {
    // Alternating which goes first, so that neither always follows the other.
    if (i % 2 === 0) { own.push(await fetchWith(false)); plain.push(await fetchWith(true)); }
    else { plain.push(await fetchWith(true)); own.push(await fetchWith(false)); }
  }
  await cdp.send('Network.setExtraHTTPHeaders', { headers: {} });
  const ratios = own.map((o, i) => o.ms / plain[i].ms);
  const side = (xs) => ({ median_ms: median(xs.map((x) => x.ms)), p90_ms: quantile(xs.map((x) => x.ms), 0.9),
    wait_ms: median(xs.map((x) => x.wait)), transfer_ms: median(xs.map((x) => x.transfer)), parse_ms: median(xs.map((x) => x.parseMs)),
    coding: [...new Set(xs.map((x) => x.coding))].join(', '), bytes: median(xs.map((x) => x.encoded)), decoded: median(xs.map((x) => x.decoded)),
    rows: xs[0].rows, samples: xs });
  return { pairs, own: side(own), identity: side(plain), ratio_median: median(ratios), ratio_p90: quantile(ratios, 0.9) };
}

// ---------------------------------------------------------------------------

async function main() {
  if (!fs.existsSync(bin)) throw new Error(`${bin} is missing: build first (bench/run.sh browser builds it)`);
  const made = !dataDir;
  if (made) dataDir = makeShop();
  const started = new Date();
  const code = { commit: git('rev-parse', '--short', 'HEAD'), uncommitted: git('status', '--porcelain', '--untracked-files=no').split('\n').filter(Boolean).length,
    program_built: fs.statSync(bin).mtime.toISOString() };
  const prog = await startProgram(dataDir);
  const browser = await openBrowser({ width: 1280, height: 800 });
  const { page, context } = browser;
  page.setDefaultTimeout(60000);
  await context.addInitScript(INIT);
  const cdp = await context.newCDPSession(page);
  const out = { size, date: started.toString(), ...code, runs, data_dir: dataDir, nproc: (await import('node:os')).cpus().length, screens: [] };
  try {
    const base = prog.base;
    const me = await fetch(base + '/api/me');
    if (!me.ok) throw new Error(`the shop asks for a sign-in (GET /api/me answered ${me.status}); sign the owner in before measuring`);
    const who = await me.json();
    out.signed_in = `${who.username} (${who.role}), no sign-in asked by the shop`;
    log(`program on ${base}, ${out.signed_in}; ${runs} runs per screen`);

    // What the screens are opened on: in-stock phones to scan, bills spread
    // over the shop, an IMEI and a model name to search for.
    const stock = await getJson(base, '/api/phones?status=In%20Stock&limit=1000&offset=0');
    const phones = stock.rows.filter((p) => p.imei1);
    const codes = Array.from({ length: runs + 1 }, (_, i) => phones[Math.floor((i * phones.length) / (runs + 1))].code);
    const billsPage = await getJson(base, '/api/sales?limit=1');
    const billCount = billsPage.count;
    const billIds = [];
    for (let i = 0; i <= runs; i++) billIds.push((await getJson(base, `/api/sales?limit=1&offset=${Math.floor((i * billCount) / (runs + 1))}`)).rows[0].id);
    const imei = phones[Math.floor(phones.length / 3)].imei1;
    const models = await getJson(base, '/api/phones/models?status=In%20Stock');
    const word = models[Math.floor(models.length / 4)].model;
    const wordCount = (await getJson(base, `/api/phones/models?status=In%20Stock&q=${encodeURIComponent(word)}`)).reduce((t, m) => t + m.count, 0);
    out.shop = { phones_in_stock: stock.count, bills: billCount, searched_imei: imei, searched_word: word, word_matches: wordCount };
    log(`shop: ${stock.count} phones in stock, ${billCount} bills; searches: IMEI ${imei}, "${word}" (${wordCount} in stock)`);

    const add = (s) => { out.screens.push(s); log(`  ${s.name.padEnd(34)} median ${ms(s.median_ms).padStart(5)} ms  p90 ${ms(s.p90_ms).padStart(5)} ms` + (s.note ? `  (${s.note})` : '')); };

    add(summarize('stock screen', await measureScreen(page, base, 'stock', '#/inventory')));

    for (const [label, text, count] of [['stock search, an IMEI', imei, 1], [`stock search, a model ("${word}")`, word, wordCount]]) {
      const samples = await measureScreen(page, base, label, '#/inventory', (p) => search(p, text, count.toLocaleString('en-US')));
      const typed = samples.map((s) => ({ ...s, ready: s.searchMs, api: s.searchApi.map((e) => ({ ...e, end: e.end - s.typed })), filesEnd: 0 }));
      add(summarize(label + ': typed to shown', typed, { note: 'includes the screen\'s 350 ms pause after typing' }));
      add(summarize(label + ': from navigation', samples.map((s) => ({ ...s, ready: s.shown, api: [...s.api, ...s.searchApi] })), { note: 'screen ready, then typed at once' }));
    }

    const tillSamples = await measureScreen(page, base, 'till', (i) => '#/bills/new', (p, i) => scan(p, codes[i + 1]));
    add(summarize('till: scan box ready', tillSamples));
    add(summarize('till, a scanned phone: from navigation', tillSamples.map((s) => ({ ...s, ready: s.shown, api: [...s.api, ...s.scanApi] }))));
    add(summarize('till: scan to the item on the bill', tillSamples.map((s) => ({ ...s, ready: s.scanMs, api: s.scanApi.map((e) => ({ ...e, end: e.end - s.typed })), filesEnd: 0 }))));

    add(summarize('bill list', await measureScreen(page, base, 'bills', '#/bills/list')));
    add(summarize('one bill', await measureScreen(page, base, 'bill', (i) => `#/bills/${billIds[i + 1]}`)));
    add(summarize('dues list', await measureScreen(page, base, 'dues', '#/bills/dues')));
    for (const kind of ['invoices', 'items', 'summary', 'net', 'collection', 'detail', 'profit']) {
      add(summarize(`reports: ${kind}`, await measureScreen(page, base, 'reports', `#/reports/${kind}`)));
    }

    const pairs = Math.max(runs, 15);
    out.coding = await codingPairs(page, cdp, base, pairs);
    const c = out.coding;
    log(`  in-stock list, ${pairs} pairs: own headers ${ms(c.own.median_ms)} ms (${c.own.coding}, ${kb(c.own.bytes)} KiB), identity ${ms(c.identity.median_ms)} ms (${c.identity.coding}, ${kb(c.identity.bytes)} KiB); ratio ${c.ratio_median.toFixed(2)}`);
  } finally {
    clearInterval(loadTimer);
    loads.push(readLoad());
    out.finished = new Date().toString();
    out.load = { samples: loads.length, min: Math.min(...loads), median: median(loads), max: Math.max(...loads) };
    await browser.close().catch(() => {});
    await prog.stop();
    if (made && !keep) fs.rmSync(dataDir, { recursive: true, force: true });
    else log(`data folder kept: ${dataDir}`);
  }
  const file = path.join(HERE, `results-browser-${size}.json`);
  fs.writeFileSync(file, JSON.stringify(out, null, 1) + '\n');
  log(`\n${markdown(out)}\nwritten ${file}`);
}

function markdown(out) {
  const lines = [];
  lines.push(`${out.date}; ${out.size}: ${out.shop.phones_in_stock} phones in stock, ${out.shop.bills} bills; commit ${out.commit}${out.uncommitted ? ` with ${out.uncommitted} files changed` : ''}; ${out.runs} runs per screen; load average (1 min) ${out.load.min.toFixed(1)} to ${out.load.max.toFixed(1)}, median ${out.load.median.toFixed(1)}, on ${out.nproc} cores`);
  lines.push('');
  lines.push('| screen | median ms | p90 ms | min / max ms | files done ms | API answers | last answer | its server wait ms | its transfer ms | it ended at ms | after it ms | target < 1,000 ms |');
  lines.push('|---|---|---|---|---|---|---|---|---|---|---|---|');
  for (const s of out.screens) {
    const judged = !/scan box ready|typed to shown|scan to the item/.test(s.name);
    lines.push(`| ${s.name} | ${ms(s.median_ms)} | ${ms(s.p90_ms)} | ${ms(s.min_ms)} / ${ms(s.max_ms)} | ${ms(s.files_done_ms)} | ${s.api_calls} | ${s.last_api} | ${ms(s.last_api_wait_ms)} | ${ms(s.last_api_transfer_ms)} | ${ms(s.last_api_end_ms)} | ${ms(s.after_last_api_ms)} | ${judged ? (s.median_ms < TARGET_READY_MS ? 'holds' : 'MISSES') : ''} |`);
  }
  const c = out.coding;
  if (c) {
    lines.push('');
    lines.push(`In-stock list (\`/api/phones?status=In%20Stock\`, ${c.own.rows} phones), fetched and read as text in the page, ${c.pairs} alternating pairs:`);
    lines.push('');
    lines.push('| request | coding | bytes on the wire | median ms | p90 ms | server wait ms | transfer ms | JSON.parse ms |');
    lines.push('|---|---|---|---|---|---|---|---|');
    for (const [k, label] of [['own', "browser's own headers"], ['identity', 'Accept-Encoding: identity']]) {
      const x = c[k];
      lines.push(`| ${label} | ${x.coding} | ${x.bytes} | ${ms(x.median_ms)} | ${ms(x.p90_ms)} | ${ms(x.wait_ms)} | ${ms(x.transfer_ms)} | ${ms(x.parse_ms)} |`);
    }
    lines.push('');
    lines.push(`Ratio (median of the pairs): ${c.ratio_median.toFixed(2)}x (p90 ${c.ratio_p90.toFixed(2)}x): ${c.ratio_median <= TARGET_CODING_RATIO ? 'holds' : 'MISSES'} (target within ${TARGET_CODING_RATIO}x)`);
  }
  return lines.join('\n');
}

if (reprint) {
  clearInterval(loadTimer);
  const saved = JSON.parse(fs.readFileSync(reprint, 'utf8'));
  for (const sc of saved.screens) {
    Object.assign(sc, summarize(sc.name, sc.samples.map((x) => ({ ...x, filesEnd: sc.files_done_ms, filesFromNetwork: sc.files_from_network, files: sc.files })), { note: sc.note }));
  }
  log(markdown(saved));
} else {
  main().catch((e) => { console.error(e); clearInterval(loadTimer); process.exit(1); });
}
