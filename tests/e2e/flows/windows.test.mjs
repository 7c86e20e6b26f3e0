// Secondary windows, shared page storage and the ways the application ends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';
import { exitCodeOf, invoke, invokeAndLeave, launch, prepareInstall, quit, untilTheEnd, waitFor, x11 } from '../lib/harness.mjs';

// Runs `body` in the window whose handle is `handle`.
async function inWindow(driver, handle, body) {
  await driver.switchTo().window(handle);
  return body();
}

async function createWindow(driver, options) {
  // The outcome arrives as an event in the calling window.
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const v = window.__VARNOKE__;
    const offs = [];
    const finish = (kind) => (payload) => { offs.forEach((off) => off()); done({ kind, payload }); };
    offs.push(v.listen('varnoke://window-created', finish('created')));
    offs.push(v.listen('varnoke://window-error', finish('error')));
    v.invoke('plugin:webview|create_webview_window', arguments[0]).then(
      (value) => { if (value !== null) done({ kind: 'answer', payload: value }); },
      (error) => done({ kind: 'rejected', payload: error }));`, options);
}

describe('secondary windows', () => {
  const install = prepareInstall();

  test('a ?view= window opens on the entry page, shares storage and has only "*" grants', async () => {
    const { driver } = await launch({ install });
    try {
    const main = await driver.getWindowHandle();
    await driver.executeScript(`localStorage.setItem('varnoke_e2e', 'shared')`);

    const created = await createWindow(driver, {
      label: 'table_view_1', url: 'index.html?view=tables', title: 'Tables', width: 900, height: 600, center: true,
    });
    assert.deepEqual(created, { kind: 'created', payload: { label: 'table_view_1' } });
    const handles = await waitFor(async () => {
      const all = await driver.getAllWindowHandles();
      return all.length === 2 ? all : null;
    }, 'the new window');
    const second = handles.find((h) => h !== main);

    await inWindow(driver, second, async () => {
      await waitFor(() => driver.executeScript('return document.readyState === "complete"'), 'the page');
      const page = await driver.executeAsyncScript(`const done = arguments[0];
        Promise.all([fetch(location.href).then((r) => r.text()), fetch('/index.html').then((r) => r.text())])
          .then(([self, entry]) => done({ href: location.href, label: window.__VARNOKE__.label,
            entryPage: self === entry, stored: localStorage.getItem('varnoke_e2e') }));`);
      assert.deepEqual(page, { href: 'varnoke://localhost/index.html?view=tables', label: 'table_view_1',
        entryPage: true, stored: 'shared' });

      for (const op of ['check', 'download', 'install', 'download_and_install']) {
        const name = `plugin:updater|${op}`;
        assert.deepEqual(await invoke(driver, name),
          { ok: false, error: `${name} not allowed on window table_view_1`, type: 'string' });
      }
      // No page may make a window that holds the main window's grants.
      const asMain = await createWindow(driver, { label: 'main', url: 'index.html' });
      assert.equal(asMain.kind, 'rejected');
      assert.match(asMain.payload, /reserved/);
      assert.deepEqual(await invoke(driver, 'get_platform_key'), { ok: true, value: 'linux' });
      assert.deepEqual(await invoke(driver, 'plugin:window|title'), { ok: true, value: 'Tables' });
    });

    await inWindow(driver, main, async () => {
      const refused = [
        [{ label: 'evil', url: 'https://example.invalid/' }, /app-relative/],
        [{ label: 'evil2', url: 'file:///etc/passwd' }, /app-relative/],
        [{ label: 'table_view_1', url: 'index.html' }, /already exists/],
        [{ label: 'bad label!', url: 'index.html' }, /invalid window label/],
      ];
      for (const [options, pattern] of refused) {
        const outcome = await createWindow(driver, options);
        assert.equal(outcome.kind, 'error', options.label);
        assert.equal(outcome.payload.label, options.label);
        assert.match(outcome.payload.error, pattern);
      }
    });

    // The secondary window closes itself; the application goes on.
    await inWindow(driver, second, () =>
      invokeAndLeave(driver, 'plugin:window|close'));
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 'the window to close');
    await driver.switchTo().window(main);
    assert.deepEqual(await invoke(driver, 'get_platform_key'), { ok: true, value: 'linux' });

    // Closing the last window ends the process with exit code 0.
    await untilTheEnd(install, () => driver.close());
    assert.equal(await exitCodeOf(install), 0);
    } finally {
      await quit(driver);
    }
  });

  test('page storage persists in the data folder across runs; exit_app ends with 0', async () => {
    const { driver } = await launch({ install: { ...install, ...freshExit(install) } });
    try {
    const stored = await driver.executeScript(`return localStorage.getItem('varnoke_e2e')`);
    assert.equal(stored, 'shared');
    await invokeAndLeave(driver, 'exit_app');
    assert.equal(await exitCodeOf(install), 0);
    } finally {
      await quit(driver);
    }
  });

  test('plugin:window|close on the last window ends the process with 0', async () => {
    const run = await launch();
    try {
      await invokeAndLeave(run.driver, 'plugin:window|close');
      assert.equal(await exitCodeOf(run), 0);
    } finally {
      await quit(run.driver);
    }
  });
});

// Forgets the exit code of the previous run of the same install.
function freshExit(install) {
  try {
    fs.unlinkSync(install.exitFile);
  } catch {
    // none yet
  }
  return {};
}

describe('restart', () => {
  test('plugin:process|restart ends this process with 0 and starts the program again', async () => {
    const run = await launch();
    let newPid = null;
    try {
      const oldPid = Number(x11('xdotool', ['search', '--name', '^Varnoke$', 'getwindowpid']).trim().split('\n')[0]);
      await invokeAndLeave(run.driver, 'plugin:process|restart');
      assert.equal(await exitCodeOf(run), 0);
      newPid = await waitFor(() => {
        try {
          const pids = x11('xdotool', ['search', '--name', '^Varnoke$', 'getwindowpid']).trim().split('\n').map(Number);
          return pids.find((p) => p && p !== oldPid) ?? null;
        } catch {
          return null;
        }
      }, 'the restarted program');
      // The same program, with the same environment.
      const exe = fs.readlinkSync(`/proc/${newPid}/exe`);
      assert.equal(exe, run.binary);
    } finally {
      if (newPid) process.kill(newPid, 'SIGTERM');
      await quit(run.driver);
    }
  });
});
