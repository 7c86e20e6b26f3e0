// The local stack's screens through the real window on a provisioned stack:
// a site added in Domains lands in the hosts file and Apache serves it by its
// host name; the System logs screen shows Apache's error log; an extension
// switched in the PHP manager is what php-cgi loads; httpd.conf edited in the
// configuration editor keeps the change; the Tunnel screen starts the
// stand-in cloudflared and shows its address. Screenshots of every screen in
// both themes and in Japanese go to tests/e2e/output/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startUpdateService } from '../../update-service/server.mjs';
import { env, invoke, launch, pageTools, prepareInstall, quit, TEST_USER, waitFor } from '../lib/harness.mjs';

// Apache's port for this flow, in the range kept for Apache in tests.
const APACHE_PORT = '18093';
const SITE = 'shop.test';
// Extensions that load without any other; the flow switches the first one that is off.
const LONE_EXTENSIONS = ['calendar', 'bcmath', 'exif', 'ftp', 'gettext', 'shmop', 'sysvmsg', 'sysvsem', 'sysvshm'];

describe('local stack screens', () => {
  let run;
  let service;
  let driver;
  let siteDir;

  const { page, css, exists, shown, text, shot, setTheme, retype } = pageTools(() => driver);
  const openScreen = async (id, ready) => {
    await css(`[data-screen="${id}"]`).click();
    return shown(ready);
  };
  // Shots of the shown screen in both themes (the Japanese ones come at the end).
  const screenshots = async (name) => {
    for (const theme of ['dark', 'light']) {
      await setTheme(theme);
      await shot(`${name}-${theme}`);
    }
  };
  // The value of the configuration editor's Monaco model.
  const editorText = () => page(`const el = document.querySelector('[data-testid="config-text"] .view-lines');
    return el ? [...el.children].sort((a, b) => a.offsetTop - b.offsetTop).map((l) => l.textContent.replace(/\\u00a0/g, ' ')).join('\\n') : null`);
  const monacoReady = () => shown('[data-testid="config-text"][data-editor="monaco"]', 60000);
  const phpCgiModules = (ini) =>
    execFileSync('/usr/bin/php-cgi', ['-c', ini, '-m'], { encoding: 'utf8', env: { PATH: '/usr/bin:/bin', PHP_INI_SCAN_DIR: '' } })
      .split('\n').map((l) => l.trim().toLowerCase());

  before(async () => {
    service = await startUpdateService();
    const install = prepareInstall({ asTestUser: true, provision: true, env: { VARNOKE_UPDATE_URL: service.url } });
    // The stand-in tunnel client where the program looks for cloudflared.
    const bin = path.join(install.install, 'binaries', 'cloudflared-win');
    fs.mkdirSync(bin, { recursive: true });
    fs.copyFileSync(path.join(env.build, 'test-bin', 'cloudflared'), path.join(bin, 'cloudflared'));
    fs.chmodSync(path.join(bin, 'cloudflared'), 0o755);
    siteDir = path.join(install.home, 'projects', 'shop');
    fs.mkdirSync(siteDir, { recursive: true });
    fs.writeFileSync(path.join(siteDir, 'index.html'), '<h1>shop works</h1>\n');
    if (install.asTestUser) execFileSync('chown', ['-R', `${TEST_USER}:`, install.dir]);
    run = await launch({ install });
    driver = run.driver;
    await shown('[data-testid="sidebar"]');
    // Apache on this flow's port: typed into its Dashboard card.
    await retype('[data-service="apache"] [data-field="port"]', APACHE_PORT);
  });
  after(async () => {
    if (driver) {
      await invoke(driver, 'stop_cloudflare_tunnel', { localHost: null }).catch(() => {});
      await invoke(driver, 'stop_service', { serviceId: 'apache' }).catch(() => {});
    }
    if (run) await quit(run.driver);
    if (service) await service.close();
  });

  test('Domains: a new site is stored, in the hosts file, and served by its host name', async () => {
    await openScreen('vhosts', '[data-testid="domains-page"]');
    await css('[data-testid="add-site"]').click();
    await (await shown('[data-testid="site-hostname"]')).sendKeys(SITE);
    await css('[data-testid="site-path"]').sendKeys(siteDir);
    await css('[data-testid="site-save"]').click();
    await waitFor(async () => /restarted successfully|restart failed|Lỗi/.test((await text('[data-testid="domains-status"]')) ?? ''),
      'the outcome of the save and restart', 60000);
    assert.equal(await text('[data-testid="domains-status"]'), '✅ Config saved and Apache restarted successfully!');
    assert.equal(await exists(`[data-site="${SITE}"]`), true);

    const hosts = fs.readFileSync(run.hosts, 'utf8');
    assert.match(hosts, /# === VARNOKE VHOSTS ===[\s\S]*127\.0\.0\.1\s+shop\.test[\s\S]*# === END VARNOKE VHOSTS ===/, hosts);
    assert.match(hosts, /^127\.0\.0\.1 localhost$/m);
    const body = await waitFor(() => {
      try {
        return execFileSync('curl', ['-sS', '--max-time', '5', '--resolve', `${SITE}:${APACHE_PORT}:127.0.0.1`,
          `http://${SITE}:${APACHE_PORT}/`], { encoding: 'utf8' });
      } catch {
        return null;
      }
    }, 'the site to answer', 30000);
    assert.match(body, /shop works/);
    // The Dashboard knows Apache runs.
    await css('[data-screen="dashboard"]').click();
    await waitFor(async () => (await text('[data-service="apache"] [data-field="state"]')) === 'Running', 'Apache running');
    await openScreen('vhosts', `[data-site="${SITE}"]`);
    await screenshots('domains');
  });

  test('System logs: Apache\'s error log after the start', async () => {
    await openScreen('logs', '[data-testid="logs-page"]');
    await css('[data-source="apache_error"]').click();
    await waitFor(async () => (await text('[data-testid="logs-name"]')) === 'apache_error.log', 'the error log chosen');
    await waitFor(async () => /resuming normal operations|AH\d+/.test((await text('[data-testid="logs-lines"]')) ?? ''),
      'Apache\'s own lines', 30000);
    assert.doesNotMatch(await text('[data-testid="logs-lines"]'), /Không tìm thấy file log/);
    await screenshots('logs');
  });

  test('PHP manager: a switched extension is what php-cgi loads', async () => {
    await openScreen('php', '[data-testid="php-versions"]');
    await screenshots('php-versions');
    await css('[data-tab="settings"]').click();
    await shown('[data-extension]', 30000);
    const version = await page(`return document.querySelector('[data-testid="php-manager"]') && localStorage.getItem('varnoke_php_ver')`);
    const ini = path.join(run.data, 'com.selvarnic219.varnoke', 'binaries', 'php-win', version, 'etc', 'php.ini');
    const off = await page(`return [...document.querySelectorAll('[data-extension][data-enabled="false"]')].map((e) => e.dataset.extension)`);
    const name = LONE_EXTENSIONS.find((e) => off.includes(e));
    assert.ok(name, `one of ${LONE_EXTENSIONS} is off: ${off}`);
    assert.ok(!phpCgiModules(ini).includes(name), `${name} is not loaded before`);
    await css('[data-testid="extension-search"]').sendKeys(name.toUpperCase());
    await css(`[data-extension="${name}"] [data-action="toggle-extension"]`).click();
    await waitFor(async () => (await text('[data-testid="php-toast"]'))?.includes('Saved successfully'), 'the saved toast');
    assert.ok(phpCgiModules(ini).includes(name), `${name} is loaded after`);
    const search = css('[data-testid="extension-search"]');
    await search.sendKeys(...Array(name.length).fill(Key.BACK_SPACE));
    await screenshots('php-settings');
  });

  test('PHP manager: php.ini in the bundled Monaco editor', async () => {
    await css('[data-tab="config"]').click();
    await monacoReady();
    assert.match(await text('[data-testid="config-path"]'), /^\/php-linux\/\d+\.\d+\.\d+\/etc\/php\.ini$/);
    // The first lines on screen: the loaders of the built-in modules, or the [PHP] section.
    await waitFor(async () => /\[PHP\]|^extension=/m.test((await editorText()) ?? ''), 'php.ini in the editor');
    // Monaco's worker comes from the application itself.
    const scripts = await page(`return performance.getEntriesByType('resource')
      .filter((r) => r.initiatorType !== 'fetch').map((r) => r.name)`);
    assert.ok(scripts.every((u) => u.startsWith('varnoke://localhost/')), scripts.join(' '));
    await screenshots('php-config');
  });

  test('configuration editor: a comment added to httpd.conf is saved and read back', async () => {
    await openScreen('vhosts', '[data-testid="open-httpd-conf"]');
    await css('[data-testid="open-httpd-conf"]').click();
    await monacoReady();
    await waitFor(async () => /ServerRoot/.test((await editorText()) ?? ''), 'httpd.conf in the editor');
    // A click on the first line puts Monaco's cursor there; keys then go to the
    // focused editor (an element's sendKeys would move the caret of Monaco's
    // text area); Escape closes the word suggestions before Enter.
    const firstLine = await page(`return [...document.querySelectorAll('[data-testid="config-text"] .view-line')]
      .sort((a, b) => a.offsetTop - b.offsetTop)[0]`);
    await firstLine.click();
    await driver.actions().sendKeys(Key.HOME).perform();
    await driver.actions().sendKeys('# edited through the e2e flow').perform();
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => !(await css('[data-testid="config-save"]').getAttribute('disabled')), 'Save offered');
    await css('[data-testid="config-save"]').click();
    await waitFor(async () => (await text('[data-testid="config-message"]'))?.includes('Saved successfully'), 'the saved message');
    const conf = path.join(run.install, 'binaries', 'apache-win', 'conf', 'httpd.conf');
    assert.match(fs.readFileSync(conf, 'utf8'), /^# edited through the e2e flow\n/);
    await screenshots('httpd-conf');
    await css('[data-testid="httpd-conf-close"]').click();
    await css('[data-testid="open-httpd-conf"]').click();
    await monacoReady();
    await waitFor(async () => (await editorText())?.startsWith('# edited through the e2e flow'), 'the comment read back');
    await css('[data-testid="httpd-conf-close"]').click();
  });

  test('Tunnel: the stand-in cloudflared gives a public address, shown until stopped', async () => {
    await openScreen('tunnel', '[data-testid="tunnel-page"]');
    const port = css('[data-testid="tunnel-port"]');
    await port.clear();
    await port.sendKeys(APACHE_PORT);
    await css('[data-testid="tunnel-toggle"]').click();
    const address = await waitFor(() => text('[data-testid="tunnel-address"]'), 'the public address', 30000);
    assert.match(address, /^https:\/\/[a-z0-9-]+\.trycloudflare\.com$/);
    assert.equal(await text('[data-testid="tunnel-live"]'), 'Live');
    await screenshots('tunnel');
    await css('[data-testid="tunnel-toggle"]').click();
    await waitFor(async () => !(await exists('[data-testid="tunnel-address"]')), 'the tunnel stopped');
    const active = await invoke(driver, 'get_active_tunnels', {});
    assert.deepEqual(active, { ok: true, value: {} });
  });

  test('every screen in Japanese (screenshots)', async () => {
    await css('[data-screen="about"]').click();
    await (await shown('[data-testid="language-current"]')).click();
    await css('[data-lang="ja"]').click();
    await waitFor(async () => (await text('[data-screen="vhosts"] span span')) === 'ドメイン', 'the Japanese sidebar');
    await setTheme('dark');
    await openScreen('vhosts', `[data-site="${SITE}"]`);
    assert.equal(await text('[data-testid="domains-page"] h2'), 'ウェブサイト管理 (ドメイン)');
    await shot('domains-ja');
    await openScreen('logs', '[data-testid="logs-page"]');
    await css('[data-source="apache_error"]').click();
    await waitFor(async () => /AH\d+/.test((await text('[data-testid="logs-lines"]')) ?? ''), 'the error log', 30000);
    await shot('logs-ja');
    await openScreen('php', '[data-testid="php-versions"]');
    await shot('php-versions-ja');
    await css('[data-tab="settings"]').click();
    await shown('[data-extension]', 30000);
    await shot('php-settings-ja');
    await css('[data-tab="config"]').click();
    await monacoReady();
    await shot('php-config-ja');
    await openScreen('tunnel', '[data-testid="tunnel-page"]');
    await css('[data-testid="tunnel-toggle"]').click();
    await waitFor(() => text('[data-testid="tunnel-address"]'), 'the public address', 30000);
    await shot('tunnel-ja');
    await css('[data-testid="tunnel-toggle"]').click();
    await waitFor(async () => !(await exists('[data-testid="tunnel-address"]')), 'the tunnel stopped');
  });
});
