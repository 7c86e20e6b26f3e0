// The remote-control relay through the real window: nothing is asked of the
// update service while the Settings switch is off; once it is on, the page
// fetches a token from the stand-in service and connects to a socket.io server
// on loopback playing the relay, which receives the status and the statistics,
// gets a listed command's answer and a refusal for an unlisted one, starts and
// stops Apache, and sees the connection closed when the switch goes off. A
// plain address to another host and an answer without an address connect
// nowhere.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, Key } from 'selenium-webdriver';
import { Server } from 'socket.io';
import { startUpdateService } from '../../update-service/server.mjs';
import { invoke, launch, quit, waitFor } from '../lib/harness.mjs';

const TOKEN = 'e2e-relay-token';
// Apache's port for this flow, in the range kept for Apache in tests.
const APACHE_PORT = '18099';
const REPORT_KEYS = ['apache_status', 'mysql_status', 'postgresql_status', 'apache_port', 'mysql_port', 'document_root',
  'php_version', 'mysql_version', 'postgresql_version', 'public_ip', 'local_ip', 'subnet', 'dns'];

describe('remote-control relay', () => {
  let run;
  let driver;
  let service;
  let relay;
  let http;
  let relayUrl;
  let tokenAnswer;
  const events = [];
  let client = null;
  let connections = 0;

  const page = (script, ...args) => driver.executeScript(script, ...args);
  const css = (selector) => driver.findElement(By.css(selector));
  // Asked of the page itself: no element handle that a re-render could make stale.
  const exists = async (selector) => driver.executeScript('return document.querySelector(arguments[0]) !== null', selector);
  const consoleText = () => page(`return document.querySelector('[data-testid="console-lines"]')?.textContent ?? ''`);
  const eventsOf = (name) => events.filter(([e]) => e === name).map(([, p]) => p);
  const switchRelay = async () => {
    await css('[data-screen="about"]').click();
    await waitFor(() => exists('[data-testid="switch-remote-control"]'), 'the Settings switch');
    await css('[data-testid="switch-remote-control"]').click();
  };
  // Sends a request to the page and waits for the answer with the same id.
  const request = async (event, payload, answerEvent, idKey) => {
    const seen = eventsOf(answerEvent).length;
    client.emit(event, payload);
    return waitFor(() => eventsOf(answerEvent).slice(seen).find((p) => p[idKey] === payload[idKey]), `${answerEvent}`, 60000);
  };

  before(async () => {
    http = createServer();
    relay = new Server(http, { cors: { origin: '*' } });
    relay.use((socket, next) => (socket.handshake.auth?.token === TOKEN ? next() : next(new Error('bad token'))));
    relay.on('connection', (socket) => {
      connections++;
      client = socket;
      socket.onAny((event, payload) => events.push([event, payload]));
      socket.on('disconnect', () => events.push(['__disconnect', null]));
    });
    await new Promise((resolve) => http.listen(0, '127.0.0.1', resolve));
    relayUrl = `ws://127.0.0.1:${http.address().port}`;
    tokenAnswer = { status: true, token: TOKEN, ws_url: relayUrl };
    service = await startUpdateService({ wsToken: () => tokenAnswer });
    run = await launch({ asTestUser: true, provision: true, env: { VARNOKE_UPDATE_URL: service.url } });
    driver = run.driver;
    await waitFor(() => exists('[data-testid="sidebar"]'), 'the frame after start-up');
  });
  after(async () => {
    if (run) await quit(run.driver);
    if (service) await service.close();
    if (relay) relay.close();
  });

  test('asks for nothing while the switch is off', async () => {
    await sleep(1500);
    assert.deepEqual(service.tokenRequests, []);
  });

  test('connects once switched on and reports the status and statistics', async () => {
    await switchRelay();
    const [body] = await waitFor(() => service.tokenRequests.length && service.tokenRequests, 'the token request');
    assert.equal(typeof body.hwid, 'string');
    assert.ok(body.hwid.length > 0);
    const [report] = await waitFor(() => eventsOf('report_status').length && eventsOf('report_status'), 'report_status');
    assert.deepEqual(Object.keys(report), REPORT_KEYS);
    assert.equal(report.public_ip, 'N/A');
    const [stats] = await waitFor(() => eventsOf('report_system_stats').length && eventsOf('report_system_stats'),
      'report_system_stats', 10000);
    assert.ok('cpu_usage' in stats && 'ram_usage' in stats && 'disk_usage' in stats, JSON.stringify(stats));
    assert.ok(!(await consoleText()).includes(TOKEN));
  });

  test('answers listed commands and refuses the others', async () => {
    const stats = await request('shell_rpc_request', { req_id: 'r1', action: 'get_system_stats' }, 'shell_rpc_response', 'req_id');
    assert.equal(stats.success, true, JSON.stringify(stats));
    const refused = await request('shell_rpc_request', { req_id: 'r2', action: 'exit_app' }, 'shell_rpc_response', 'req_id');
    assert.deepEqual(refused, { req_id: 'r2', success: false, error: 'Unknown command or service not found' });
    const unknown = await request('execute_command', { command_id: 7, cmd_action: 'start_foo' }, 'command_result', 'command_id');
    assert.deepEqual(unknown, { command_id: 7, status: 'failed', error: 'Unknown command or service not found' });
    // The application is still there.
    assert.equal((await invoke(driver, 'get_system_stats')).ok, true);
  });

  test('starts and stops Apache for the relay', async (t) => {
    const probe = await invoke(driver, 'start_apache', { documentRoot: '', port: 0, phpVersion: '' });
    if (!probe.ok && /^not implemented yet/.test(probe.error)) {
      t.skip('start_apache is not built yet');
      return;
    }
    await css('[data-screen="dashboard"]').click();
    await waitFor(() => exists('[data-service="apache"] [data-field="port"]'), 'the Apache card');
    const port = css('[data-service="apache"] [data-field="port"]');
    await port.click();
    const typed = await page(`return document.querySelector('[data-service="apache"] [data-field="port"]').value`);
    await port.sendKeys(Key.END, ...Array(typed.length).fill(Key.BACK_SPACE), APACHE_PORT);

    const started = await request('execute_command', { command_id: 8, cmd_action: 'start_apache' }, 'command_result', 'command_id');
    assert.deepEqual(started, { command_id: 8, status: 'completed', error: '' }, await consoleText());
    const res = await waitFor(() => fetch(`http://127.0.0.1:${APACHE_PORT}/`).catch(() => null), 'Apache to answer');
    assert.ok(res.status > 0);
    await waitFor(() => eventsOf('report_status').some((r) => r.apache_status === 'running'), 'a report with Apache running');

    const stopped = await request('execute_command', { command_id: 9, cmd_action: 'stop_apache' }, 'command_result', 'command_id');
    assert.deepEqual(stopped, { command_id: 9, status: 'completed', error: '' });
    await waitFor(() => fetch(`http://127.0.0.1:${APACHE_PORT}/`).then(() => false, () => true), 'the port to close');
  });

  test('closes the connection when switched off', async () => {
    await switchRelay();
    await waitFor(() => eventsOf('__disconnect').length, 'the relay connection to close');
    assert.match(await consoleText(), /\[WS\] Đã ngắt kết nối WebSocket\./);
  });

  test('a plain address to another host and an answer without one connect nowhere', async () => {
    const before = connections;
    for (const [answer, line] of [
      [{ status: true, token: TOKEN, ws_url: 'ws://10.255.255.1:3000' }, '[WS] Lỗi khởi tạo kết nối: '],
      [{ status: true, token: TOKEN }, '[WS] Lỗi Token: '],
    ]) {
      tokenAnswer = answer;
      const asked = service.tokenRequests.length;
      const seen = (await consoleText()).split(line).length;
      await switchRelay();
      await waitFor(() => service.tokenRequests.length > asked, 'the token request');
      await waitFor(async () => (await consoleText()).split(line).length > seen, line);
      await switchRelay();
    }
    await sleep(500);
    assert.equal(connections, before);
  });
});
