// Self-update through the real window against the stand-in update service: 3 s
// after start the question appears; "No" changes nothing; "Yes" stops the
// running servers, shows the overlay with a rising percentage, starts the
// signed stand-in installer with its arguments and the application ends.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { answerDialog, env, exitCodeOf, findWindow, launch, output, prepareInstall, quit, untilTheEnd, waitFor } from '../lib/harness.mjs';
import { startUpdateService } from '../../update-service/server.mjs';

function alive(pid) {
  try {
    process.kill(pid, 0);
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \([^)]*\) Z/.test(stat);
  } catch {
    return false;
  }
}

describe('self-update', () => {
  let keyDir;
  let publicKey;

  before(() => {
    keyDir = fs.mkdtempSync(path.join(env.work, 'update-key-'));
    execFileSync('minisign', ['-G', '-W', '-f', '-p', path.join(keyDir, 'key.pub'), '-s', path.join(keyDir, 'key.sec')]);
    publicKey = fs.readFileSync(path.join(keyDir, 'key.pub')).toString('base64');
  });

  // Signs `file` with the test key: the signature file's text in base64.
  const sign = (file) => {
    execFileSync('minisign', ['-S', '-s', path.join(keyDir, 'key.sec'), '-m', file, '-t', 'e2e package']);
    return fs.readFileSync(`${file}.minisig`).toString('base64');
  };

  // Stand-in Apache, MySQL and PostgreSQL: processes of those names running
  // from the install folder.
  function startServers(install) {
    const started = [];
    for (const [folder, image] of [['apache-win/bin', 'httpd'], ['mysql-win/10.11/bin', 'mysqld'], ['postgresql-win/15/bin', 'postgres']]) {
      const dir = path.join(install.install, 'binaries', folder);
      fs.mkdirSync(dir, { recursive: true });
      const program = path.join(dir, image);
      fs.copyFileSync('/bin/sleep', program);
      fs.chmodSync(program, 0o755);
      const child = spawn(program, ['600'], { detached: true, stdio: 'ignore' });
      child.unref();
      started.push(child);
    }
    return started;
  }

  // An install whose update service offers 0.3.0: a signed stand-in
  // installer that records its arguments once the application (its parent)
  // has ended, as an installer that replaces it must, streamed in pieces so
  // that the percentage rises visibly.
  async function launchWithOffer() {
    const fixtures = fs.mkdtempSync(path.join(env.work, 'offer-'));
    const files = path.join(fixtures, 'files');
    fs.mkdirSync(path.join(files, 'api'), { recursive: true });
    const service = await startUpdateService({ fixtures });
    const install = prepareInstall({ program: 'test-bin/varnoke-updatable' });
    const record = path.join(install.dir, 'installer-args');
    const pkg = path.join(files, 'varnoke-0.3.0.run');
    fs.writeFileSync(pkg, '#!/bin/sh\n' +
      'n=0; while kill -0 $PPID 2>/dev/null && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\n' +
      `printf '%s\\n' "$@" > '${record}.part'\nmv '${record}.part' '${record}'\nexit 0\n` +
      `#${'x'.repeat(1 << 20)}\n`);
    fs.writeFileSync(path.join(files, 'api', 'check-update'), JSON.stringify({
      version: 'v0.3.0',
      notes: 'Fixes',
      pub_date: '2026-05-01T08:00:00Z',
      platforms: {
        'linux-x86_64': { url: `${service.url}/__stream?path=/varnoke-0.3.0.run&chunks=20&delay=150`, signature: sign(pkg) },
      },
    }));
    const running = startServers(install);
    const temp = path.join(install.dir, 'tmp');
    fs.mkdirSync(temp);
    // The launcher passes the service, the test key and a temporary folder of our own.
    const extra = { VARNOKE_UPDATE_URL: service.url, VARNOKE_TEST_UPDATE_PUBKEY: publicKey, TMPDIR: temp };
    const exports = Object.entries(extra).map(([k, v]) => `${k}='${v}'`).join(' ');
    fs.writeFileSync(install.launcher, fs.readFileSync(install.launcher, 'utf8').replace(/^env /m, `env ${exports} `));
    const run = await launch({ install });
    return { run, record, running, temp, service };
  }

  async function cleanUp({ run, running, service }) {
    await quit(run.driver);
    for (const child of running) if (alive(child.pid)) child.kill('SIGKILL');
    await service.close();
  }

  const answerQuestion = (key) => answerDialog('System Update', { keys: [key], limitMs: 30000 });

  test('"No" changes nothing', async () => {
    const launched = await launchWithOffer();
    const { run, record, running, service: offering } = launched;
    try {
      await answerQuestion('Escape');
      await waitFor(() => findWindow('System Update') === null, 'the question to close');
      await sleep(2000);
      assert.equal(await run.driver.executeScript(`return document.querySelector('[data-testid="update-overlay"]') === null`), true);
      for (const child of running) assert.ok(alive(child.pid), `server ${child.pid} still runs`);
      assert.equal(fs.existsSync(record), false);
      assert.ok(offering.requests.some((r) => r.path === '/api/check-update'));
      assert.ok(!offering.requests.some((r) => r.path.startsWith('/__stream')));
    } finally {
      await cleanUp(launched);
    }
  });

  test('"Yes" stops the servers, shows the progress, starts the installer and ends', async () => {
    const launched = await launchWithOffer();
    const { run, record, running, temp } = launched;
    try {
      // The Dashboard adopted the stand-in servers.
      await waitFor(async () => (await run.driver.executeScript(
        `return [...document.querySelectorAll('[data-service]')].filter((e) => e.querySelector('[data-field="pid"]')?.textContent !== '---').length`)) === 3,
        'the three servers shown running', 30000);
      await answerQuestion('alt+y');
      const seen = new Set();
      let intermediate = null;
      // The application ends once the installer has started, and the window
      // with it: the driver's next call then fails, which is the end awaited.
      await untilTheEnd(run, () =>
        waitFor(async () => {
          const message = await run.driver.executeScript(
            `return document.querySelector('[data-testid="update-message"]')?.textContent ?? null`);
          if (message) seen.add(message);
          const m = /^Downloading: (\d+)%$/.exec(message ?? '');
          if (m && Number(m[1]) > 0 && Number(m[1]) < 100 && intermediate === null) {
            intermediate = Number(m[1]);
            fs.mkdirSync(output, { recursive: true });
            fs.writeFileSync(path.join(output, 'update-overlay.png'), await run.driver.takeScreenshot(), 'base64');
          }
          return intermediate !== null && fs.existsSync(record);
        }, 'the download and the installer', 60000));
      assert.ok(intermediate !== null, `a percentage between 0 and 100 was shown: ${[...seen].join(' | ')}`);
      for (const child of running) assert.equal(alive(child.pid), false, `server ${child.pid} ended`);
      await waitFor(() => fs.existsSync(record), 'the installer', 30000);
      assert.equal(fs.readFileSync(record, 'utf8'),
        ['--passive', '--restart', '--update', '--install-dir', run.install, '--args', '--automation'].join('\n') + '\n');
      const folders = fs.readdirSync(temp).filter((n) => n.startsWith('varnoke-0.3.0-updater-'));
      assert.equal(folders.length, 1);
      assert.equal(fs.statSync(path.join(temp, folders[0])).mode & 0o777, 0o700);
      assert.equal(await exitCodeOf(run, 30000), 0);
    } finally {
      await cleanUp(launched);
    }
  });
});
