// Native dialogs: the page's dialog operations and its alert/confirm open GTK
// dialogs on the display; the user's answer (a key press here) reaches the
// page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findWindow, launch, quit, waitFor, windowsNamed, x11 } from '../lib/harness.mjs';

test('dialogs show on the display and answer the page', async () => {
  const run = await launch();
  const { driver } = run;
  try {
    const cases = [
      {
        what: 'ask, dismissed',
        start: `window.__VARNOKE__.invoke('plugin:dialog|ask', { message: 'Xoá trang này?', title: 'Xác nhận', kind: 'warning' })`,
        title: 'Xác nhận', key: 'Escape', answer: false,
      },
      {
        what: 'message, acknowledged',
        start: `window.__VARNOKE__.invoke('plugin:dialog|message', { message: 'Đã lưu', title: 'Thông báo' })`,
        title: 'Thông báo', key: 'Return', answer: null,
      },
      {
        what: 'confirm, accepted',
        start: `window.__VARNOKE__.invoke('plugin:dialog|confirm', { message: 'Tiếp tục?', title: 'Hỏi' })`,
        title: 'Hỏi', key: 'alt+o', answer: true,
      },
      {
        what: 'folder picker, cancelled',
        start: `window.__VARNOKE__.invoke('plugin:dialog|open', { directory: true, title: 'Chọn thư mục', defaultPath: '/tmp' })`,
        title: 'Chọn thư mục', key: 'Escape', answer: null,
      },
      {
        what: 'save picker, accepted with the proposed name',
        start: `window.__VARNOKE__.invoke('plugin:dialog|save', { title: 'Lưu bản sao', defaultPath: ${JSON.stringify(`${run.home}/backup.sql`)}, filters: [{ name: 'SQL', extensions: ['sql'] }] })`,
        title: 'Lưu bản sao', key: 'Return', answer: `${run.home}/backup.sql`,
      },
      {
        what: "the page's own confirm, dismissed",
        start: `new Promise((resolve) => setTimeout(() => resolve(window.confirm('Tiếp tục?')), 0))`,
        title: 'Varnoke', key: 'Escape', answer: false, nativeOnly: true,
      },
    ];
    for (const c of cases) {
      await driver.executeScript(`window.__answer = undefined;
        Promise.resolve(${c.start}).then((v) => { window.__answer = { v }; }, (e) => { window.__answer = { e }; });
        return true;`);
      // The main window is titled "Varnoke" too: wait for a second one.
      const id = await waitFor(() => {
        const ids = windowsNamed(c.title);
        return c.nativeOnly ? (ids.length >= 2 ? ids[ids.length - 1] : null) : ids[0] || null;
      }, `the dialog "${c.title}"`);
      x11('xdotool', ['windowfocus', id]);
      x11('xdotool', ['key', c.key]);
      const answer = await waitFor(() => driver.executeScript('return window.__answer'), `the answer to ${c.what}`);
      assert.deepEqual(answer, { v: c.answer }, c.what);
    }
    assert.equal(findWindow('Xác nhận'), null);
  } finally {
    await quit(driver);
  }
});
