// Events reach every live window, whatever thread emits them. Runs the shell
// built with two windows at start ("main" and "second") and a command that
// emits from a worker thread.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { invoke, launch, quit, waitFor } from '../lib/harness.mjs';

const collect = `window.__got = []; window.__VARNOKE__.listen(arguments[0], (p) => window.__got.push(p)); return window.__VARNOKE__.label;`;

test('an event emitted on a worker thread reaches both windows; emit_to reaches one', async () => {
  const run = await launch({ program: 'test-bin/varnoke-two-windows' });
  const { driver } = run;
  try {
    const handles = await waitFor(async () => {
      const all = await driver.getAllWindowHandles();
      return all.length === 2 ? all : null;
    }, 'two windows');
    const labels = {};
    for (const h of handles) {
      await driver.switchTo().window(h);
      await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__VARNOKE__'), 'the page');
      labels[await driver.executeScript(collect, 'test://ping')] = h;
    }
    assert.deepEqual(Object.keys(labels).sort(), ['main', 'second']);

    // Text that needs escaping on the way into the page.
    const payload = { n: 1, text: 'ä "quoted" \u2028 </script>', list: [null, true] };
    await driver.switchTo().window(labels.main);
    assert.deepEqual(await invoke(driver, 'test_emit_from_worker', { event: 'test://ping', payload }), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, 'plugin:event|emit_to', { target: 'second', event: 'test://ping', payload: 'only second' }),
      { ok: true, value: null });

    const expected = { main: [payload], second: [payload, 'only second'] };
    for (const [label, handle] of Object.entries(labels)) {
      await driver.switchTo().window(handle);
      const got = await waitFor(async () => {
        const g = await driver.executeScript('return window.__got');
        return g.length >= expected[label].length ? g : null;
      }, `the event in ${label}`);
      assert.deepEqual(got, expected[label], label);
    }
  } finally {
    await quit(driver);
  }
});
