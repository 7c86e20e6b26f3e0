// Synchronous commands through the real window: one that waits (the test
// program's `test_sleep`) holds neither the window nor the page, the calls
// sent after it are answered after it in the order sent, and closing the
// window while it runs still ends the program cleanly.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { exitCodeOf, invoke, launch, quit, untilTheEnd, waitFor } from '../lib/harness.mjs';

const ready = (driver) => waitFor(
  () => driver.executeScript('return document.readyState === "complete" && !!window.__VARNOKE__'), 'the page');

// Sends the calls at once and, meanwhile, the shell's own version query
// every 50 ms; answers the order in which the calls were answered, their
// answers, and how many version queries were answered before the first call.
const script = `const done = arguments[arguments.length - 1];
  const calls = arguments[0];
  const order = [];
  const answers = {};
  let versions = 0;
  let firstDone = false;
  const tick = setInterval(() => window.__VARNOKE__.invoke('plugin:app|version', {})
    .then(() => { if (!firstDone) versions += 1; }), 50);
  Promise.all(calls.map(([id, cmd, args], i) => window.__VARNOKE__.invoke(cmd, args).then(
    (value) => ({ ok: true, value }), (error) => ({ ok: false, error })).then((answer) => {
      if (i === 0) firstDone = true;
      order.push(id);
      answers[id] = answer;
    }))).then(() => { clearInterval(tick); done({ order, answers, versions }); });`;

test('a synchronous command that waits holds neither the window nor the calls after it out of order', async () => {
  const run = await launch({ program: 'test-bin/varnoke-two-windows' });
  const { driver } = run;
  try {
    await ready(driver);
    await driver.manage().setTimeouts({ script: 60000 });
    const { order, answers, versions } = await driver.executeAsyncScript(script, [
      ['sleep', 'test_sleep', { ms: 2000 }],
      ['key', 'get_platform_key', {}],
      ['short', 'test_sleep', { ms: 10 }],
      ['bad', 'test_sleep', { ms: 'x' }],
      ['unknown', 'no_such_command', {}],
      ['key again', 'get_platform_key', {}],
    ]);
    // The shell answered its own queries while the command waited.
    assert.ok(versions >= 5, `only ${versions} version queries answered during the wait`);
    const synchronous = order.filter((id) => id !== 'unknown');
    assert.deepEqual(synchronous, ['sleep', 'key', 'short', 'bad', 'key again']);
    assert.deepEqual(answers.sleep, { ok: true, value: 2000 });
    assert.deepEqual(answers.key, { ok: true, value: 'linux' });
    assert.equal(answers.bad.ok, false);
    assert.match(answers.bad.error, /^invalid type: string "x", expected u32/);
    assert.deepEqual(answers.unknown, { ok: false, error: 'Command no_such_command not found' });
  } finally {
    await quit(driver);
  }
});

test('closing the window while a command runs ends the program with 0', async () => {
  const run = await launch({ program: 'test-bin/varnoke-two-windows' });
  const { driver } = run;
  try {
    await ready(driver);
    await driver.executeScript(`window.__VARNOKE__.invoke('test_sleep', { ms: 3000 }); return true`);
    // Both windows closed from the page while the command sleeps; the main
    // window's close may take the window before the driver hears back.
    const close = (label) =>
      driver.executeScript(`window.__VARNOKE__.invoke('plugin:window|close', { label: arguments[0] }); return true`, label);
    await close('second');
    await untilTheEnd(run, () => close('main'), 60000);
    assert.equal(await exitCodeOf(run, 60000), 0);
  } finally {
    await quit(driver);
  }
});
