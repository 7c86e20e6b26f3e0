// Version downloads through the real window, from the stand-in update
// service: the Dashboard offers the catalogue's MySQL version, downloads it
// with its progress on the button and then offers to start it; the PHP
// manager offers a PHP version, downloads it with its progress, makes it the
// active one and, once another is active again, deletes it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startUpdateService } from '../../update-service/server.mjs';
import { env, launch, pageTools, prepareInstall, quit, waitFor } from '../lib/harness.mjs';

const MYSQL = '10.11.99';
const PHP = '8.2.99';
const OTHER_PHP = '8.1.0';

// Catalogues and two archives (3 MB that do not compress, so a slowed
// download shows its progress).
function makeFixtures(dir) {
  const tree = path.join(dir, 'tree');
  const write = (rel, content, mode = 0o644) => {
    const file = path.join(tree, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
    fs.chmodSync(file, mode);
  };
  const blob = crypto.randomBytes(3 << 20);
  write(`mariadb-${MYSQL}-linux/bin/mysqld`, '#!/bin/sh\n', 0o755);
  write(`mariadb-${MYSQL}-linux/share/blob.bin`, blob);
  write(`${PHP}/php-cgi`, '#!/bin/sh\n', 0o755);
  write(`${PHP}/php.ini-development`, '[PHP]\n;extension_dir = "ext"\n');
  write(`${PHP}/ext/blob.so`, blob);
  write(`${PHP}/modules/libphp.so`, 'module');
  const files = path.join(dir, 'files');
  fs.mkdirSync(path.join(files, 'php', 'linux'), { recursive: true });
  execFileSync('zip', ['-r', '-q', path.join(files, 'mariadb.zip'), `mariadb-${MYSQL}-linux`], { cwd: tree });
  execFileSync('zip', ['-r', '-q', path.join(files, 'php', 'linux', `${PHP}.zip`), PHP], { cwd: tree });
  fs.writeFileSync(path.join(dir, 'assets.json'),
    JSON.stringify({ mysql: { linux: { [MYSQL]: '{base}/mariadb.zip' } }, postgresql: { linux: {} } }));
  fs.writeFileSync(path.join(dir, 'versions.json'), JSON.stringify({ linux: [PHP], windows: [] }));
  fs.copyFileSync(path.join(env.source, 'tests', 'update-service', 'fixtures', 'release-notes.json'),
    path.join(dir, 'release-notes.json'));
}

describe('version downloads', () => {
  let run;
  let service;
  let driver;
  let appData;

  const { page, exists, shown, text, shot } = pageTools(() => driver);
  const click = async (selector) => (await shown(selector)).click();

  before(async () => {
    const fixtures = fs.mkdtempSync(path.join(env.work, 'updates-'));
    makeFixtures(fixtures);
    service = await startUpdateService({ fixtures });
    const install = prepareInstall({ env: { VARNOKE_UPDATE_URL: service.url } });
    appData = path.join(install.data, 'com.selvarnic219.varnoke');
    // One PHP version is there already, so the downloaded one is not the active one.
    fs.mkdirSync(path.join(appData, 'binaries', 'php-win', OTHER_PHP, 'etc'), { recursive: true });
    run = await launch({ install });
    driver = run.driver;
    await waitFor(() => exists('[data-testid="sidebar"]'), 'the frame after start-up');
  });
  after(async () => {
    if (run) await quit(run.driver);
    if (service) await service.close();
  });

  test('the Dashboard downloads the offered MySQL version with its progress', async () => {
    const card = '[data-service="mysql"]';
    // Nothing installed, nothing chosen: the catalogue's version is chosen.
    await waitFor(async () => (await page(`return document.querySelector('${card} [data-field="version"]')?.value`)) === MYSQL,
      'the offered MySQL version');
    assert.match(await text(card), /Remote/);
    await fetch(`${service.url}/__slow?path=/mariadb.zip&ms=4000`);
    await click(`${card} [data-action="download"]`);
    const progress = await waitFor(() => text(`${card} [data-testid="download-progress"]`), 'the download progress');
    assert.match(progress, /^\d+%$/);
    await waitFor(() => exists(`${card} [data-action="start"]`), 'the start button of the new version', 60000);
    const mysqld = path.join(appData, 'binaries', 'mysql-win', MYSQL, 'bin', 'mysqld');
    assert.ok(fs.statSync(mysqld).mode & 0o100, 'mysqld is executable');
    assert.equal(fs.existsSync(path.join(appData, 'binaries', 'mysql-win', MYSQL, `mariadb-${MYSQL}-linux`)), false);
  });

  test('the PHP manager downloads a version, makes it active and deletes it', async () => {
    await click('[data-screen="php"]');
    const card = `[data-version="${PHP}"]`;
    await waitFor(async () => /Ready to download/.test((await text(card)) ?? ''), 'the offered PHP version');
    await fetch(`${service.url}/__slow?path=/php/linux/${PHP}.zip&ms=4000`);
    await click(`${card} [data-action="download"]`);
    const progress = await waitFor(() => text(`${card} [data-testid="download-progress"]`), 'the download progress');
    assert.match(progress, /^\d+%$/);
    await shot('php-download');
    await waitFor(async () => /Installed/.test((await text(card)) ?? ''), 'the installed version', 60000);
    assert.equal(await text('[data-testid="php-version-status"]'), `Đã cài đặt thành công PHP ${PHP}!`);
    const ini = fs.readFileSync(path.join(appData, 'binaries', 'php-win', PHP, 'etc', 'php.ini'), 'utf8');
    assert.ok(ini.includes(`extension_dir = "${path.join(appData, 'binaries', 'php-win', PHP, 'ext')}"`), ini);

    // Selectable: make it the active version, then the other one again.
    await click(`${card} input[type="radio"]`);
    await waitFor(async () => (await page(`return document.querySelector(arguments[0])?.dataset.active`, card)) === 'true',
      'the downloaded version active');
    await click(`[data-version="${OTHER_PHP}"] input[type="radio"]`);
    await waitFor(() => exists(`${card} [data-action="delete"]`), 'the delete button');

    // Deleting (the page's confirmation answered yes) offers the download again.
    await page('window.confirm = () => true; return true');
    await click(`${card} [data-action="delete"]`);
    await waitFor(async () => /Ready to download/.test((await text(card)) ?? ''), 'the version offered again', 30000);
    assert.equal(fs.existsSync(path.join(appData, 'binaries', 'php-win', PHP)), false);
    assert.equal(fs.existsSync(path.join(appData, 'binaries', 'apache-win', 'modules', `php${PHP}_libphp.so`)), false);
  });
});
