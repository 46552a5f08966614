// What the update hook shows: the label in the hint and the bar's two modes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openSplash, shippedAssets, update } from './harness.mjs';

let browser;
let assets;
before(async () => {
  assets = shippedAssets();
  browser = await launchBrowser();
});
after(() => browser?.close());

const HINT = 'Preparo la tua bacheca\u2026';

// The bar and hint as the user sees them once running transitions have ended.
function readBar(page) {
  return page.evaluate(() => {
    for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
    const bar = document.querySelector('.bar');
    const fill = bar.querySelector('i');
    const style = getComputedStyle(fill);
    return {
      className: bar.className,
      inlineWidth: fill.style.width,
      width: fill.getBoundingClientRect().width,
      animation: style.animationName,
      transform: style.transform,
      transition: [style.transitionProperty, style.transitionDuration],
      hint: document.querySelector('.hint').textContent,
      hintElements: document.querySelector('.hint').childElementCount,
    };
  });
}

describe('update hook', () => {
  test('the hint keeps its text until a non-empty label arrives', async () => {
    const { context, page } = await openSplash(browser, assets);
    try {
      assert.equal((await readBar(page)).hint, HINT);
      const steps = [
        [update(-1, ''), HINT],
        [update(-1), HINT],
        [update(-1, null), HINT],
        [update(-1, 'Scarico Quorvan 1.2.0\u2026'), 'Scarico Quorvan 1.2.0\u2026'],
        [update(5, ''), 'Scarico Quorvan 1.2.0\u2026'],
        // Labels are plain text, never markup.
        [update(-1, '<b>1.2.0</b> & co'), '<b>1.2.0</b> & co'],
      ];
      for (const [script, expected] of steps) {
        await page.evaluate(script);
        const shown = await readBar(page);
        assert.equal(shown.hint, expected, script);
        assert.equal(shown.hintElements, 0, script);
      }
    } finally {
      await context.close();
    }
  });

  test('the bar slides until a percentage arrives, then holds the last one', async () => {
    const { context, page } = await openSplash(browser, assets);
    try {
      const sliding = { className: 'bar', inlineWidth: '', width: 76, animation: 'slide' };
      const steps = [
        [update(-1, 'Scarico 1.2.0\u2026'), sliding, 'Scarico 1.2.0\u2026'],
        [update(0, ''), { className: 'bar is-progress', inlineWidth: '0%', width: 0, animation: 'none' }, 'Scarico 1.2.0\u2026'],
        [update(57, 'Scarico 1.2.0\u2026 57%'), { className: 'bar is-progress', inlineWidth: '57%', width: 108.3, animation: 'none' }, 'Scarico 1.2.0\u2026 57%'],
        [update(-1, 'Ancora un attimo'), { className: 'bar is-progress', inlineWidth: '57%', width: 108.3, animation: 'none' }, 'Ancora un attimo'],
        [update(100, 'Installo\u2026'), { className: 'bar is-progress', inlineWidth: '100%', width: 190, animation: 'none' }, 'Installo\u2026'],
      ];
      for (const [script, bar, hint] of steps) {
        await page.evaluate(script);
        const shown = await readBar(page);
        assert.equal(shown.className, bar.className, script);
        assert.equal(shown.inlineWidth, bar.inlineWidth, script);
        assert.ok(Math.abs(shown.width - bar.width) < 0.5, `${script}: width ${shown.width}`);
        assert.equal(shown.animation, bar.animation, script);
        assert.equal(shown.hint, hint, script);
        if (bar.className === 'bar is-progress') {
          assert.equal(shown.transform, 'none', script);
          assert.deepEqual(shown.transition, ['width', '0.22s'], script);
        }
      }
    } finally {
      await context.close();
    }
  });

  test('a percentage change eases over 220 ms', async () => {
    const { context, page } = await openSplash(browser, assets);
    try {
      await page.evaluate(update(0, 'x'));
      const timing = await page.evaluate(() => {
        const fill = document.querySelector('.bar > i');
        fill.getBoundingClientRect(); // settle the 0 % before it changes
        window.__quorvanUpdate(57, 'x');
        return fill.getAnimations().map((a) => [a.transitionProperty, a.effect.getTiming().duration]);
      });
      assert.deepEqual(timing, [['width', 220]]);
    } finally {
      await context.close();
    }
  });
});
