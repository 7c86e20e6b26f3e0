// The Database tab and its tables windows through the real window, against
// MariaDB and PostgreSQL started from the Dashboard as the test user: a MySQL
// database is created, a table and rows made in its tables window's console,
// a cell edited in the data explorer (checked with the mariadb client), the
// database backed up to .sql.gz and imported into a new one; on the
// PostgreSQL side a database, a table made in its dialog and its rows read.
// Screenshots of every screen and window go to tests/e2e/output/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { answerDialog, invoke, launch, pageTools, prepareInstall, quit, TEST_USER, waitFor } from '../lib/harness.mjs';

// Ports kept for this flow.
const MYSQL_PORT = '13365';
const POSTGRES_PORT = '15470';

describe('database screens', () => {
  let run;
  let driver;
  let main;

  const { page, css, exists, shown, text, shot, newWindow, retype, choose } = pageTools(() => driver);
  const click = (selector) => page(`document.querySelector(arguments[0]).click()`, selector);
  const mariadb = (sql) =>
    execFileSync('mariadb', ['--no-defaults', '--protocol=TCP', '-h127.0.0.1', `-P${MYSQL_PORT}`, '-uroot', '-N', '-B', '-e', sql],
      { encoding: 'utf8' }).trim();

  // The native dialogs of a backup or an import may take a while to show.
  const answer = (title, options) => answerDialog(title, { limitMs: 60000, ...options });

  // Starts a server from its Dashboard card on the given port.
  const startServer = async (id, port) => {
    await driver.switchTo().window(main);
    await css('[data-screen="dashboard"]').click();
    await retype(`[data-service="${id}"] [data-field="port"]`, port);
    await click(`[data-service="${id}"] [data-action="start"]`);
    await waitFor(() => exists(`[data-service="${id}"][data-running="true"]`), `${id} running`, 120000);
  };

  // Opens the newest window (a tables window) and waits for its screen.
  const toNewWindow = async (before, ready) => {
    await newWindow(before);
    await shown(ready, 30000);
  };

  const runConsole = async (sql) => {
    const area = css('[data-testid="console-query"]');
    await area.clear();
    await area.sendKeys(sql);
    await css('[data-testid="console-run"]').click();
    await waitFor(async () => (await exists('[data-testid="console-message"]')) && !(await css('[data-testid="console-run"]').getAttribute('disabled')),
      'the console answer', 30000);
    return text('[data-testid="console-message"]');
  };

  before(async () => {
    const install = prepareInstall({ asTestUser: true, provision: true });
    if (install.asTestUser) execFileSync('chown', ['-R', `${TEST_USER}:`, install.dir]);
    run = await launch({ install });
    driver = run.driver;
    main = await driver.getWindowHandle();
    await shown('[data-testid="sidebar"]');
    await page(`localStorage.setItem('varnoke_theme', 'dark')`);
  });
  after(async () => {
    if (driver) {
      await driver.switchTo().window(main).catch(() => {});
      await invoke(driver, 'stop_service', { serviceId: 'mysql' }).catch(() => {});
      await invoke(driver, 'stop_service', { serviceId: 'postgresql' }).catch(() => {});
    }
    if (run) await quit(run.driver);
  });

  test('MySQL: create, tables window, console, cell edit, backup and import', async () => {
    await startServer('mysql', MYSQL_PORT);
    await css('[data-screen="database"]').click();
    await click('[data-db="mysql"]');
    await shown('[data-testid="mysql-db-page"]');
    await waitFor(async () => (await text('[data-testid="db-empty"]')) === 'No Databases found (except system DB).', 'the empty list', 30000);
    await shot('database-mysql-empty');
    await css('[data-testid="open-migration"]').click();
    await shown('[data-testid="migration-gate"]');
    await shot('database-migration-gate');
    await click('[data-testid="migration-dialog"] [data-testid="dialog-close"]');

    const create = async (name) => {
      await css('[data-testid="open-create-db"]').click();
      await (await shown('[data-testid="create-db-name"]')).sendKeys(name, Key.ENTER);
      await shown(`[data-db="${name}"]`, 30000);
    };
    await create('shop');
    await shot('database-mysql-list');

    // The tables window: a table and rows through the console.
    let handles = await driver.getAllWindowHandles();
    await click('[data-db="shop"] [data-action="open-tables"]');
    await toNewWindow(handles, '[data-testid="mysql-tables-window"]');
    await shown('[data-testid="tables-empty"]', 30000);
    assert.equal(await runConsole("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(50), note TEXT); INSERT INTO items VALUES (1, 'apple', NULL), (2, 'pear', 'x');"),
      '✓ Executed successfully!');
    assert.equal(await runConsole('SELECT id, name, note FROM items ORDER BY id'), '✓ Data fetched successfully (2 rows)');
    assert.match(await runConsole('SELECT * FROM nope'), /^✕ ERROR: .*Table 'shop.nope' doesn't exist$/);
    assert.equal(await runConsole('SELECT id, name, note FROM items ORDER BY id'), '✓ Data fetched successfully (2 rows)');
    await css('[data-testid="tables-refresh"]').click();
    await shown('[data-table="items"]', 30000);
    await shot('database-mysql-tables-window');

    // The explorer edits the name of row id 1 by its key.
    await click('[data-table="items"] td');
    await waitFor(async () => (await css('[data-testid="data-explorer"]').getAttribute('data-editable')) === 'true', 'an editable grid', 30000);
    const cell = await css('[data-testid="explorer-grid"] [data-row="0"] [data-col="1"]');
    await driver.actions().doubleClick(cell).perform();
    const input = await shown('[data-testid="cell-input"]');
    await input.sendKeys(Key.END, ...Array(5).fill(Key.BACK_SPACE), 'banana', Key.ENTER);
    await waitFor(async () => (await text('[data-testid="corner-toast"]')) === 'Successfully updated cell [name]', 'the update toast', 30000);
    assert.equal(mariadb('SELECT name FROM shop.items WHERE id = 1'), 'banana');
    assert.equal(mariadb('SELECT name FROM shop.items WHERE id = 2'), 'pear');
    await shot('database-mysql-explorer');
    await css('[data-testid="explorer-close"]').click();
    await css('[data-table="items"] [data-action="structure"]').click();
    await shown('[data-testid="structure-table"] [data-column="note"]', 30000);
    await shot('database-mysql-structure');
    await driver.close();
    await driver.switchTo().window(main);

    // Backup to a .sql.gz chosen in the save dialog, then import into a new database.
    const dump = path.join(run.home, 'shop-backup.sql.gz');
    await click('[data-db="shop"] [data-action="export"]');
    await answer('Backup Database: shop', { type: dump, keys: ['Return'] });
    await answer('Success', { keys: ['Return'] });
    await waitFor(async () => (await text('[data-testid="db-status"]')) === '✅ Backup thành công!', 'the backup status', 60000);
    assert.deepEqual([...fs.readFileSync(dump).subarray(0, 2)], [0x1f, 0x8b]);

    await create('shop_copy');
    await click('[data-db="shop_copy"] [data-action="import"]');
    await answer('Confirm Import', { keys: ['alt+y'] });
    await answer('Select SQL / GZIP file for: shop_copy', { type: dump, locate: true, keys: ['Return'] });
    await answer('Success', { keys: ['Return'] });
    await waitFor(async () => (await text('[data-testid="db-status"]')) === '✅ Phục hồi dữ liệu thành công!', 'the import status', 60000);
    assert.equal(mariadb('SELECT GROUP_CONCAT(name ORDER BY id) FROM shop_copy.items'), 'banana,pear');
    await waitFor(async () => /^1 /.test((await text('[data-db="shop_copy"] td:nth-child(4)')) ?? ''), 'the imported table counted', 30000);
    await shot('database-mysql-after-import');
  });

  test('PostgreSQL: create a database, a table in its window, read its rows', async () => {
    await startServer('postgresql', POSTGRES_PORT);
    await css('[data-screen="database"]').click();
    await click('[data-db="postgresql"]');
    await shown('[data-testid="pg-db-page"]');
    await waitFor(async () => !(await css('[data-testid="open-create-pg-db"]').getAttribute('disabled')), 'the page ready', 30000);
    await css('[data-testid="open-create-pg-db"]').click();
    await (await shown('[data-testid="create-pg-db-name"]')).sendKeys('Inventory', Key.ENTER);
    await shown('[data-pg-db="inventory"]', 30000);
    await shot('database-postgres-page');

    const handles = await driver.getAllWindowHandles();
    await click('[data-pg-db="inventory"] [data-action="manage"]');
    await toNewWindow(handles, '[data-testid="pg-tables-window"]');
    await shown('[data-testid="pg-tables-empty"]', 30000);
    await css('[data-testid="pg-open-create-table"]').click();
    await (await shown('[data-testid="pg-table-name"]')).sendKeys('parts');
    await css('[data-testid="pg-add-column"]').click();
    await css('[data-pg-column="1"] [data-field="name"]').sendKeys('label');
    await choose('[data-pg-column="1"] [data-field="type"]', 'text');
    await shot('database-postgres-create-table');
    await css('[data-testid="create-pg-table-submit"]').click();
    await shown('[data-pg-table="parts"]', 30000);
    assert.equal(await runConsole("INSERT INTO parts (label) VALUES ('bolt'), ('nut');"), '✓ Executed successfully!');
    // psql's command tag goes; an upper-case result keeps its header and rows.
    assert.equal(await runConsole('UPDATE parts SET label = label; SELECT upper(label) AS "NAME" FROM parts ORDER BY 1;'),
      '✓ Data fetched successfully (2 rows)');
    assert.deepEqual(await page(`return [...document.querySelectorAll('[data-testid="console-grid"] th')].map((th) => th.textContent)`), ['NAME']);
    assert.match(await runConsole('SELECT * FROM nope;'), /^✕ ERROR: .*relation "nope" does not exist/s);
    await css('[data-testid="pg-tables-refresh"]').click();
    await shown('[data-pg-table="parts"]', 30000);
    await shot('database-postgres-window');
    await css('[data-pg-table="parts"] [data-action="view-data"]').click();
    await shown('[data-testid="pg-data-grid"]', 30000);
    const rows = await page(`return [...document.querySelectorAll('[data-testid="pg-data-grid"] tbody tr')].map((r) => r.textContent)`);
    assert.deepEqual(rows, ['1bolt', '2nut']);
    await shot('database-postgres-data');
    await css('[data-mode="structure"]').click();
    await shown('[data-testid="pg-structure-table"]', 30000);
    await shot('database-postgres-structure');
    await driver.close();
    await driver.switchTo().window(main);
  });
});
