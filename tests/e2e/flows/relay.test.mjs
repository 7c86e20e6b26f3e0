// The remote-control relay through the real window: nothing is asked of the
// update service while the Settings switch is off; once it is on, the page
// fetches a token from the stand-in service and connects to a socket.io server
// on loopback playing the relay, which receives the status and the statistics,
// gets a listed command's answer and a refusal for an unlisted one, starts and
// stops Apache, runs a local shell and reads its output, and sees the
// connection closed and the shell ended when the switch goes off. The public
// address is asked for only while the relay is on. A plain address to another
// host and an answer without an address connect nowhere.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Server } from 'socket.io';
import { startUpdateService } from '../../update-service/server.mjs';
import { invoke, launch, pageTools, quit, waitFor } from '../lib/harness.mjs';

const TOKEN = 'e2e-relay-token';
// Apache's port for this flow, in the range kept for Apache in tests.
const APACHE_PORT = '18099';
const PUBLIC_IP = '203.0.113.42';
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
  let shellPid = 0;

  const { css, exists, shown, text, retype } = pageTools(() => driver);
  const consoleText = async () => (await text('[data-testid="console-lines"]')) ?? '';
  const eventsOf = (name) => events.filter(([e]) => e === name).map(([, p]) => p);
  const ipLookUps = () => service.requests.filter((r) => r.path.startsWith('/__ip')).map((r) => r.path);
  const SWITCH = '[data-testid="switch-remote-control"]';
  // Turns the Settings switch the other way and waits until it reads so. A
  // click the page did not take (seen once in a full run, never alone) is
  // sent once more and said in the output, so that a relay that never asks
  // for a token shows as what it is.
  const switchRelay = async () => {
    await css('[data-screen="about"]').click();
    const was = await (await shown(SWITCH)).getAttribute('aria-checked');
    const turned = async () => (await css(SWITCH).getAttribute('aria-checked')) !== was;
    await css(SWITCH).click();
    try {
      await waitFor(turned, 'the relay switch to turn', 3000);
    } catch {
      console.log(`# the relay switch still read ${was} 3 s after a click; clicking again`);
      await css(SWITCH).click();
      await waitFor(turned, 'the relay switch to turn');
    }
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
    service = await startUpdateService({ wsToken: () => tokenAnswer, publicIp: PUBLIC_IP });
    run = await launch({
      asTestUser: true,
      provision: true,
      env: { VARNOKE_UPDATE_URL: service.url, VARNOKE_IP_ECHO_URL: `${service.url}/__ip`, SHELL: '/bin/sh' },
    });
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
    assert.deepEqual(ipLookUps(), []);
  });

  test('connects once switched on and reports the status and statistics', async () => {
    await switchRelay();
    const [body] = await waitFor(() => service.tokenRequests.length && service.tokenRequests, 'the token request');
    assert.equal(typeof body.hwid, 'string');
    assert.ok(body.hwid.length > 0);
    const [report] = await waitFor(() => eventsOf('report_status').length && eventsOf('report_status'), 'report_status');
    assert.deepEqual(Object.keys(report), REPORT_KEYS);
    assert.ok(['N/A', PUBLIC_IP].includes(report.public_ip), report.public_ip);
    assert.deepEqual(ipLookUps(), ['/__ip?format=json']);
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

  test('starts and stops Apache for the relay', async () => {
    await css('[data-screen="dashboard"]').click();
    await retype('[data-service="apache"] [data-field="port"]', APACHE_PORT);

    const started = await request('execute_command', { command_id: 8, cmd_action: 'start_apache' }, 'command_result', 'command_id');
    assert.deepEqual(started, { command_id: 8, status: 'completed', error: '' }, await consoleText());
    const res = await waitFor(() => fetch(`http://127.0.0.1:${APACHE_PORT}/`).catch(() => null), 'Apache to answer');
    assert.ok(res.status > 0);
    await waitFor(() => eventsOf('report_status').some((r) => r.apache_status === 'running' && r.public_ip === PUBLIC_IP),
      'a report with Apache running and the public address');

    const stopped = await request('execute_command', { command_id: 9, cmd_action: 'stop_apache' }, 'command_result', 'command_id');
    assert.deepEqual(stopped, { command_id: 9, status: 'completed', error: '' });
    await waitFor(() => fetch(`http://127.0.0.1:${APACHE_PORT}/`).then(() => false, () => true), 'the port to close');
  });

  test('runs a relayed local shell and passes its output on', async () => {
    const sessionId = 'relay-shell-1';
    const output = (id) => eventsOf('remote_terminal_output').filter((p) => p.sessionId === id).map((p) => p.output).join('');
    client.emit('remote_terminal_spawn', { sessionId, initialPath: '/tmp' });
    // The shell takes input once it is up: keep asking until it answers.
    const match = await waitFor(async () => {
      client.emit('remote_terminal_write', { sessionId, data: 'echo RELAYED_$((6*7)) $$\n' });
      await sleep(300);
      return output(sessionId).match(/RELAYED_42 (\d+)/);
    }, 'the relayed shell to answer', 20000);
    shellPid = Number(match[1]);
    assert.ok(existsSync(`/proc/${shellPid}`));
    // A shell the page opened itself is not the relay's to write to or close.
    const own = 'page-own-shell';
    assert.equal((await invoke(driver, 'local_terminal_spawn', { sessionId: own, initialPath: '/tmp' })).ok, true);
    client.emit('remote_terminal_write', { sessionId: own, data: 'echo NOPE\n' });
    client.emit('remote_terminal_close', { sessionId: own });
    const refused = await request('shell_rpc_request',
      { req_id: 'r3', action: 'local_terminal_disconnect', payload: { sessionId: own } }, 'shell_rpc_response', 'req_id');
    assert.deepEqual(refused, { req_id: 'r3', success: false, error: 'Invalid sessionId' });
    assert.equal(output(own), '');
    assert.equal((await invoke(driver, 'local_terminal_write', { sessionId: own, data: 'exit\n' })).ok, true);
    assert.ok(existsSync(`/proc/${shellPid}`));
  });

  test('closes the connection and the relayed shell when switched off', async () => {
    await switchRelay();
    await waitFor(() => eventsOf('__disconnect').length, 'the relay connection to close');
    assert.match(await consoleText(), /\[WS\] Đã ngắt kết nối WebSocket\./);
    if (shellPid) await waitFor(() => !existsSync(`/proc/${shellPid}`), 'the relayed shell to end', 10000);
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
