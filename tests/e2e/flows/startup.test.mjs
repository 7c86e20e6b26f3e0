// Start-up without a display.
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
