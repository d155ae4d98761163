// Starts the built program on a fresh data folder and a free port, and opens
// Debian's chromium through playwright-core, for the browser tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The flags this machine's chromium needs: no sandbox as root, and no calls
// to outside services, which the closed network refuses.
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// extraEnv goes to the program's environment; its PATH, when given, comes
// before the fake opener's folder. The program's HOME is a folder of the test
// (prints and bills are saved in its Documents), never the real one.
export async function startProgram(extraEnv = {}) {
  const bin = process.env.CELVANO_BIN || path.join(ROOT, 'build/celvano');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'celvano-e2e-'));
  const dataDir = path.join(work, 'data');
  const fakeBin = path.join(work, 'bin');
  const home = path.join(work, 'home');
  fs.mkdirSync(dataDir);
  fs.mkdirSync(fakeBin);
  fs.mkdirSync(home);
  // The program opens the interface with xdg-open at start; a test must not.
  fs.writeFileSync(path.join(fakeBin, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const port = await freePort();
  const child = spawn(bin, [], {
    // A home of its own: bills and prints are saved in its Documents folder.
    env: {
      ...process.env, ...extraEnv, CELVANO_DATA_DIR: dataDir, CELVANO_PORT: String(port), HOME: home,
      PATH: [extraEnv.PATH, fakeBin, process.env.PATH].filter(Boolean).join(':'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 30000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`The program stopped at start:\n${output}`);
    try {
      const res = await fetch(`${base}/api/health`);
      if (res.ok) break;
    } catch { /* not listening yet */ }
    if (Date.now() > deadline) { child.kill(); throw new Error(`The program did not answer:\n${output}`); }
    await sleep(150);
  }

  async function api(method, url, body, token) {
    const headers = {};
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (token) headers['X-Token'] = token;
    const res = await fetch(base + url, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await res.text();
    let data;
    try { data = JSON.parse(text); } catch { data = text; }
    if (!res.ok) throw new Error(`${method} ${url} answered ${res.status}: ${text}`);
    return data;
  }

  async function stop() {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await Promise.race([new Promise((r) => child.once('exit', r)), sleep(5000)]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    fs.rmSync(work, { recursive: true, force: true });
  }

  return { base, api, stop, home, output: () => output };
}

// A fresh browser profile each time; pages see the size of a small till screen.
// extraArgs go to chromium beside the flags above.
export async function openBrowser(viewport = { width: 1024, height: 680 }, extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'celvano-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_FLAGS, ...extraArgs],
    viewport,
    acceptDownloads: true,
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const page = context.pages()[0] || await context.newPage();
  page.setDefaultTimeout(15000);
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  return {
    context,
    page,
    problems,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits for `locator`; when it does not come, the failure names the error
// texts the page shows, which is usually the reason.
export async function shows(page, locator) {
  try {
    await locator.waitFor();
  } catch (e) {
    const alerts = await page.getByRole('alert').allInnerTexts().catch(() => []);
    throw new Error(`${e.message.split('\n')[0]}\nThe page shows: ${alerts.join(' | ') || 'no error'}`);
  }
}
