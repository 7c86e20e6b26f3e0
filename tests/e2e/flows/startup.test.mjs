// Start-up that fails: without a display, and with a window that cannot be made.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { prepareInstall } from '../lib/harness.mjs';

test('without a display the program says so on stderr and exits 101', () => {
  const install = prepareInstall();
  const childEnv = { PATH: process.env.PATH, LANG: 'C.UTF-8', ...install.appEnv };
  const result = spawnSync(install.binary, [], { env: childEnv, encoding: 'utf8', timeout: 60000 });
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^Lỗi khi chạy ứng dụng: \S/m);
  // Nothing ran: no migration marker.
  assert.equal(fs.existsSync(path.join(install.data, 'com.selvarnic219.varnoke', '.migrated')), false);
});

test('a window that cannot be made ends the start with the shell\'s own message and 101', () => {
  const install = prepareInstall({ program: 'test-bin/varnoke-two-windows' });
  const childEnv = { PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: process.env.DISPLAY, ...install.appEnv };
  const result = spawnSync(install.binary, ['--unmade-window'], { env: childEnv, encoding: 'utf8', timeout: 60000 });
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^cannot create the window unmade: a window address must be app-relative: /m);
  assert.doesNotMatch(result.stderr, /Lỗi khi chạy ứng dụng/);
  // The setup hook did not run.
  assert.equal(fs.existsSync(path.join(install.data, 'com.selvarnic219.varnoke', '.migrated')), false);
});
