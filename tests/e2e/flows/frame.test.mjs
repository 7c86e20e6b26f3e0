// The application frame through the real window: the Dashboard's cards, a
// service started and stopped from its card, the theme and the language, and
// the choices kept across a reload. The page's update service is the stand-in
// on loopback.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startUpdateService } from '../../update-service/server.mjs';
import { launch, pageTools, quit, waitFor } from '../lib/harness.mjs';

// Apache's port for this flow, in the range kept for Apache in tests.
const APACHE_PORT = '18097';

const SIDEBAR_VI = ['Bảng điều khiển', 'Quản lý PHP', 'Tên miền (Domain)', 'Cơ sở dữ liệu', 'SSH / FTP',
  'Nhật ký hệ thống', 'Tunnel (Chia sẻ)', 'Cài đặt'];

describe('application frame', () => {
  let run;
  let service;
  let driver;

  const { page, css, exists, shown, shot, isDark, setTheme, retype } = pageTools(() => driver);
  const frameReady = () => waitFor(() => exists('[data-testid="sidebar"]'), 'the frame after start-up');
  const consoleText = () => page(`return document.querySelector('[data-testid="console-lines"]')?.textContent ?? ''`);
  const sidebarLabels = () => page(`return [...document.querySelectorAll('[data-screen] span span:first-child')]
    .map((e) => e.textContent)`);
  const field = (service, name) =>
    page(`const el = document.querySelector('[data-service="${service}"] [data-field="${name}"]');
      return el ? (el.value ?? el.textContent) : null`);

  before(async () => {
    service = await startUpdateService();
    run = await launch({ asTestUser: true, provision: true, env: { VARNOKE_UPDATE_URL: service.url } });
    driver = run.driver;
    await frameReady();
  });
  after(async () => {
    if (run) await quit(run.driver);
    if (service) await service.close();
  });

  test('shows the product, its version and one card per service, Apache on 8080', async () => {
    assert.equal(await css('[data-testid="product-name"]').getText(), 'Varnoke');
    await waitFor(async () => (await css('[data-testid="app-version"]').getText()) === 'v0.2.5', 'the version');
    assert.deepEqual(await page(`return [...document.querySelectorAll('[data-service]')].map((e) => e.dataset.service)`),
      ['apache', 'mysql', 'postgresql']);
    assert.equal(await field('apache', 'port'), '8080');
    assert.equal(await field('apache', 'pid'), '---');
    assert.equal(await page(`return window.__VARNOKE__.updateUrl`), service.url);
  });

  test("the catalogue of the update service fills the database cards", async () => {
    assert.ok(service.requests.some((r) => r.path === '/api/get-assets'));
    const options = await page(`return [...document.querySelectorAll('[data-service="mysql"] [data-field="version"] option')]
      .map((o) => o.value)`);
    assert.ok(options.includes('8.0.36') && options.includes('5.7.44'), String(options));
  });

  test('starts Apache from its card, then stops it', async () => {
    await retype('[data-service="apache"] [data-field="port"]', APACHE_PORT);
    assert.equal(await field('apache', 'port'), APACHE_PORT);

    await css('[data-service="apache"] [data-action="start"]').click();
    await waitFor(async () => (await consoleText()).includes('Apache đã chạy.') || (await consoleText()).includes('[ERROR]'),
      'the outcome of the start', 60000);
    const afterStart = await consoleText();
    assert.match(afterStart, /\[SUCCESS\] Apache đã chạy\. /, afterStart);
    assert.equal(await page(`return document.querySelector('[data-service="apache"]').dataset.running`), 'true');
    const pid = await field('apache', 'pid');
    assert.match(pid, /^\d+$/);
    await css('[data-testid="system-logs-header"]').click();
    await shot('dashboard-apache-running');
    await css('[data-testid="system-logs-header"]').click();
    // The server answers on the chosen port.
    const res = await waitFor(() => fetch(`http://127.0.0.1:${APACHE_PORT}/`).catch(() => null), 'Apache to answer');
    assert.ok(res.status > 0);

    await css('[data-service="apache"] [data-action="stop"]').click();
    await waitFor(async () => (await page(`return document.querySelector('[data-service="apache"]').dataset.running`)) === 'false',
      'Apache to stop', 60000);
    assert.equal(await field('apache', 'pid'), '---');
    // The relay, even while off, notes each new service list with a [WS] line.
    const lines = (await consoleText()).split('>').map((l) => l.trim()).filter((l) => l && !l.includes('[WS]'));
    assert.match(lines.at(-1), /\[SUCCESS\] /);
    await waitFor(() => fetch(`http://127.0.0.1:${APACHE_PORT}/`).then(() => false, () => true), 'the port to close');
  });

  test('the Settings screen shows the release notes of the update service', async () => {
    await css('[data-screen="about"]').click();
    await (await shown('[data-tab="release_notes"]')).click();
    await waitFor(() => exists('[data-testid="release-notes"] [data-version="0.2.5"]'), 'the release notes');
    assert.match(await css('[data-version="0.2.5"]').getText(), /CURRENT/);
    const asked = service.requests.filter((r) => r.path.startsWith('/api/get-release-note?'));
    assert.match(asked.at(-1).path, /^\/api\/get-release-note\?platform=(linux)?&lang=en$/);
    await css('[data-tab="settings"]').click();
  });

  test('switching to Tiếng Việt gives the Vietnamese sidebar; a reload keeps language, theme and port', async () => {
    await css('[data-screen="about"]').click();
    await (await shown('[data-testid="language-current"]')).click();
    await css('[data-lang="vi"]').click();
    await waitFor(async () => (await sidebarLabels())[0] === SIDEBAR_VI[0], 'the Vietnamese sidebar');
    assert.deepEqual(await sidebarLabels(), SIDEBAR_VI);
    assert.equal(await css('[data-testid="screen-title"]').getText(), 'Cài Đặt');
    await setTheme('dark');
    const port = await page(`return JSON.parse(localStorage.getItem('varnoke_services')).find((s) => s.id === 'apache').port`);

    await driver.navigate().refresh();
    await frameReady();
    assert.deepEqual(await sidebarLabels(), SIDEBAR_VI);
    assert.equal(await isDark(), true);
    assert.equal(await field('apache', 'port'), String(port));
    assert.equal(await page(`return localStorage.getItem('varnoke_lang')`), 'vi');
    // Nothing shows as running before the scan says so, and the console starts afresh.
    assert.equal(await field('apache', 'pid'), '---');
  });
});
