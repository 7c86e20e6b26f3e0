// Start-up against an update service that accepts connections and never
// answers: the window leaves its skeleton and the Dashboard shows a server
// already running (a stand-in process) within its usual time, while the
// catalogue request stays open.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch, prepareInstall, quit, waitFor } from '../lib/harness.mjs';

// From the catalogue request, which the start-up makes after its first
// paint, to the running server's PID on the Dashboard: a second or so, even
// on a busy machine; the bound leaves room for a busier one. Without a bound
// on the wait for the catalogue the PID never comes while the service is silent.
const USUAL_MS = 5000;

describe('start-up with a silent update service', () => {
  let silent;
  let run;
  let server;
  const sockets = new Set();
  // The first line of each request, with the time it came.
  const requests = [];

  before(async () => {
    silent = net.createServer((socket) => {
      sockets.add(socket);
      socket.on('data', (d) => requests.push({ line: d.toString('latin1').split('\r\n')[0], at: Date.now() }));
      socket.on('close', () => sockets.delete(socket));
    });
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const install = prepareInstall({ env: { VARNOKE_UPDATE_URL: `http://127.0.0.1:${silent.address().port}` } });
    // A stand-in MySQL server: a process of that name running from the install folder.
    const dir = path.join(install.install, 'binaries', 'mysql-win', '10.11', 'bin');
    fs.mkdirSync(dir, { recursive: true });
    const program = path.join(dir, 'mysqld');
    fs.copyFileSync('/bin/sleep', program);
    fs.chmodSync(program, 0o755);
    server = spawn(program, ['600'], { detached: true, stdio: 'ignore' });
    server.unref();
    run = await launch({ install });
  });
  after(async () => {
    if (run) await quit(run.driver);
    try {
      if (server) process.kill(server.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    for (const socket of sockets) socket.destroy();
    if (silent) await new Promise((resolve) => silent.close(resolve));
  });

  test('the Dashboard shows a running server\'s PID within its usual time', async () => {
    const asked = await waitFor(() => requests.find((r) => r.line.startsWith('GET /api/get-assets')),
      'the catalogue request', 60000);
    await waitFor(() => run.driver.executeScript(`
      const el = document.querySelector('[data-service="mysql"] [data-field="pid"]');
      return el !== null && el.textContent === arguments[0]`, String(server.pid)), 'the PID on the MySQL card', 60000);
    const took = Date.now() - asked.at;
    console.log(`PID shown ${took} ms after the catalogue request`);
    assert.ok(took < USUAL_MS, `the PID came ${took} ms after the catalogue request`);
  });
});
