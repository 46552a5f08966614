// When the splash page hands the window over to the web app, driven by the
// native side's scripts on a fake clock.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { GO, PAGE, START, launchBrowser, openSplash, play, shippedAssets, update } from './harness.mjs';

let browser;
let assets;
before(async () => {
  assets = shippedAssets();
  browser = await launchBrowser();
});
after(() => browser?.close());

// The fake clock runs a 0 ms timer that is set inside another timer's callback
// 1 ms later (it guards against timers that re-arm themselves forever). Only
// the fallback's hand-over is scheduled that way.
const NESTED_ZERO_DELAY = 1;

describe('hand-over timing', () => {
  // steps: [ms after the script's start, native-side script]; navigations: the
  // times at which the page starts replacing itself with the web app.
  const cases = [
    { name: 'Go early waits for the intro', steps: [[300, GO]], navigations: [1600] },
    { name: 'Go after the intro goes at once', steps: [[5000, GO]], navigations: [5000] },
    { name: 'silence ends with the fallback', steps: [], navigations: [9000 + NESTED_ZERO_DELAY] },
    { name: 'an announced update outlasts the fallback', steps: [[500, update(-1, 'Scarico 1.2.0…')]], navigations: [] },
    { name: 'an update cancels a scheduled hand-over', steps: [[300, GO], [1000, update(-1, 'x')]], navigations: [] },
    { name: 'Go twice navigates once', steps: [[300, GO], [700, GO], [2500, GO]], navigations: [1600] },
    { name: 'Go then the fallback navigates once', steps: [[2000, GO]], navigations: [2000] },
    {
      name: 'Go after a failed update goes at once',
      steps: [[500, update(-1, 'x')], [800, update(12, 'x')], [3000, GO]],
      navigations: [3000],
    },
    { name: 'Go during an update still waits for the intro', steps: [[200, update(-1, 'x')], [400, GO]], navigations: [1600] },
    {
      name: 'Go after a cancelled hand-over schedules again',
      steps: [[300, GO], [1000, update(-1, 'x')], [1200, GO]],
      navigations: [1600],
    },
    {
      name: 'the fallback after an update and Go does nothing more',
      steps: [[100, update(50, 'x')], [8000, GO]],
      navigations: [8000],
    },
  ];

  for (const { name, steps, navigations } of cases) {
    test(name, async () => {
      const { context, page } = await openSplash(browser, assets);
      try {
        const seen = await play(page, steps, 20000);
        assert.deepEqual(seen.map((n) => n.at - START), navigations);
        for (const n of seen) {
          assert.equal(n.type, 'replace', 'the splash must leave no history entry');
          assert.equal(n.url, assets.url);
        }
      } finally {
        await context.close();
      }
    });
  }

  test('a reload starts the state and the fallback afresh', async () => {
    const { context, page } = await openSplash(browser, assets);
    try {
      // The announced update would hold the page for good; the reloaded page knows nothing of it.
      await play(page, [[500, update(57, 'Scarico…')]], 3000);
      await page.reload();
      assert.deepEqual(await page.evaluate(() => [
        document.querySelector('.hint').textContent, document.querySelector('.bar').className,
      ]), ['Preparo la tua bacheca\u2026', 'bar']);
      const seen = await play(page, [], 20000);
      assert.deepEqual(seen.map((n) => n.at - START), [3000 + 9000 + NESTED_ZERO_DELAY]);
    } finally {
      await context.close();
    }
  });

});

describe('the real hand-over', () => {
  test('replaces the splash with the web app and leaves no way back', async () => {
    const { context, page, requests } = await openSplash(browser, assets, { follow: true });
    try {
      const entries = await page.evaluate(() => history.length);
      await page.clock.runFor(300);
      await page.evaluate(GO);
      const loaded = page.waitForURL(assets.url);
      await page.clock.runFor(1300);
      await loaded;
      assert.equal(await page.locator('#web-app').textContent(), 'web app');
      assert.equal(await page.evaluate(() => history.length), entries, 'no history entry added');
      await page.goBack();
      assert.notEqual(page.url(), PAGE, 'going back must not return to the splash');
      assert.deepEqual(requests, [
        'http://splash.localhost/index.html',
        'http://splash.localhost/logo.png',
        assets.url,
      ]);
    } finally {
      await context.close();
    }
  });

  test('the page asks for nothing but its logo', async () => {
    const { context, page, requests } = await openSplash(browser, assets);
    try {
      await page.waitForFunction(() => document.querySelector('.mark img').complete);
      await play(page, [[500, update(-1, 'x')], [900, update(40, 'y')]], 8000);
      assert.deepEqual(requests, [
        'http://splash.localhost/index.html',
        'http://splash.localhost/logo.png',
      ]);
      assert.ok(await page.evaluate(() => document.querySelector('.mark img').naturalWidth > 0),
        'the logo must decode as an image');
    } finally {
      await context.close();
    }
  });
});
