// The end-to-end harness: each launch copies a program of the build into a
// fresh install folder with its own HOME, XDG_DATA_HOME and hosts file, and
// WebKitWebDriver starts it (with --automation) through a small launcher
// script that records the exit code. `tests/e2e/run` provides Xvfb, the
// driver and these environment variables:
//   VARNOKE_E2E_BUILD   the build folder (build/varnoke, build/test-bin/...)
//   VARNOKE_E2E_SOURCE  the source tree (scripts/provision, fixtures)
//   VARNOKE_E2E_WORK    a 0755 scratch folder removed after the run
//   VARNOKE_E2E_DRIVER  the WebDriver address
//   DISPLAY             the Xvfb display
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder, By, Key, error as driverError } from 'selenium-webdriver';

export const env = {
  build: process.env.VARNOKE_E2E_BUILD,
  source: process.env.VARNOKE_E2E_SOURCE,
  work: process.env.VARNOKE_E2E_WORK,
  driver: process.env.VARNOKE_E2E_DRIVER,
  display: process.env.DISPLAY,
};

for (const [k, v] of Object.entries(env)) {
  if (!v) throw new Error(`tests/e2e/run sets up the harness (missing ${k})`);
}

export const TEST_USER = 'varnoke-test';
// Where flows leave their screenshots.
export const output = path.join(env.source, 'tests', 'e2e', 'output');
const isRoot = process.getuid && process.getuid() === 0;
let counter = 0;

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

// A fresh install folder + home for one application run. Options:
//   program     path of the program under the build folder ("varnoke")
//   asTestUser  when root, run the application as the unprivileged user
//               varnoke-test (what flows that start servers need)
//   provision   lay out the local server binaries with scripts/provision
//   env         extra environment variables for the application
export function prepareInstall(options = {}) {
  const program = options.program ?? 'varnoke';
  const dir = path.join(env.work, `run-${process.pid}-${++counter}`);
  const install = path.join(dir, 'install');
  const home = path.join(dir, 'home');
  const data = path.join(dir, 'data');
  const runtime = path.join(dir, 'runtime');
  for (const d of [install, home, data, runtime]) fs.mkdirSync(d, { recursive: true });
  fs.chmodSync(runtime, 0o700);
  const hosts = path.join(dir, 'hosts');
  fs.writeFileSync(hosts, '127.0.0.1 localhost\n');
  const binary = path.join(install, path.basename(program));
  fs.copyFileSync(path.join(env.build, program), binary);
  fs.chmodSync(binary, 0o755);
  const asTestUser = Boolean(options.asTestUser && isRoot);
  const provision = path.join(env.source, 'scripts', 'provision');
  if (options.provision && fs.existsSync(provision)) {
    execFileSync(provision, ['--install-dir', install, '--data-dir',
      path.join(data, 'com.selvarnic219.varnoke')], { stdio: 'inherit' });
  }
  const appEnv = {
    HOME: home,
    XDG_DATA_HOME: data,
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_RUNTIME_DIR: runtime,
    VARNOKE_HOSTS_FILE: hosts,
    // GTK's own button labels (and their mnemonics) in English.
    LANG: 'C.UTF-8',
    LC_ALL: 'C.UTF-8',
    ...(options.env ?? {}),
  };
  const exitFile = path.join(dir, 'exit-code');
  const exports = Object.entries(appEnv).map(([k, v]) => `${k}=${shellQuote(v)}`).join(' ');
  let run;
  if (asTestUser) {
    ensureTestUser();
    execFileSync('chown', ['-R', `${TEST_USER}:`, dir]);
    // The driver's own variables (DISPLAY, WEBKIT_INSPECTOR_SERVER) pass on.
    run = `runuser -u ${TEST_USER} -- env -i PATH=/usr/local/bin:/usr/bin:/bin ` +
      `DISPLAY="$DISPLAY" WEBKIT_INSPECTOR_SERVER="$WEBKIT_INSPECTOR_SERVER" ${exports} ` +
      `${shellQuote(binary)} "$@"`;
  } else {
    run = `env ${exports} ${shellQuote(binary)} "$@"`;
  }
  const launcher = path.join(dir, 'launch');
  fs.writeFileSync(launcher, `#!/bin/sh\n${run}\necho $? > ${shellQuote(exitFile)}\n`);
  fs.chmodSync(launcher, 0o755);
  return { dir, install, home, data, hosts, binary, launcher, exitFile, appEnv, asTestUser };
}

export function ensureTestUser() {
  if (spawnSync('id', [TEST_USER]).status === 0) return;
  execFileSync('useradd', ['--system', '--no-create-home', '--home-dir', '/nonexistent',
    '--shell', '/usr/sbin/nologin', TEST_USER]);
}

// Starts the program through WebDriver; answers {driver, install, ...}.
export async function launch(options = {}) {
  const install = options.install ?? prepareInstall(options);
  const capabilities = {
    browserName: 'varnoke',
    'webkitgtk:browserOptions': { binary: install.launcher, args: ['--automation'] },
  };
  const driver = await new Builder().usingServer(env.driver).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 20000 });
  return { driver, ...install };
}

// Calls window.__VARNOKE__.invoke in the current window: {ok, value} or
// {ok: false, error}.
export async function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__VARNOKE__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    cmd, args ?? {});
}

// Waits until `fn` answers something truthy (bounded; no timing asserted).
export async function waitFor(fn, what, limitMs = 20000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(50);
  }
}

export async function exitCodeOf(run, limitMs = 20000) {
  const text = await waitFor(() => {
    try {
      return fs.readFileSync(run.exitFile, 'utf8').trim() || null;
    } catch {
      return null;
    }
  }, 'the application to end', limitMs);
  return Number(text);
}

// Whether the application of `run` ends (its exit code written) within `limitMs`.
async function endsWithin(run, limitMs = 20000) {
  try {
    await exitCodeOf(run, limitMs);
    return true;
  } catch {
    return false;
  }
}

// Runs `body`, a use of the window during which the application may end.
// A driver call that fails because the window went with the application is
// then an expected end, once the application has ended within `limitMs`:
// the answer is null. Any other failure is thrown.
export async function untilTheEnd(run, body, limitMs = 30000) {
  try {
    return await body();
  } catch (err) {
    if (err instanceof driverError.WebDriverError && (await endsWithin(run, limitMs))) return null;
    throw err;
  }
}

// Starts a call that ends the window or the application: the page makes it
// just after the script has answered, so the driver is not left waiting.
// When the window goes first, the script's own answer may be lost; the
// caller checks the outcome (the exit code, the remaining windows) instead.
export async function invokeAndLeave(driver, cmd, args) {
  try {
    await driver.executeScript(
      `setTimeout(() => window.__VARNOKE__.invoke(arguments[0], arguments[1]), 50); return true`,
      cmd, args ?? {});
  } catch {
    // the window closed before the driver heard back
  }
}

// Ends a session whose application may already be gone.
export async function quit(driver) {
  try {
    await driver.quit();
  } catch {
    // the application ended first
  }
}

export function x11(tool, args) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: env.display }, encoding: 'utf8' });
}

// The X windows titled exactly `title`, oldest first ([] when none); with
// `shown`, only those mapped on the screen (a window is named before it is
// mapped, and cannot take the focus until it is).
export function windowsNamed(title, { shown = false } = {}) {
  const only = shown ? ['--onlyvisible'] : [];
  try {
    return x11('xdotool', ['search', ...only, '--name', `^${title}$`]).trim().split('\n').filter(Boolean);
  } catch {
    return [];  // none yet
  }
}

// The first X window titled exactly `title`, or null.
export function findWindow(title) {
  return windowsNamed(title)[0] ?? null;
}

// Answers the native dialog titled `title` once it shows: focuses it, types
// `type` (into the location bar first with `locate`) and presses `keys`.
export async function answerDialog(title, { keys = [], type, locate = false, limitMs = 20000 } = {}) {
  const id = await waitFor(() => windowsNamed(title, { shown: true })[0] ?? null, `the dialog "${title}"`, limitMs);
  x11('xdotool', ['windowfocus', '--sync', id]);
  if (type !== undefined) {
    if (locate) {
      x11('xdotool', ['key', 'ctrl+l']);
      await sleep(500);
    }
    x11('xdotool', ['key', 'ctrl+a']);
    x11('xdotool', ['type', '--delay', '20', type]);
    await sleep(300);
  }
  for (const key of keys) x11('xdotool', ['key', key]);
}

// The page helpers of a flow, for the driver that `getDriver` answers (a flow
// sets its driver up in `before`): run a script, find an element, wait until
// one is shown, its text, two animation frames (what the page changed is
// painted, e.g. before a screenshot), a screenshot into the output folder,
// the window opened since `before` (switched to), the theme, a field's text
// typed anew and a <select>'s choice.
export function pageTools(getDriver) {
  const page = (script, ...args) => getDriver().executeScript(script, ...args);
  const css = (selector) => getDriver().findElement(By.css(selector));
  // Asked of the page itself: no element handle that a re-render could make stale.
  const exists = async (selector) => getDriver().executeScript('return document.querySelector(arguments[0]) !== null', selector);
  const shown = async (selector, limitMs) => {
    await waitFor(() => exists(selector), selector, limitMs);
    return css(selector);
  };
  const text = (selector) => page(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
  const settle = () => getDriver().executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)))`);
  const shot = async (name) => {
    fs.mkdirSync(output, { recursive: true });
    await settle();
    fs.writeFileSync(path.join(output, `${name}.png`), await getDriver().takeScreenshot(), 'base64');
  };
  // The window whose handle is not among `before` (the handles taken before
  // opening it), once its page has loaded; answers its handle.
  const newWindow = async (before, limitMs = 30000) => {
    const driver = getDriver();
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)),
      'the new window', limitMs);
    await driver.switchTo().window(handle);
    await waitFor(() => page('return document.readyState === "complete"'), 'its page', limitMs);
    return handle;
  };
  const isDark = () => page(`return document.documentElement.classList.contains('dark')`);
  const setTheme = async (theme) => {
    // Clicked from the page: a dialog may cover the header.
    if ((await isDark()) !== (theme === 'dark')) await page(`document.querySelector('[data-testid="theme-toggle"]').click()`);
    await waitFor(async () => (await isDark()) === (theme === 'dark'), `the ${theme} theme`);
  };
  // Replaces the text of a shown field as keys typed by the user would.
  const retype = async (selector, value) => {
    const field = await shown(selector);
    const typed = await field.getAttribute('value');
    await field.click();
    await field.sendKeys(Key.END, ...Array(typed.length).fill(Key.BACK_SPACE), value);
  };
  // Chooses an option of a <select> as React hears a user's choice.
  const choose = (selector, value) => page(`const el = document.querySelector(arguments[0]);
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[1]);
    el.dispatchEvent(new Event('change', { bubbles: true }));`, selector, value);
  return { page, css, exists, shown, text, settle, shot, newWindow, isDark, setTheme, retype, choose };
}
