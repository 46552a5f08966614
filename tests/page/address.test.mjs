// The web app's address is written into the page when the content is built.
// Whatever the address holds, the page must keep it exactly and stay intact,
// and when the browser refuses to navigate to it the page offers it as a link.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { GO, artifactPath, assetsForAddress, launchBrowser, openSplash, play } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

// What must hold of any page, whatever address it was built with.
async function pageIsIntact(page) {
  return page.evaluate(() => ({
    hooks: [typeof window.__quorvanGo, typeof window.__quorvanUpdate],
    injected: window.__injected ?? null,
    wrap: [...document.querySelector('.wrap').children].map((e) => e.className),
    scripts: document.scripts.length,
    last: document.body.lastElementChild.localName,
    hint: document.querySelector('.hint').textContent,
  }));
}

const INTACT = {
  hooks: ['function', 'function'],
  injected: null,
  wrap: ['mark', 'wordmark', 'bar', 'hint'],
  scripts: 1,
  last: 'script',
  hint: 'Preparo la tua bacheca\u2026',
};

describe('web app address in the page', () => {
  const addresses = [
    ['a double quote', 'https://app.example/?q="x";window.__injected=1;"'],
    ['a single quote and a template', "https://app.example/'`${window.__injected=1}`'"],
    ['a trailing backslash', 'https://app.example/dir\\'],
    ['backslashes before a quote', 'https://app.example/\\\\"+(window.__injected=1)+"'],
    ['line breaks', 'https://app.example/a\nwindow.__injected=1\r\nb\rc'],
    ['script line separators', 'https://app.example/a\u2028b\u2029c'],
    ['a closing script tag', 'https://app.example/</script><script>window.__injected=1</script>'],
    ['an opening comment and script tag', 'https://app.example/<!--<script>'],
    ['control characters', 'https://app.example/\u0000\u0007\u001f\u007f'],
    ['non-ASCII text', 'https://b\u00fccher.example/\u00e8\u20ac\u{1f600}'],
    ['the placeholder itself', 'https://app.example/"@QUORVAN_WEB_APP_URL@"'],
  ];

  for (const [name, url] of addresses) {
    test(`survives ${name}`, async () => {
      const assets = assetsForAddress(url);
      const { context, page } = await openSplash(browser, assets);
      try {
        assert.equal(await page.evaluate('QUORVAN_URL'), url);
        assert.deepEqual(await pageIsIntact(page), INTACT);
      } finally {
        await context.close();
      }
    });
  }

  test('the embedding tool refuses a page without the placeholder', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvan-noplace-'));
    fs.writeFileSync(path.join(dir, 'index.html'), '<!DOCTYPE html><script>const QUORVAN_URL = "";</script>');
    fs.writeFileSync(path.join(dir, 'url.txt'), 'https://app.example/');
    assert.throws(() => execFileSync(process.env.QUORVAN_EMBED_ASSETS,
      ['--web-app-url-file', path.join(dir, 'url.txt'), '--output', path.join(dir, 'out.cpp'),
        '--source-dir', dir, 'index.html'], { stdio: 'pipe' }));
    assert.equal(fs.existsSync(path.join(dir, 'out.cpp')), false);
  });
});

describe('when the navigation call throws', () => {
  // An address the browser cannot parse makes location.replace throw; the odd
  // characters also prove the link is built without markup.
  const url = 'https://[app/"><img src=x onerror="window.__injected=1"><b>x</b>';

  test('the hint offers the address as a green link, once and for good', async () => {
    const assets = assetsForAddress(url);
    const { context, page, requests } = await openSplash(browser, assets);
    try {
      const readHint = () => page.evaluate(() => {
        const hint = document.querySelector('.hint');
        const link = hint.querySelector('a');
        return {
          nodes: [...hint.childNodes].map((n) => n.nodeName),
          text: hint.firstChild.nodeValue,
          href: link?.getAttribute('href'),
          linkText: link?.textContent,
          colour: link && getComputedStyle(link).color,
          injected: window.__injected ?? null,
          html: hint.innerHTML,
        };
      });
      const navigations = await play(page, [[300, GO]], 1600);
      assert.deepEqual(navigations, []);
      const shown = await readHint();
      assert.deepEqual({ ...shown, html: undefined }, {
        nodes: ['#text', 'A'],
        text: 'Apri ',
        href: url,
        linkText: url,
        colour: 'rgb(61, 220, 132)',
        injected: null,
        html: undefined,
      });
      await page.screenshot({ path: artifactPath('splash-link.png') });

      // Neither another Go nor the fallback tries again or touches the link.
      assert.deepEqual(await play(page, [[3000, GO], [4000, GO]], 20000), []);
      assert.deepEqual(await readHint(), shown);
      assert.deepEqual(requests, [
        'http://splash.localhost/index.html',
        'http://splash.localhost/logo.png',
      ]);
    } finally {
      await context.close();
    }
  });
});
