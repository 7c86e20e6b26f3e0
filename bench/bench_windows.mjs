// Windows that do not wait for each other: with the main window, a file
// manager window and a terminal window open through the real shell, the file
// manager window tests a connection to an FTP host that accepts and never
// answers (its command waits for the reply time-out). Meanwhile the main
// window asks get_system_stats every 200 ms and the terminal window types
// into its own local terminal (local_terminal_write) every 50 ms. Printed:
// the longest answer of each (aim: under 100 ms), and that the file manager
// window's own call sent after its slow one was answered after it (each
// window's calls keep their order).
//
//   tests/e2e/run BUILD --script bench/bench_windows.mjs [seconds]
import net from 'node:net';
import { launch, quit, waitFor } from '../tests/e2e/lib/harness.mjs';

const AIM_MS = 100;
const SILENT_PORT = 22463;
const seconds = Number(process.argv[2] ?? 10);

let driver;
const held = [];
let silent;

async function finish(code) {
  for (const s of held) s.destroy();
  if (silent) silent.close();
  if (driver) await quit(driver);
  process.exit(code);
}

function fail(why) {
  throw new Error(why);
}

// Opens a window from the current one and answers its WebDriver handle.
async function openWindow(options) {
  const before = await driver.getAllWindowHandles();
  const outcome = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const v = window.__VARNOKE__;
    const offs = [];
    const finish = (kind) => (payload) => { offs.forEach((off) => off()); done({ kind, payload }); };
    offs.push(v.listen('varnoke://window-created', finish('created')));
    offs.push(v.listen('varnoke://window-error', finish('error')));
    v.invoke('plugin:webview|create_webview_window', arguments[0]).catch((e) => done({ kind: 'rejected', payload: e }));`,
  options);
  if (outcome.kind !== 'created') fail(`window ${options.label}: ${JSON.stringify(outcome)}`);
  const handle = await waitFor(async () => {
    const all = await driver.getAllWindowHandles();
    return all.find((h) => !before.includes(h));
  }, `the window ${options.label}`);
  await driver.switchTo().window(handle);
  await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__VARNOKE__'),
    `the page of ${options.label}`);
  return handle;
}

// Started in a page, answered later into window[key]: `cmd` every `everyMs`
// for `durationMs`, each answer's wait recorded.
const poll = `const [key, cmd, args, durationMs, everyMs] = arguments;
  const bridge = window.__VARNOKE__;
  const record = { waits: [], errors: [], done: false };
  window[key] = record;
  let pending = 0;
  let stopped = false;
  const end = performance.now() + durationMs;
  const tick = setInterval(() => {
    if (performance.now() > end) {
      clearInterval(tick);
      stopped = true;
      if (pending === 0) record.done = true;
      return;
    }
    const sent = performance.now();
    pending += 1;
    bridge.invoke(cmd, args).catch((e) => record.errors.push(String(e))).finally(() => {
      record.waits.push(performance.now() - sent);
      pending -= 1;
      if (stopped && pending === 0) record.done = true;
    });
  }, everyMs);`;

async function collect(handle, key, limitMs) {
  await driver.switchTo().window(handle);
  return waitFor(async () => {
    const r = await driver.executeScript(`return window[arguments[0]]`, key);
    return r && r.done ? r : null;
  }, key, limitMs);
}

function longest(waits) {
  return waits.reduce((m, w) => Math.max(m, w), 0);
}

async function main() {
  silent = net.createServer((socket) => held.push(socket));
  await new Promise((resolve) => silent.listen(SILENT_PORT, '127.0.0.1', resolve));

  const run = await launch();
  driver = run.driver;
  await driver.manage().setTimeouts({ script: 5 * 60 * 1000 });
  const main = await driver.getWindowHandle();
  await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__VARNOKE__'), 'the page');

  const files = await openWindow({
    label: 'bench_files', url: 'index.html?view=ftp_client&id=bench&name=bench&host=127.0.0.1',
    title: 'Files', width: 800, height: 600,
  });
  await driver.switchTo().window(main);
  const terminal = await openWindow({
    label: 'bench_terminal', url: 'index.html?view=local_terminal&path=%2Ftmp&title=bench',
    title: 'Terminal', width: 800, height: 600,
  });
  const spawned = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__VARNOKE__.invoke('local_terminal_spawn', { sessionId: 'bench-term', initialPath: '/tmp' })
      .then(() => done(null), (e) => done(String(e)));`);
  if (spawned !== null) fail(`local_terminal_spawn: ${spawned}`);

  // The Dashboard has asked before: its first answer measures the processor
  // over 100 ms of its own, which is not a wait on another window.
  await driver.switchTo().window(main);
  const warmed = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__VARNOKE__.invoke('get_system_stats', {}).then(() => done(null), (e) => done(String(e)));`);
  if (warmed !== null) fail(`get_system_stats: ${warmed}`);

  // The file manager window's slow call, then one more call of its own.
  await driver.switchTo().window(files);
  await driver.executeScript(`const [port] = arguments;
    const bridge = window.__VARNOKE__;
    const start = performance.now();
    const record = { order: [], done: false };
    window.__slow = record;
    const note = (call) => (outcome) => record.order.push({ call, ms: performance.now() - start, outcome });
    const slow = bridge.invoke('test_server_connection',
      { host: '127.0.0.1', port, protocol: 'ftp', username: 'anonymous', password: 'x' })
      .then(() => 'ok', (e) => String(e)).then(note('slow'));
    const later = bridge.invoke('get_platform_key', {}).then(() => 'ok', (e) => String(e)).then(note('later'));
    Promise.all([slow, later]).then(() => { record.done = true; });`, SILENT_PORT);

  const durationMs = seconds * 1000;
  await driver.switchTo().window(main);
  await driver.executeScript(poll, '__stats', 'get_system_stats', {}, durationMs, 200);
  await driver.switchTo().window(terminal);
  await driver.executeScript(poll, '__typing', 'local_terminal_write', { sessionId: 'bench-term', data: 'x' },
    durationMs, 50);

  const typing = await collect(terminal, '__typing', durationMs + 30000);
  const stats = await collect(main, '__stats', 30000);
  const slow = await collect(files, '__slow', 120000);
  for (const [what, r] of [['get_system_stats', stats], ['local_terminal_write', typing]]) {
    if (r.errors.length > 0) fail(`${what}: ${r.errors[0]}`);
  }
  const [first, second] = slow.order;
  const slowMs = slow.order.find((o) => o.call === 'slow').ms;
  const inOrder = first.call === 'slow' && second.call === 'later';

  console.log(`Windows apart: while the file manager window waits ${(slowMs / 1000).toFixed(1)} s on a silent FTP host ` +
    `(aim: every answer of the other windows within ${AIM_MS} ms)`);
  for (const [label, r] of [['main window get_system_stats', stats], ['terminal window local_terminal_write', typing]]) {
    const l = longest(r.waits);
    const sorted = [...r.waits].sort((a, b) => a - b);
    console.log(`  ${label.padEnd(38)} longest answer ${l.toFixed(0).padStart(5)} ms ` +
      `(median ${(sorted[Math.floor(sorted.length / 2)] ?? 0).toFixed(1)} ms, ${r.waits.length} calls)   longest/aim ${(l / AIM_MS).toFixed(2)}`);
  }
  console.log(`  file manager window's later call answered after its slow one: ${inOrder ? 'yes' : 'NO'} ` +
    `(slow ${first.call === 'slow' ? first.ms.toFixed(0) : slowMs.toFixed(0)} ms: ${slow.order[0].outcome.slice(0, 60)}; ` +
    `later ${slow.order.find((o) => o.call === 'later').ms.toFixed(0)} ms)`);
  if (slowMs < durationMs) fail(`the slow call ended (${slowMs.toFixed(0)} ms) before the measuring did`);
  if (!inOrder) fail('the file manager window\'s calls were answered out of order');
  await finish(0);
}

main().catch(async (e) => {
  console.error(`bench_windows: ${e.message ?? e}`);
  await finish(1);
});
