// Start-up that fails: without a display, with an update address it may not use, and with a
// window that cannot be made.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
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

test('an update address the program may not use ends the start with 101 before anything runs', () => {
  const refused = [
    ['http://updates.example.com', /^the generated application context failed during its creation: plain http is allowed only to this machine: http:\/\/updates\.example\.com$/m],
    ['ftp://updates.example.com', /^the generated application context failed during its creation: the update service is reached over https only: ftp:\/\/updates\.example\.com$/m],
  ];
  for (const [url, said] of refused) {
    const install = prepareInstall({ env: { VARNOKE_UPDATE_URL: url } });
    const childEnv = { PATH: process.env.PATH, ...install.appEnv };
    const result = spawnSync(install.binary, [], { env: childEnv, encoding: 'utf8', timeout: 60000 });
    assert.equal(result.status, 101, url);
    assert.match(result.stderr, said);
    // It ends before the display is opened, and the setup hook never runs.
    assert.doesNotMatch(result.stderr, /Lỗi khi chạy ứng dụng/);
    assert.equal(fs.existsSync(path.join(install.data, 'com.selvarnic219.varnoke', '.migrated')), false);
  }
});

// A display of the test's own: no other flow's program can hold it up.
async function privateDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', () => reject(new Error('Xvfb ended')));
  });
  return { display: `:${number}`, stop: () => xvfb.kill() };
}

test('a window that cannot be made ends the start with the shell\'s own message and 101', async () => {
  const install = prepareInstall({ program: 'test-bin/varnoke-two-windows' });
  const x = await privateDisplay();
  try {
    const childEnv = { PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: x.display, ...install.appEnv };
    const result = spawnSync(install.binary, ['--unmade-window'], { env: childEnv, encoding: 'utf8', timeout: 60000 });
    assert.equal(result.status, 101);
    assert.match(result.stderr, /^cannot create the window unmade: a window address must be app-relative: /m);
    assert.doesNotMatch(result.stderr, /Lỗi khi chạy ứng dụng/);
    // The setup hook did not run.
    assert.equal(fs.existsSync(path.join(install.data, 'com.selvarnic219.varnoke', '.migrated')), false);
  } finally {
    x.stop();
  }
});
