// How the splash page looks: its structure, the intro's schedule, reduced
// motion, and screenshots of defined moments kept as test artefacts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WINDOW, artifactPath, freezeAnimationsAt, launchBrowser, openSplash, shippedAssets, update,
} from './harness.mjs';

let browser;
let assets;
before(async () => {
  assets = shippedAssets();
  browser = await launchBrowser();
});
after(() => browser?.close());

async function withSplash(options, fn) {
  const { context, page } = await openSplash(browser, assets, options);
  try {
    await page.waitForFunction(() => document.querySelector('.mark img').complete);
    await fn(page);
  } finally {
    await context.close();
  }
}

// Every CSS animation: [owner, name, duration ms, delay ms, iterations, direction].
function animationSchedule(page) {
  return page.evaluate(() => document.getAnimations()
    .filter((a) => a instanceof CSSAnimation)
    .map((a) => {
      const target = a.effect.target;
      const pseudo = a.effect.pseudoElement ?? '';
      const owner = (target.className ? `.${target.className}` : target.localName) + pseudo;
      const t = a.effect.getTiming();
      return [owner, a.animationName, t.duration, t.delay, t.iterations, t.direction];
    })
    .sort((x, y) => (x.join() < y.join() ? -1 : 1)));
}

describe('splash page', () => {
  test('is the Italian document with the mark, wordmark, bar and hint in order', async () => {
    await withSplash({}, async (page) => {
      const shape = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        charset: document.characterSet,
        title: document.title,
        viewport: document.querySelector('meta[name=viewport]').content,
        wrap: [...document.querySelector('body > .wrap').children].map((e) => [e.localName, e.className]),
        last: document.body.lastElementChild.localName,
        img: [document.querySelector('.mark > img').getAttribute('src'), document.querySelector('.mark > img').alt],
        fill: document.querySelector('.bar').innerHTML,
        texts: [document.querySelector('.wordmark').textContent, document.querySelector('.hint').textContent],
        scrolls: document.scrollingElement.scrollHeight > innerHeight,
        doctype: document.doctype?.name,
      }));
      assert.deepEqual(shape, {
        lang: 'it',
        charset: 'UTF-8',
        title: 'Quorvan',
        viewport: 'width=device-width, initial-scale=1, viewport-fit=cover',
        wrap: [['div', 'mark'], ['div', 'wordmark'], ['div', 'bar'], ['div', 'hint']],
        last: 'script',
        img: ['logo.png', ''],
        fill: '<i></i>',
        texts: ['Quorvan', 'Preparo la tua bacheca\u2026'],
        scrolls: false,
        doctype: 'html',
      });
    });
  });

  test('plays its intro on the given schedule', async () => {
    await withSplash({}, async (page) => {
      assert.deepEqual(await animationSchedule(page), [
        ['.bar', 'rise', 700, 420, 1, 'normal'],
        ['.hint', 'rise', 700, 600, 1, 'normal'],
        ['.mark', 'breathe', 3400, 900, Infinity, 'normal'],
        ['.mark', 'rise', 900, 0, 1, 'normal'],
        ['.mark::after', 'spin', 1500, 0, Infinity, 'normal'],
        ['.wordmark', 'rise', 800, 220, 1, 'normal'],
        ['body::after', 'drift', 9000, -4000, Infinity, 'alternate'],
        ['body::before', 'drift', 9000, 0, Infinity, 'alternate'],
        ['i', 'slide', 1250, 0, Infinity, 'normal'],
      ]);
      // Before the intro nothing but the glows shows; after it everything stands in place.
      const opacities = async (ms) => {
        await freezeAnimationsAt(page, ms);
        return page.evaluate(() => ['.mark', '.wordmark', '.bar', '.hint'].map((s) => {
          const style = getComputedStyle(document.querySelector(s));
          return [s, style.opacity, style.transform];
        }));
      };
      assert.deepEqual(await opacities(0), [
        ['.mark', '0', 'matrix(0.9, 0, 0, 0.9, 0, 14)'],
        ['.wordmark', '0', 'none'],
        ['.bar', '0', 'none'],
        ['.hint', '0', 'none'],
      ]);
      const identity = 'matrix(1, 0, 0, 1, 0, 0)';
      assert.deepEqual(await opacities(1300), [
        ['.mark', '1', identity],
        ['.wordmark', '1', identity],
        ['.bar', '1', identity],
        ['.hint', '1', identity],
      ]);
    });
  });

  test('stands still, fully shown, when reduced motion is asked for', async () => {
    await withSplash({ reducedMotion: 'reduce' }, async (page) => {
      const still = await page.evaluate(() => ({
        animations: document.getAnimations().length,
        elements: ['.mark', '.wordmark', '.bar', '.hint'].map((s) => {
          const style = getComputedStyle(document.querySelector(s));
          return [s, style.opacity, style.transform];
        }),
        pseudo: [['.mark', '::after'], ['body', '::before'], ['body', '::after'], ['.bar > i', null]]
          .map(([s, p]) => getComputedStyle(document.querySelector(s), p).animationName),
        bar: document.querySelector('.bar').getBoundingClientRect().toJSON(),
        fill: document.querySelector('.bar > i').getBoundingClientRect().toJSON(),
      }));
      assert.equal(still.animations, 0);
      assert.deepEqual(still.elements, [
        ['.mark', '1', 'none'], ['.wordmark', '1', 'none'], ['.bar', '1', 'none'], ['.hint', '1', 'none'],
      ]);
      assert.deepEqual(still.pseudo, ['none', 'none', 'none', 'none']);
      assert.equal(still.fill.left, still.bar.left, 'the fill rests at the left end of the track');
      assert.equal(still.fill.width, 0.4 * still.bar.width);
      await page.screenshot({ path: artifactPath('splash-reduced-motion.png') });

      // Progress still eases: that is a transition, not an animation.
      await page.evaluate(update(0, 'x'));
      const eased = await page.evaluate(() => {
        const fill = document.querySelector('.bar > i');
        fill.getBoundingClientRect();
        window.__quorvanUpdate(57, 'x');
        return fill.getAnimations().map((a) => [a.transitionProperty, a.effect.getTiming().duration]);
      });
      assert.deepEqual(eased, [['width', 220]]);
    });
  });
});

describe('screenshots', () => {
  // Kept under the build folder for a person to look at; the checks here only
  // make sure each shows what its moment should (colours sampled at known places).
  async function pixel(page, file, x, y) {
    const png = await page.screenshot({ path: artifactPath(file) });
    return page.evaluate(async ({ b64, x, y }) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const canvas = new OffscreenCanvas(img.width, img.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];
    }, { b64: png.toString('base64'), x, y });
  }

  const cx = WINDOW.width / 2;

  test('at 0 ms only the glows show', async () => {
    await withSplash({}, async (page) => {
      await freezeAnimationsAt(page, 0);
      const centre = await pixel(page, 'splash-0ms.png', cx, WINDOW.height / 2);
      assert.deepEqual(centre, [0x0e, 0x11, 0x17], 'the page background');
    });
  });

  test('at 1300 ms the intro stands complete', async () => {
    await withSplash({}, async (page) => {
      await freezeAnimationsAt(page, 1300);
      const bar = await page.locator('.bar').boundingBox();
      const track = await pixel(page, 'splash-1300ms.png', Math.round(bar.x + bar.width - 2), Math.round(bar.y + 1));
      assert.ok(track.every((c) => c > 0x11 && c < 0x40), `the track shows faintly: ${track}`);
    });
  });

  test('in progress mode at 57 % the fill covers 57 % of the track', async () => {
    await withSplash({}, async (page) => {
      await page.evaluate(update(-1, 'Scarico Quorvan 1.2.0\u2026'));
      await page.evaluate(update(57, 'Scarico Quorvan 1.2.0\u2026'));
      await freezeAnimationsAt(page, 2500);
      const bar = await page.locator('.bar').boundingBox();
      const y = Math.round(bar.y + 1);
      const inside = await pixel(page, 'splash-progress-57.png', Math.round(bar.x + bar.width * 0.55), y);
      const outside = await pixel(page, 'splash-progress-57.png', Math.round(bar.x + bar.width * 0.6), y);
      assert.ok(inside[2] > 0xa0, `a blue part of the fill at 55 %: ${inside}`);
      assert.ok(outside.every((c) => c < 0x40), `only the track at 60 %: ${outside}`);
    });
  });
});
