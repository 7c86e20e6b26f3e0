// Start-up against an update service that accepts connections and never
// answers: the window leaves its skeleton and the Dashboard shows a server
// already running (a stand-in process) about as soon as it does with the
// stand-in service answering; the catalogue request meanwhile stays open.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startUpdateService } from '../../update-service/server.mjs';
import { launch, prepareInstall, quit, waitFor } from '../lib/harness.mjs';

// What a silent service may add to the usual time, noise of a loaded machine included.
const MARGIN_MS = 1500;

describe('start-up with a silent update service', () => {
  let silent;
  let answering;
  const sockets = new Set();
  const requests = [];
  const servers = [];

  // A stand-in MySQL server of a fresh install: a process of that name
  // running from the install folder.
  function installWithServer(updateUrl) {
    const install = prepareInstall({ env: { VARNOKE_UPDATE_URL: updateUrl } });
    const dir = path.join(install.install, 'binaries', 'mysql-win', '10.11', 'bin');
    fs.mkdirSync(dir, { recursive: true });
    const program = path.join(dir, 'mysqld');
    fs.copyFileSync('/bin/sleep', program);
    fs.chmodSync(program, 0o755);
    const child = spawn(program, ['600'], { detached: true, stdio: 'ignore' });
    child.unref();
    servers.push(child);
    return { install, pid: String(child.pid) };
  }

  // Starts the program and answers how long after the start of its page's
  // load (on the page's clock) the MySQL card showed the server's PID.
  async function timeToPid(updateUrl) {
    const { install, pid } = installWithServer(updateUrl);
    const run = await launch({ install });
    try {
      const at = await waitFor(() => run.driver.executeScript(`
        const el = document.querySelector('[data-service="mysql"] [data-field="pid"]');
        return el && el.textContent === arguments[0] ? performance.now() : null`, pid), 'the PID on the MySQL card', 60000);
      return Math.round(at);
    } finally {
      await quit(run.driver);
    }
  }

  before(async () => {
    silent = net.createServer((socket) => {
      sockets.add(socket);
      socket.on('data', (d) => requests.push(d.toString('latin1').split('\r\n')[0]));
      socket.on('close', () => sockets.delete(socket));
    });
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
    answering = await startUpdateService();
  });
  after(async () => {
    for (const child of servers) {
      try {
        process.kill(child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    for (const socket of sockets) socket.destroy();
    if (silent) await new Promise((resolve) => silent.close(resolve));
    if (answering) await answering.close();
  });

  test('the Dashboard shows a running server\'s PID within its usual time', async () => {
    const usual = await timeToPid(answering.url);
    const withSilent = await timeToPid(`http://127.0.0.1:${silent.address().port}`);
    console.log(`PID shown ${usual} ms after the page's start with the service answering, ${withSilent} ms with it silent`);
    assert.ok(answering.requests.some((r) => r.path === '/api/get-assets'));
    assert.ok(requests.some((r) => r.startsWith('GET /api/get-assets')), `the catalogue was asked for: ${requests.join(' | ')}`);
    assert.ok(withSilent < usual + MARGIN_MS, `with the service silent the PID came ${withSilent} ms after the start, ${usual} ms usually`);
  });
});
