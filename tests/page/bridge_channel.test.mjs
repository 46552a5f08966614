// The command bridge script over WebView2's web-message channel, which carries
// one-way messages: each call gets an id and the native side's answer, posted
// back, must settle that call and no other. A stand-in channel plays the
// runtime; the script is the one the program ships.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { launchBrowser } from './harness.mjs';

const bridge = execFileSync(process.env.QUORVAN_DUMP_BRIDGE, { encoding: 'utf8' });
let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function pageWithChannel() {
  const page = await browser.newPage();
  await page.setContent('<!DOCTYPE html><title>bridge</title>');
  await page.evaluate(() => {
    const listeners = [];
    window.__posted = [];
    Object.defineProperty(window, 'chrome', {
      configurable: true,
      value: {
        webview: {
          postMessage: (message) => window.__posted.push(structuredClone(message)),
          addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
        },
      },
    });
    window.__answer = (data) => listeners.forEach((listener) => listener({ data }));
  });
  await page.evaluate(bridge);
  return page;
}

test('answers settle their own calls, in whatever order they come', async () => {
  const page = await pageWithChannel();
  const result = await page.evaluate(async () => {
    const ipc = window.__quorvanIpc;
    const first = ipc.invoke('app.name');
    const second = ipc.invoke('opener.open_url', { url: 'file:///C:/x' });
    ipc.post('hello');
    const [a, b] = window.__posted;
    window.__answer({ quorvanReply: b.id, error: 'Not allowed to open url file:///C:/x' });
    window.__answer({ quorvanReply: 999, value: 'stray' });
    window.__answer('a message of the page itself');
    window.__answer({ quorvanReply: a.id, value: 'Quorvan' });
    // A second answer for a settled call changes nothing.
    window.__answer({ quorvanReply: a.id, value: 'late' });
    const [name, refused] = await Promise.allSettled([first, second]);
    return { posted: window.__posted, name, refused: refused.status + ': ' + refused.reason.message };
  });
  assert.deepEqual(result.posted, [
    { id: 1, cmd: 'app.name', args: {} },
    { id: 2, cmd: 'opener.open_url', args: { url: 'file:///C:/x' } },
    { message: 'hello' },
  ]);
  assert.deepEqual(result.name, { status: 'fulfilled', value: 'Quorvan' });
  assert.equal(result.refused, 'rejected: Not allowed to open url file:///C:/x');
  await page.close();
});

test('the bridge cannot be replaced by the page', async () => {
  const page = await pageWithChannel();
  const kept = await page.evaluate(() => {
    window.__quorvanIpc = null;
    try { window.__quorvanIpc.invoke = null; } catch (e) { /* frozen */ }
    return Object.isFrozen(window.__quorvanIpc) && typeof window.__quorvanIpc.invoke === 'function';
  });
  assert.equal(kept, true);
  await page.close();
});
