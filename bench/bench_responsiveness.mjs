// Responsiveness of the real window while commands that wait run: the page
// sends the shell's own `plugin:app|version` (answered on the main loop)
// every 50 ms while one command runs, and the longest time such a query
// waited for its answer is how long the main loop was held. Printed beside
// the command's own time, for (a) start_mysql starting a real MariaDB of a
// provisioned stack, (b) stop_service stopping it, (c) a 200 MB SFTP upload
// to a loopback sshd, (d) a connection test against a host that accepts and
// never answers. The aim: no answer later than 100 ms. A first row without
// any command shows what the loaded machine itself adds.
//
//   tests/e2e/run BUILD --script bench/bench_responsiveness.mjs [megabytes]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ensureTestUser, env, invoke, launch, quit, TEST_USER, waitFor } from '../tests/e2e/lib/harness.mjs';

const AIM_MS = 100;
const MYSQL_PORT = 33461;
const SSH_PORT = 22461;
const SILENT_PORT = 22462;
const megabytes = Number(process.argv[2] ?? 200);
const isRoot = process.getuid() === 0;
const user = isRoot ? TEST_USER : os.userInfo().username;

const children = [];
let driver;

function fail(why) {
  throw new Error(why);
}

async function finish(code) {
  for (const c of children) c.kill('SIGTERM');
  if (driver) await quit(driver);
  process.exit(code);
}

// An sshd of our own on loopback, run as the user the application runs as,
// with a key login and SFTP; answers the private key's text.
async function startSshd(dir) {
  fs.mkdirSync(path.join(dir, 'files'), { recursive: true });
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, 'host_key')]);
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, 'client_key')]);
  fs.copyFileSync(path.join(dir, 'client_key.pub'), path.join(dir, 'authorized_keys'));
  fs.writeFileSync(path.join(dir, 'sshd_config'), [
    `Port ${SSH_PORT}`, 'ListenAddress 127.0.0.1', `HostKey ${path.join(dir, 'host_key')}`, 'PidFile none',
    'StrictModes no', 'UsePAM yes', 'PasswordAuthentication no', 'KbdInteractiveAuthentication no',
    'PubkeyAuthentication yes', `AuthorizedKeysFile ${path.join(dir, 'authorized_keys')}`,
    'Subsystem sftp internal-sftp', 'LogLevel ERROR', ''].join('\n'));
  const sshdArgs = ['-D', '-e', '-f', path.join(dir, 'sshd_config')];
  const log = fs.openSync(path.join(dir, 'sshd.log'), 'a');
  let child;
  if (isRoot) {
    execFileSync('chown', ['-R', `${user}:`, dir]);
    const id = (what) => execFileSync('id', [what, user], { encoding: 'utf8' }).trim();
    child = spawn('setpriv', ['--reuid', id('-u'), '--regid', id('-g'), '--init-groups', '/usr/sbin/sshd', ...sshdArgs],
      { stdio: ['ignore', log, log] });
  } else {
    child = spawn('/usr/sbin/sshd', sshdArgs, { stdio: ['ignore', log, log] });
  }
  fs.closeSync(log);
  children.push(child);
  await waitFor(() => new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port: SSH_PORT }, () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  }), 'the sshd');
  return fs.readFileSync(path.join(dir, 'client_key'), 'utf8');
}

// A host that accepts connections and never says anything.
function startSilentHost() {
  const held = [];
  const server = net.createServer((socket) => held.push(socket));
  server.listen(SILENT_PORT, '127.0.0.1');
  return server;
}

// Runs `cmd` from the page while the version query goes every 50 ms.
const probe = `const done = arguments[arguments.length - 1];
  const [cmd, args] = arguments;
  const bridge = window.__VARNOKE__;
  const waits = [];
  let pending = 0;
  let answer = null;
  let commandMs = 0;
  const settle = () => { if (answer && pending === 0) done({ answer, commandMs, waits }); };
  const tick = setInterval(() => {
    const sent = performance.now();
    pending += 1;
    bridge.invoke('plugin:app|version', {}).finally(() => {
      waits.push(performance.now() - sent);
      pending -= 1;
      settle();
    });
  }, 50);
  const start = performance.now();
  const call = cmd ? bridge.invoke(cmd, args) : new Promise((resolve) => setTimeout(resolve, args.ms));
  call.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))
    .then((a) => { commandMs = performance.now() - start; clearInterval(tick); answer = a; settle(); });`;

const rows = [];

// `cmd` null: no command, the queries alone for `args.ms` (the baseline).
async function measure(label, cmd, args, { mayFail = false } = {}) {
  const { answer, commandMs, waits } = await driver.executeAsyncScript(probe, cmd, args);
  if (!answer.ok && !mayFail) fail(`${cmd}: ${answer.error}`);
  const sorted = [...waits].sort((a, b) => a - b);
  const longest = sorted.at(-1) ?? 0;
  rows.push({ label, commandMs, longest, median: sorted[Math.floor(sorted.length / 2)] ?? 0, count: waits.length });
  return answer;
}

async function main() {
  const run = await launch({ asTestUser: true, provision: true });
  driver = run.driver;
  await driver.manage().setTimeouts({ script: 10 * 60 * 1000 });
  await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__VARNOKE__'), 'the page');
  await sleep(2000); // the frame's own start-up calls
  await measure('no command (baseline, 10 s)', null, { ms: 10000 });

  // (a), (b): a real MariaDB of the provisioned stack.
  const versions = await invoke(driver, 'get_mysql_versions', {});
  if (!versions.ok || versions.value.length === 0) fail(`no MySQL version: ${JSON.stringify(versions)}`);
  await measure('start_mysql', 'start_mysql', { version: versions.value[0], port: MYSQL_PORT });
  await measure('stop_service mysql', 'stop_service', { serviceId: 'mysql' });

  // (c): an SFTP upload to the loopback sshd.
  if (isRoot) ensureTestUser();
  const dir = fs.mkdtempSync(path.join(env.work, 'bench-sshd-'));
  fs.chmodSync(dir, 0o755);
  const local = path.join(dir, 'upload.bin');
  const block = Buffer.alloc(1024 * 1024);
  for (let i = 0; i < block.length; i += 1) block[i] = (i * 2654435761) >>> 13;
  const fd = fs.openSync(local, 'w');
  for (let i = 0; i < megabytes; i += 1) fs.writeSync(fd, block);
  fs.closeSync(fd);
  const key = await startSshd(dir);
  const server = {
    id: '', name: 'bench', host: '127.0.0.1', port: SSH_PORT, protocol: 'sftp', username: user,
    password: null, ssh_key: key,
  };
  const added = await invoke(driver, 'add_server', { server });
  if (!added.ok) fail(`add_server: ${added.error}`);
  const listed = await invoke(driver, 'get_servers', {});
  const serverId = listed.value.find((s) => s.name === 'bench').id;
  const files = path.join(dir, 'files');
  const first = await invoke(driver, 'list_remote_dir', { serverId, path: files });
  if (!first.ok) fail(`list_remote_dir: ${first.error}`);
  await measure(`upload_file ${megabytes} MB`, 'upload_file', { serverId, localPath: local, remotePath: path.join(files, 'up.bin') });

  // (d): a connection test that waits for a host that never answers.
  const silent = startSilentHost();
  await measure('test_server_connection (silent)', 'test_server_connection',
    { host: '127.0.0.1', port: SILENT_PORT, protocol: 'ssh', username: 'nobody', password: 'x' }, { mayFail: true });
  silent.close();

  console.log(`Responsiveness: plugin:app|version every 50 ms through the window while a command runs (aim: every answer within ${AIM_MS} ms)`);
  for (const r of rows) {
    console.log(`  ${r.label.padEnd(34)} command ${r.commandMs.toFixed(0).padStart(6)} ms   ` +
      `longest answer ${r.longest.toFixed(0).padStart(6)} ms (median ${r.median.toFixed(0)} ms, ${r.count} queries)   ` +
      `longest/aim ${(r.longest / AIM_MS).toFixed(2)}   longest/command ${(r.longest / Math.max(r.commandMs, 1)).toFixed(3)}`);
  }
  await finish(0);
}

main().catch(async (e) => {
  console.error(`bench_responsiveness: ${e.message ?? e}`);
  await finish(1);
});
