// Remote servers through the real window against loopback servers started
// here as a user of the flow's own: an sshd (password login, SFTP) and an anonymous
// vsftpd. Servers are added and tested in the vault screen; the file manager
// uploads, downloads and deletes over SFTP; an SSH terminal window runs a
// command and its session ends with the window; a local terminal opened from
// a site in Domains starts in the site's folder and its shell ends when the
// window is closed from outside the page. Screenshots of each go to
// tests/e2e/output/.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { answerDialog, ensureTestUser, env, findWindow, invoke, launch, pageTools, prepareInstall, quit, TEST_USER, waitFor } from '../lib/harness.mjs';

// Ports of this flow only.
const SSH_PORT = 22222;
const FTP_PORT = 22221;
const FTP_PASV_FIRST = 22230; // to 22249
const isRoot = process.getuid() === 0;
// The SSH login of this flow: a user of its own with a shell, whose password
// no other test changes; its sshd runs as this user and checks the password
// through PAM.
const SSH_USER = 'varnoke-e2e-ssh';

const idOf = (what, user) => execFileSync('id', [what, user], { encoding: 'utf8' }).trim();

function ensureSshUser() {
  if (spawnSync('id', [SSH_USER]).status !== 0) {
    execFileSync('useradd', ['--system', '--no-create-home', '--home-dir', '/nonexistent', '--shell', '/bin/sh', SSH_USER]);
  }
  // Its sshd hands a session's terminal to the tty group, which it may do only as a member.
  if (!idOf('-nG', SSH_USER).split(' ').includes('tty')) execFileSync('usermod', ['-aG', 'tty', SSH_USER]);
}

/** A server program run as `user`, stopped by its PID. */
function startAs(user, program, args, logFile) {
  const log = fs.openSync(logFile, 'a');
  const child = spawn('setpriv', ['--reuid', idOf('-u', user), '--regid', idOf('-g', user), '--init-groups', program, ...args],
    { stdio: ['ignore', log, log] });
  fs.closeSync(log);
  return child;
}

function portAccepts(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port }, () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

function startServers(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const files = path.join(dir, 'files');
  const empty = path.join(dir, 'empty');
  fs.mkdirSync(files);
  fs.mkdirSync(empty);
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, 'host_key')]);
  fs.writeFileSync(path.join(dir, 'sshd_config'), [
    `Port ${SSH_PORT}`, 'ListenAddress 127.0.0.1', `HostKey ${path.join(dir, 'host_key')}`, 'PidFile none',
    'StrictModes no', 'UsePAM yes', 'PasswordAuthentication yes', 'PubkeyAuthentication no',
    'KbdInteractiveAuthentication no', 'Subsystem sftp internal-sftp', 'LogLevel ERROR', ''].join('\n'));
  fs.writeFileSync(path.join(dir, 'vsftpd.conf'), [
    'listen=YES', 'listen_address=127.0.0.1', `listen_port=${FTP_PORT}`, 'run_as_launching_user=YES', 'background=NO',
    'seccomp_sandbox=NO', 'anonymous_enable=YES', 'local_enable=NO', `anon_root=${files}`, 'write_enable=YES',
    'anon_upload_enable=YES', 'anon_mkdir_write_enable=YES', 'anon_other_write_enable=YES',
    'anon_world_readable_only=NO', 'anon_umask=022', 'pasv_enable=YES', `pasv_min_port=${FTP_PASV_FIRST}`,
    `pasv_max_port=${FTP_PASV_FIRST + 19}`, 'force_dot_files=YES', 'xferlog_enable=NO', `secure_chroot_dir=${empty}`, ''].join('\n'));
  execFileSync('chown', ['-R', `${SSH_USER}:`, dir]);
  const password = crypto.randomBytes(18).toString('base64url');
  execFileSync('chpasswd', { input: `${SSH_USER}:${password}\n` });
  const sshd = startAs(SSH_USER, '/usr/sbin/sshd', ['-D', '-e', '-f', path.join(dir, 'sshd_config')], path.join(dir, 'sshd.log'));
  const vsftpd = startAs(SSH_USER, '/usr/sbin/vsftpd', [path.join(dir, 'vsftpd.conf')], path.join(dir, 'vsftpd.log'));
  return { files, password, children: [sshd, vsftpd], dir };
}

/** Login sessions that the flow's sshd holds open. */
function sshSessions() {
  const r = spawnSync('pgrep', ['-u', SSH_USER, '-f', `^sshd: ${SSH_USER}`], { encoding: 'utf8' });
  return r.stdout.trim().split('\n').filter(Boolean).length;
}

/** Processes whose working folder is `dir`. */
function processesIn(dir) {
  return fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return fs.readlinkSync(`/proc/${p}/cwd`) === dir;
    } catch {
      return false;
    }
  }).length;
}

describe('remote servers', { skip: !isRoot && 'needs root to start the servers as the test user' }, () => {
  let run;
  let driver;
  let servers;
  let main;
  let localDir;
  let siteDir;

  const { page, css, exists, shown, shot, newWindow, choose } = pageTools(() => driver);
  const bodyHas = (text) => page('return document.body.innerText.includes(arguments[0])', text);
  const type = async (testId, text) => {
    const el = await css(`[data-testid="${testId}"]`);
    await el.clear();
    await el.sendKeys(text);
  };
  /** Selects one row of a pane of the file manager. */
  const pick = async (side, name) => {
    const row = `[data-pane="${side}"] [data-entry="${name}"]`;
    await css(`${row} td`).click();
    await waitFor(async () => (await css(row).getAttribute('data-selected')) === 'true', `${name} selected`);
  };
  // The close buttons act on mouse-down: the window may be gone before the click ends.
  const pressClose = async () => {
    try {
      await css('[data-action="close"]').click();
    } catch (e) {
      if (e.name !== 'NoSuchWindowError') throw e;
    }
  };
  const terminalText = () => page(`return [...document.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent).join('\\n')`);

  before(async () => {
    ensureTestUser();
    ensureSshUser();
    servers = startServers(path.join(env.work, 'remote-servers'));
    await waitFor(async () => (await portAccepts(SSH_PORT)) && (await portAccepts(FTP_PORT)), 'sshd and vsftpd', 20000);
    const install = prepareInstall({ asTestUser: true, env: { SHELL: '/bin/sh' } });
    localDir = path.join(install.home, 'transfer');
    fs.mkdirSync(localDir, { recursive: true });
    fs.writeFileSync(path.join(localDir, 'hello.txt'), 'xin chào from varnoke\n');
    siteDir = path.join(install.home, 'projects', 'shop');
    fs.mkdirSync(siteDir, { recursive: true });
    const dataDir = path.join(install.data, 'com.selvarnic219.varnoke');
    fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dataDir, 'vhosts.json'),
      JSON.stringify([{ id: '7', hostname: 'shop.test', path: siteDir, active: true, php_version: null }]));
    execFileSync('chown', ['-R', `${TEST_USER}:`, install.dir]);
    run = await launch({ install });
    driver = run.driver;
    main = await driver.getWindowHandle();
    await shown('[data-testid="sidebar"]');
    await driver.manage().window().setRect({ width: 1280, height: 720 });
  });
  after(async () => {
    if (run) await quit(run.driver);
    for (const c of servers?.children ?? []) {
      if (c.pid) process.kill(c.pid, 'SIGTERM');
    }
  });

  const addServer = async ({ name, protocol, port, username, password }) => {
    await css('[data-action="add-server"]').click();
    await shown('[data-testid="server-form"]');
    await type('server-name', name);
    await choose('[data-testid="server-protocol"]', protocol);
    await type('server-port', String(port));
    await type('server-host', '127.0.0.1');
    await type('server-username', username);
    await type('server-password', password);
    await css('[data-testid="server-test"]').click();
    const ok = protocol === 'ftp' ? 'Kết nối FTP thành công!' : `Kết nối ${protocol.toUpperCase()} thành công!`;
    await waitFor(() => bodyHas(ok), `the ${protocol} connection test`, 30000);
    await css('[data-testid="server-save"]').click();
    await shown(`[data-server="${name}"]`);
  };

  test('the vault screen adds and tests SFTP, FTP and SSH servers without showing a password', async () => {
    await css('[data-screen="servers"]').click();
    await shown('[data-testid="server-vault"]');
    await addServer({ name: 'Loopback SFTP', protocol: 'sftp', port: SSH_PORT, username: SSH_USER, password: servers.password });
    await addServer({ name: 'Loopback FTP', protocol: 'ftp', port: FTP_PORT, username: 'anonymous', password: 'e2e@varnoke' });
    await addServer({ name: 'Loopback SSH', protocol: 'ssh', port: SSH_PORT, username: SSH_USER, password: servers.password });
    const cfg = await invoke(driver, 'get_server_config', {});
    assert.equal(cfg.ok, true);
    assert.deepEqual(cfg.value.servers.map((s) => [s.name, s.protocol, s.password, s.ssh_key]), [
      ['Loopback SFTP', 'sftp', null, null],
      ['Loopback FTP', 'ftp', null, null],
      ['Loopback SSH', 'ssh', null, null],
    ]);
    // Editing shows no password and keeps the stored one.
    await css('[data-server="Loopback SFTP"] [data-action="edit"]').click();
    assert.equal(await css('[data-testid="server-password"]').getAttribute('value'), '');
    await css('[data-testid="server-test"]').click();
    await waitFor(() => page(`return [...document.querySelectorAll('[role=status]')].filter((e) => e.textContent.includes('Kết nối SFTP thành công!')).length >= 1`),
      'the test with the stored password', 30000);
    await shot('vault-edit-form');
    await css('[data-testid="server-cancel"]').click();
    await shot('vault');
  });

  test('the file manager uploads, downloads and deletes over SFTP', async () => {
    const cfg = await invoke(driver, 'get_server_config', {});
    const sftp = cfg.value.servers.find((s) => s.name === 'Loopback SFTP');
    await page('localStorage.setItem(arguments[0], arguments[1])', `lastLocalPath_${sftp.id}`, localDir);
    const before = await driver.getAllWindowHandles();
    await css('[data-server="Loopback SFTP"] [data-action="open-ftp"]').click();
    const fm = await newWindow(before);
    try {
      await shown('[data-pane="local"] [data-entry="hello.txt"]', 30000);
      // The path set as typing would, then Enter to list it.
      await page(`const el = document.querySelector('[data-testid="remote-path"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
        el.dispatchEvent(new Event('input', { bubbles: true }));`, servers.files);
      await waitFor(async () => (await css('[data-testid="remote-path"]').getAttribute('value')) === servers.files, 'the typed path');
      await css('[data-testid="remote-path"]').sendKeys(Key.ENTER);
      await shown('[data-pane="remote"] [data-testid="remote-empty"]', 30000);

      await pick('local', 'hello.txt');
      await css('[data-pane="local"] [data-action="upload"]').click();
      await shown('[data-pane="remote"] [data-entry="hello.txt"]', 30000);
      assert.equal(fs.readFileSync(path.join(servers.files, 'hello.txt'), 'utf8'), 'xin chào from varnoke\n');

      fs.unlinkSync(path.join(localDir, 'hello.txt'));
      await css('[data-pane="local"] [data-action="refresh"]').click();
      await waitFor(async () => !(await exists('[data-pane="local"] [data-entry="hello.txt"]')), 'the local copy gone');
      await pick('remote', 'hello.txt');
      await css('[data-pane="remote"] [data-action="download"]').click();
      await shown('[data-pane="local"] [data-entry="hello.txt"]', 30000);
      assert.equal(fs.readFileSync(path.join(localDir, 'hello.txt'), 'utf8'), 'xin chào from varnoke\n');
      await shot('file-manager');

      await pick('remote', 'hello.txt');
      await css('[data-pane="remote"] [data-action="delete"]').click();
      await answerDialog('Confirm Deletion', { keys: ['alt+y'] });
      await shown('[data-pane="remote"] [data-testid="remote-empty"]', 30000);
      assert.equal(fs.existsSync(path.join(servers.files, 'hello.txt')), false);
      const log = await page(`return document.querySelector('[data-testid="activity-log"]').innerText`);
      assert.match(log, /Upload successful: hello\.txt/);
      assert.match(log, /Download successful: hello\.txt/);
      assert.match(log, new RegExp(`Deleted successfully: ${servers.files}/hello\\.txt`));
      await shot('file-manager-after-delete');
      await pressClose();
      await waitFor(async () => !(await driver.getAllWindowHandles()).includes(fm), 'the file manager to close');
    } finally {
      await driver.switchTo().window(main);
    }
  });

  test('an SSH terminal window runs a command and its session ends with the window', async () => {
    const before = await driver.getAllWindowHandles();
    const sessions = sshSessions();
    await css('[data-server="Loopback SSH"] [data-action="open-ssh"]').click();
    const term = await newWindow(before);
    try {
      await waitFor(async () => (await page('return document.querySelector("[data-testid=terminal-window]")?.dataset.status')) === 'connected',
        'the SSH session', 30000);
      await css('.xterm-helper-textarea').sendKeys('echo hi-$((40+2))\n');
      await waitFor(async () => (await terminalText()).includes('hi-42'), 'the command output', 20000);
      await shot('ssh-terminal');
      // A session with a terminal may hold more than one sshd process.
      assert.ok(sshSessions() > sessions);
      await pressClose();
      await waitFor(async () => !(await driver.getAllWindowHandles()).includes(term), 'the terminal window to close');
    } finally {
      await driver.switchTo().window(main);
    }
    await waitFor(() => sshSessions() === sessions, 'the SSH session to end on the server', 20000);
  });

  test('a local terminal opened from a site in Domains starts in its folder', async () => {
    await css('[data-screen="vhosts"]').click();
    const before = await driver.getAllWindowHandles();
    await (await shown('[data-site="shop.test"] [data-action="open-terminal"]')).click();
    const term = await newWindow(before);
    try {
      await waitFor(async () => (await page('return document.querySelector("[data-testid=terminal-window]")?.dataset.status')) === 'connected',
        'the local shell', 30000);
      await waitFor(async () => (await terminalText()).includes(`Directory: ${siteDir}`), 'the opening lines');
      await css('.xterm-helper-textarea').sendKeys('pwd\n');
      await waitFor(async () => (await terminalText()).split('\n').some((l) => l.trim() === siteDir), 'pwd to print the folder', 20000);
      await shot('local-terminal');
      assert.ok(processesIn(siteDir) > 0);
      // Closed from outside the page, as from its frame.
      const xid = findWindow('shop\\.test - Terminal');
      execFileSync(path.join(env.build, 'test-bin', 'varnoke-wm-close'), [xid], { env: { ...process.env, DISPLAY: env.display } });
      await waitFor(async () => !(await driver.getAllWindowHandles()).includes(term), 'the terminal window to close');
    } finally {
      await driver.switchTo().window(main);
    }
    await waitFor(() => processesIn(siteDir) === 0, 'the shell to end with its window', 20000);
  });
});
