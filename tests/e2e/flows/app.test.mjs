// The main window and the page bridge, through the real window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, launch, quit, x11 } from '../lib/harness.mjs';

describe('main window', () => {
  let run;
  // As root this run goes through the unprivileged test user, like flows
  // that start servers will.
  before(async () => {
    run = await launch({ asTestUser: true });
  });
  after(async () => {
    if (run) await quit(run.driver);
  });

  test('opens 1280 x 720, centred, with min = max size and the window icon', async () => {
    const info = x11('xwininfo', ['-name', 'Varnoke']);
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
    assert.equal(field('Width'), 1280);
    assert.equal(field('Height'), 720);
    // The display is 1920 x 1080.
    assert.equal(field('Absolute upper-left X'), 320);
    assert.equal(field('Absolute upper-left Y'), 180);
    const hints = x11('xprop', ['-name', 'Varnoke', 'WM_NORMAL_HINTS', '_NET_WM_ICON']);
    assert.match(hints, /minimum size: 1280 by 720/);
    assert.match(hints, /maximum size: 1280 by 720/);
    assert.match(hints, /Icon \(32 x 32\)/);
  });

  test('the page is served from the app origin, secure, with the bridge', async () => {
    const page = await run.driver.executeScript(`return {
      origin: location.origin, secure: window.isSecureContext,
      label: window.__VARNOKE__.label, updateUrl: window.__VARNOKE__.updateUrl }`);
    assert.equal(page.origin, 'varnoke://localhost');
    assert.equal(page.secure, true);
    assert.equal(page.label, 'main');
    assert.match(page.updateUrl, /^https?:\/\/[^/]+(\/.*[^/])?$/);
  });

  test('commands and shell operations answer through reply envelopes', async () => {
    const cases = [
      ['get_platform_key', {}, { ok: true, value: 'linux' }],
      ['nope', {}, { ok: false, error: 'Command nope not found', type: 'string' }],
      ['plugin:app|name', {}, { ok: true, value: 'varnoke' }],
      ['plugin:app|version', {}, { ok: true, value: '0.2.5' }],
      ['plugin:app|identifier', {}, { ok: true, value: 'com.selvarnic219.varnoke' }],
      // A build without a package-signing key accepts no update at all.
      ['plugin:updater|check', {}, { ok: false, error: 'this build carries no key to check update packages with, so no update is accepted', type: 'string' }],
      ['plugin:process|exit', { code: 0 }, { ok: false, error: 'plugin:process|exit not allowed on window main', type: 'string' }],
      ['plugin:window|set_title', { value: 'x' }, { ok: false, error: 'plugin:window|set_title not allowed on window main', type: 'string' }],
      ['plugin:window|set_size', {}, { ok: false, error: 'plugin:window|set_size not allowed on window main', type: 'string' }],
      ['plugin:window|title', {}, { ok: true, value: 'Varnoke' }],
      ['plugin:window|is_resizable', {}, { ok: true, value: false }],
      ['plugin:window|is_maximizable', {}, { ok: true, value: false }],
      ['plugin:path|join', { paths: ['/a', 'b', '../c'] }, { ok: true, value: '/a/c' }],
    ];
    for (const [cmd, args, expected] of cases) {
      const answer = await invoke(run.driver, cmd, args);
      if (expected.ok) assert.deepEqual(answer, { ok: true, value: expected.value }, cmd);
      else assert.deepEqual(answer, expected, cmd);
    }
  });

  test("a task command's late rejection arrives", async () => {
    // Decoded on the worker thread; the missing argument rejects there.
    const answer = await invoke(run.driver, 'download_mysql_version', { version: '8.0.0' });
    assert.equal(answer.ok, false);
    assert.equal(answer.type, 'string');
    assert.match(answer.error, /url/);
  });

  test('the app data folder holds the migration marker and the page storage', async () => {
    const home = await invoke(run.driver, 'plugin:path|resolve_directory', { directory: 'appData' });
    assert.equal(home.ok, true);
    assert.equal(home.value, `${run.data}/com.selvarnic219.varnoke`);
    assert.equal(fs.readFileSync(path.join(home.value, '.migrated'), 'utf8'), 'migrated');
    assert.equal(fs.statSync(path.join(home.value, 'webview')).isDirectory(), true);
  });

  test('foreign navigation and window.open are refused', async () => {
    const opened = await run.driver.executeScript(`return window.open('https://example.invalid/') === null`);
    assert.equal(opened, true);
    await run.driver.executeScript(`location.href = 'file:///etc/hostname'`);
    await run.driver.executeScript(`const a = document.createElement('a'); a.href = 'https://example.invalid/'; document.body.appendChild(a); a.click();`);
    const origin = await run.driver.executeScript('return location.origin');
    assert.equal(origin, 'varnoke://localhost');
    const still = await invoke(run.driver, 'get_platform_key');
    assert.deepEqual(still, { ok: true, value: 'linux' });
  });

  test('a message without the window token is refused', async () => {
    const answer = await run.driver.executeAsyncScript(`const done = arguments[0];
      window.webkit.messageHandlers.varnoke.postMessage(JSON.stringify({ cmd: 'get_platform_key', args: {} }))
        .then((r) => done(JSON.parse(r)), (e) => done(String(e)));`);
    assert.deepEqual(answer, { ok: false, error: 'messages from this page are refused' });
  });
});
