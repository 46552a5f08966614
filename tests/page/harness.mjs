// Shared set-up of the splash page tests: the page's bytes, a locked-down
// headless Chromium, the local origin answered from those bytes, a paused
// clock, and a record of every navigation the page starts.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run these tests through ctest)`);
  return value;
}

// The origin the page is served from in these tests; like the program's own it
// is a ".localhost" host that never reaches the network.
export const ORIGIN = 'http://splash.localhost';
export const PAGE = `${ORIGIN}/index.html`;

// The clock is paused here before the page loads, so the script's start time
// is exactly this instant and every time below is measured from it.
export const START = Date.UTC(2026, 0, 5, 9, 0, 0);

export const WINDOW = { width: 1280, height: 832 };

export const GO = 'window.__quorvanGo && window.__quorvanGo()';
export function update(...args) {
  const list = args.map((a) => JSON.stringify(a)).join(', ');
  return `window.__quorvanUpdate && window.__quorvanUpdate(${list})`;
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The page and logo as the program decodes them from its embedded content.
export function shippedAssets() {
  const dir = tempDir('quorvan-shipped-');
  execFileSync(required('QUORVAN_DUMP_ASSETS'), [dir], { stdio: 'inherit' });
  const url = fs.readFileSync(required('QUORVAN_WEB_APP_URL_FILE'), 'utf8');
  return { dir, url };
}

// The page as the embedding tool turns it out for another web app address.
export function assetsForAddress(url) {
  const dir = tempDir('quorvan-embedded-');
  const urlFile = path.join(dir, 'web_app_url.txt');
  fs.writeFileSync(urlFile, url);
  execFileSync(
    required('QUORVAN_EMBED_ASSETS'),
    ['--web-app-url-file', urlFile, '--output', path.join(dir, 'assets.cpp'),
      '--source-dir', required('QUORVAN_FRONTEND_DIR'), '--emit-raw', dir,
      'index.html', 'logo.png'],
    { stdio: 'inherit' });
  return { dir, url };
}

export function artifactPath(name) {
  const dir = required('QUORVAN_PAGE_ARTIFACTS');
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // Anything that slips past the routes below still cannot resolve a host.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
    ],
  });
}

const LOOPBACK = /^(localhost|127\.\d+\.\d+\.\d+|\[::1\]|.+\.localhost)$/;

// Opens the splash page in a fresh context. Navigations the page starts are
// recorded (type, destination, fake-clock time) and, unless `follow` is set,
// cancelled so that the page stays and later calls can still be observed.
export async function openSplash(browser, assets, { reducedMotion = 'no-preference', follow = false } = {}) {
  const context = await browser.newContext({ viewport: WINDOW, reducedMotion });
  const requests = [];
  context.on('request', (r) => requests.push(r.url()));
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    const { hostname, pathname } = new URL(url);
    if (url.startsWith(`${ORIGIN}/`)) {
      // The local origin's answers for the two entries (the logo, otherwise the page).
      const isLogo = pathname === '/logo.png';
      return route.fulfill({
        status: 200,
        headers: { 'Access-Control-Allow-Origin': ORIGIN },
        contentType: isLogo ? 'image/png' : 'text/html',
        body: fs.readFileSync(path.join(assets.dir, isLogo ? 'logo.png' : 'index.html')),
      });
    }
    if (url === assets.url) {
      return route.fulfill({
        status: 200,
        contentType: 'text/html',
        body: '<!DOCTYPE html><title>web app</title><p id="web-app">web app</p>',
      });
    }
    if (LOOPBACK.test(hostname)) return route.continue();
    return route.abort('blockedbyclient');
  });
  await context.addInitScript((follow) => {
    window.__navigations = [];
    window.navigation.addEventListener('navigate', (event) => {
      window.__navigations.push({
        type: event.navigationType,
        url: event.destination.url,
        at: Date.now(),
      });
      if (!follow) event.preventDefault();
    });
  }, follow);
  await context.clock.install({ time: START - 3600_000 });
  await context.clock.pauseAt(START);
  const page = await context.newPage();
  await page.goto(PAGE);
  return { context, page, requests };
}

// Runs native-side scripts at given times (ms from the script's start), then
// lets the clock run on to `until`. Returns the navigations the page started.
export async function play(page, steps, until) {
  let now = (await page.evaluate(() => Date.now())) - START;
  for (const [at, script] of steps) {
    await page.clock.runFor(at - now);
    now = at;
    await page.evaluate(script);
  }
  await page.clock.runFor(until - now);
  return page.evaluate(() => window.__navigations);
}

// Holds every CSS animation of the page at `ms` into its timeline, so that a
// screenshot shows one defined moment of the intro. Transitions are finished.
export async function freezeAnimationsAt(page, ms) {
  await page.evaluate((ms) => {
    for (const animation of document.getAnimations()) {
      if (animation instanceof CSSTransition) {
        animation.finish();
      } else {
        animation.pause();
        animation.currentTime = ms;
      }
    }
  }, ms);
}
