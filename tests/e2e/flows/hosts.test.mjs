// Local sites for a normal user: the application runs as varnoke-test, whose
// hosts file (the helper test build's, root's) it may not write, so a site
// added in Domains goes into it through pkexec and the hosts helper; Apache
// then serves the site by its name. With the helper refused by polkit, Save
// twice shows the refusal and stores nothing; allowed again, the next Save
// adds the site once. Needs root (CI): skipped otherwise.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { env, invoke, launch, pageTools, prepareInstall, quit, TEST_USER, waitFor } from '../lib/harness.mjs';

const isRoot = process.getuid && process.getuid() === 0;
const APACHE_PORT = '18096';
const HOSTS = '/run/varnoke-hosts-test/hosts';
const HELPER = '/usr/local/libexec/varnoke-test/varnoke-hosts-helper-test';
const FIXTURE = path.join(env.source, 'tests', 'support', 'hosts-helper-fixture');
const REFUSED = 'Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: không được cấp quyền quản trị';

describe('hosts file through the helper', { skip: isRoot ? false : 'needs root: pkexec, polkitd and a system bus' }, () => {
  let run;
  let driver;
  let state;
  let shopDir;
  let blogDir;

  const { css, exists, shown, text, retype } = pageTools(() => driver);
  const fixture = (...args) => execFileSync(FIXTURE, [args[0], state, ...args.slice(1)], { stdio: 'inherit' });
  const openScreen = async (id, ready) => {
    await css(`[data-screen="${id}"]`).click();
    return shown(ready);
  };
  const addSite = async (hostname, folder) => {
    await css('[data-testid="add-site"]').click();
    await (await shown('[data-testid="site-hostname"]')).sendKeys(hostname);
    await css('[data-testid="site-path"]').sendKeys(folder);
  };
  const saved = () => waitFor(async () => /restarted successfully|restart failed|Lỗi/.test((await text('[data-testid="domains-status"]')) ?? ''),
    'the outcome of the save and restart', 60000);
  const listed = () => driver.executeScript('return [...document.querySelectorAll("[data-site]")].map((e) => e.dataset.site)');

  before(async () => {
    state = fs.mkdtempSync(path.join(env.work, 'polkit-'));
    fixture('up', path.join(env.build, 'varnoke-hosts-helper-test'));
    fs.writeFileSync(HOSTS, '127.0.0.1 localhost\n', { mode: 0o644 });
    const install = prepareInstall({ asTestUser: true, provision: true, env: { VARNOKE_HOSTS_FILE: HOSTS, VARNOKE_HOSTS_HELPER: HELPER } });
    shopDir = path.join(install.home, 'projects', 'shop');
    blogDir = path.join(install.home, 'projects', 'blog');
    fs.mkdirSync(shopDir, { recursive: true });
    fs.mkdirSync(blogDir, { recursive: true });
    fs.writeFileSync(path.join(shopDir, 'index.html'), '<h1>shop works</h1>\n');
    fs.writeFileSync(path.join(blogDir, 'index.html'), '<h1>blog works</h1>\n');
    execFileSync('chown', ['-R', `${TEST_USER}:`, install.dir]);
    run = await launch({ install });
    driver = run.driver;
    await shown('[data-testid="sidebar"]');
    await retype('[data-service="apache"] [data-field="port"]', APACHE_PORT);
  });
  after(async () => {
    if (driver) await invoke(driver, 'stop_service', { serviceId: 'apache' }).catch(() => {});
    if (run) await quit(run.driver);
    if (state) fixture('down');
  });

  test('a site added in Domains goes into the hosts file through the helper and answers by its name', async () => {
    await openScreen('vhosts', '[data-testid="domains-page"]');
    await addSite('shop.test', shopDir);
    await css('[data-testid="site-save"]').click();
    await saved();
    assert.equal(await text('[data-testid="domains-status"]'), '✅ Config saved and Apache restarted successfully!');
    assert.equal(fs.readFileSync(HOSTS, 'utf8'),
      '127.0.0.1 localhost\n# === VARNOKE VHOSTS ===\n127.0.0.1 shop.test\n# === END VARNOKE VHOSTS ===\n');
    assert.equal(fs.statSync(HOSTS).uid, 0, 'the hosts file stays root\'s');
    const body = await waitFor(() => {
      try {
        return execFileSync('curl', ['-sS', '--max-time', '5', '--resolve', `shop.test:${APACHE_PORT}:127.0.0.1`,
          `http://shop.test:${APACHE_PORT}/`], { encoding: 'utf8' });
      } catch {
        return null;
      }
    }, 'the site to answer', 30000);
    assert.match(body, /shop works/);
  });

  test('refused twice, then allowed: the site is stored and listed once', async () => {
    const hostsBefore = fs.readFileSync(HOSTS, 'utf8');
    fixture('deny');
    await addSite('blog.test', blogDir);
    for (let attempt = 0; attempt < 2; attempt++) {
      const errorsBefore = attempt;
      await css('[data-testid="site-save"]').click();
      await waitFor(async () => (await text('[data-testid="site-error"]'))?.includes(REFUSED) &&
        (await exists('[data-testid="site-save"]:not([disabled])')), `refusal ${errorsBefore + 1} shown in the dialog`, 60000);
      assert.deepEqual(await listed(), ['shop.test']);
      assert.equal(fs.readFileSync(HOSTS, 'utf8'), hostsBefore);
      const stored = await invoke(driver, 'get_vhosts', {});
      assert.deepEqual(stored.value.map((v) => v.hostname), ['shop.test']);
    }
    fixture('allow');
    await css('[data-testid="site-save"]').click();
    await waitFor(async () => !(await exists('[data-testid="site-dialog"]')), 'the dialog to close', 60000);
    await saved();
    assert.deepEqual(await listed(), ['shop.test', 'blog.test']);
    const stored = await invoke(driver, 'get_vhosts', {});
    assert.deepEqual(stored.value.map((v) => v.hostname), ['shop.test', 'blog.test']);
    assert.match(fs.readFileSync(HOSTS, 'utf8'), /127\.0\.0\.1 shop\.test\n127\.0\.0\.1 blog\.test\n# === END VARNOKE VHOSTS ===\n$/);
  });
});
