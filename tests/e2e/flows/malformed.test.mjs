// Arguments of the wrong kind, through the real window: every shell operation
// and every command answers them with an error, before it acts, and the
// application goes on serving.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { invoke, launch, quit } from '../lib/harness.mjs';

const WINDOW_QUERIES = ['scale_factor', 'inner_position', 'outer_position', 'inner_size', 'outer_size',
  'is_fullscreen', 'is_minimized', 'is_maximized', 'is_focused', 'is_decorated', 'is_resizable',
  'is_maximizable', 'is_minimizable', 'is_closable', 'is_visible', 'is_enabled', 'is_always_on_top',
  'title', 'theme', 'current_monitor'];

const NEW_WINDOW = { label: 'w2', url: 'index.html?view=tables' };

// [operation, arguments, the key named in the error]
const WRONG = [
  ['plugin:event|emit', { event: 5 }, 'event'],
  ['plugin:event|emit_to', { event: ['x'], target: 'main' }, 'event'],
  ['plugin:event|emit_to', { event: 'x', target: 5 }, 'target'],
  ['plugin:event|emit_to', { event: 'x', target: { label: 5 } }, 'target'],
  ['plugin:path|resolve_directory', { directory: 1 }, 'directory'],
  ['plugin:path|resolve_directory', { directory: 'home', path: {} }, 'path'],
  ['plugin:path|resolve', { paths: 'a' }, 'paths'],
  ['plugin:path|resolve', { paths: ['a', 1] }, 'paths'],
  ['plugin:path|join', { paths: [true] }, 'paths'],
  ['plugin:path|normalize', { path: 1 }, 'path'],
  ['plugin:path|dirname', { path: true }, 'path'],
  ['plugin:path|extname', { path: 2 }, 'path'],
  ['plugin:path|basename', { path: 1 }, 'path'],
  ['plugin:path|basename', { path: 'a.txt', ext: false }, 'ext'],
  ['plugin:path|is_absolute', { path: [] }, 'path'],
  ['plugin:webview|create_webview_window', { options: 'x' }, 'options'],
  ['plugin:window|create', { options: 3 }, 'options'],
  ...[
    ['label', 5], ['url', 1], ['title', 2], ['width', '800'], ['height', -5], ['width', 1e300],
    ['center', 'yes'], ['decorations', 1], ['resizable', 'no'], ['transparent', 0], ['alwaysOnTop', '1'],
    ['minWidth', {}], ['minHeight', 1e6], ['maxWidth', true], ['maxHeight', []],
  ].flatMap(([key, bad]) => [
    ['plugin:webview|create_webview_window', { ...NEW_WINDOW, [key]: bad }, key],
    ['plugin:webview|create_webview_window', { options: { ...NEW_WINDOW, [key]: bad } }, key],
  ]),
  ['plugin:webview|webview_position', { label: 5 }, 'label'],
  ['plugin:webview|webview_size', { label: {} }, 'label'],
  ...WINDOW_QUERIES.map((q) => [`plugin:window|${q}`, { label: 1 }, 'label']),
  ['plugin:window|monitor_from_point', { x: '1', y: 1 }, 'x'],
  ['plugin:window|monitor_from_point', { x: 1, y: 1e300 }, 'y'],
  ['plugin:window|close', { label: 1 }, 'label'],
  ['plugin:window|hide', { label: true }, 'label'],
  ...['ask', 'confirm', 'message'].flatMap((d) => [
    [`plugin:dialog|${d}`, { message: 1 }, 'message'],
    [`plugin:dialog|${d}`, { message: 'm', title: [] }, 'title'],
    [`plugin:dialog|${d}`, { message: 'm', kind: 2 }, 'kind'],
  ]),
  ['plugin:dialog|open', { directory: 'yes' }, 'directory'],
  ['plugin:dialog|open', { multiple: 'yes' }, 'multiple'],
  ['plugin:dialog|open', { directory: true, multiple: 1 }, 'multiple'],
  ['plugin:dialog|open', { title: 1 }, 'title'],
  ['plugin:dialog|open', { defaultPath: 5 }, 'defaultPath'],
  ['plugin:dialog|open', { filters: 'x' }, 'filters'],
  ['plugin:dialog|open', { filters: [1] }, 'filters'],
  ['plugin:dialog|open', { filters: [{ name: 1, extensions: ['sql'] }] }, 'filters'],
  ['plugin:dialog|open', { filters: [{ name: 'SQL', extensions: 'sql' }] }, 'filters'],
  ['plugin:dialog|open', { filters: [{ name: 'SQL', extensions: [1] }] }, 'filters'],
  ['plugin:dialog|save', { title: 1 }, 'title'],
  ['plugin:dialog|save', { defaultPath: [] }, 'defaultPath'],
  ['plugin:dialog|save', { filters: {} }, 'filters'],
  // Commands.
  ['start_apache', { documentRoot: 1, port: 8080, phpVersion: '8.2' }, 'documentRoot'],
  ['sync_vhosts', { vhosts: 'x', port: 8080, documentRoot: '/tmp' }, 'vhosts'],
  ['open_in_os', { target: { x: 1 } }, 'target'],
  ['download_mysql_version', { version: [], url: 'https://example.invalid/' }, 'version'],
];

// Operations without arguments answer as usual whatever comes with them.
const NO_ARGUMENTS = ['plugin:app|name', 'plugin:app|version', 'plugin:app|identifier',
  'plugin:app|webview_version', 'plugin:app|bundle_type', 'plugin:app|register_listener',
  'plugin:app|remove_listener', 'plugin:resources|close', 'plugin:event|listen', 'plugin:event|unlisten',
  'plugin:webview|get_all_webviews', 'plugin:webview|internal_toggle_devtools',
  'plugin:window|get_all_windows', 'plugin:window|primary_monitor', 'plugin:window|available_monitors',
  'plugin:window|cursor_position', 'get_platform_key'];

describe('malformed arguments', () => {
  let run;
  before(async () => {
    run = await launch();
  });
  after(async () => {
    if (run) await quit(run.driver);
  });

  test('each wrong kind of argument is an error answer naming its key', async () => {
    const problems = [];
    for (const [cmd, args, key] of WRONG) {
      const answer = await invoke(run.driver, cmd, args);
      const expected = new RegExp(`^invalid args \`${key}\` for command \`${cmd.replace(/[|]/g, '\\|')}\`: invalid (type|value|length): `);
      if (answer.ok || answer.type !== 'string' || !expected.test(answer.error)) {
        problems.push(`${cmd} ${JSON.stringify(args)} -> ${JSON.stringify(answer)}`);
      }
    }
    assert.deepEqual(problems, []);
    // Nothing acted: no window was opened or closed, no dialog is waiting.
    assert.equal((await run.driver.getAllWindowHandles()).length, 1);
    assert.deepEqual(await invoke(run.driver, 'plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  });

  test('a few texts in full', async () => {
    const cases = [
      ['plugin:dialog|open', { directory: 'yes' },
        'invalid args `directory` for command `plugin:dialog|open`: invalid type: string "yes", expected a boolean'],
      ['plugin:window|monitor_from_point', { x: 1, y: 1e300 },
        /^invalid args `y` for command `plugin:window\|monitor_from_point`: invalid value: floating point `1\d{300}\.0`, expected a coordinate in pixels$/],
      ['plugin:webview|create_webview_window', { ...NEW_WINDOW, height: -5 },
        'invalid args `height` for command `plugin:webview|create_webview_window`: invalid value: integer `-5`, expected a size of 0 to 32767 pixels'],
    ];
    for (const [cmd, args, text] of cases) {
      const answer = await invoke(run.driver, cmd, args);
      assert.equal(answer.ok, false, cmd);
      if (text instanceof RegExp) assert.match(answer.error, text);
      else assert.equal(answer.error, text);
    }
  });

  test('arguments that are not an object have no keys', async () => {
    for (const cmd of NO_ARGUMENTS) {
      for (const args of [7, 'text', [1, 2], null]) {
        const answer = await invoke(run.driver, cmd, args);
        assert.equal(answer.ok, true, `${cmd} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
      }
    }
  });

  test('a call nested too deep is refused and the next one is served', async () => {
    for (const depth of [600, 100000]) {
      const answer = await run.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        let deep = 0;
        for (let i = 0; i < arguments[0]; i++) deep = [deep];
        window.__VARNOKE__.invoke('plugin:event|emit', { event: 'deep', payload: deep })
          .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`, depth);
      assert.equal(answer.ok, false, `depth ${depth}`);
      if (depth === 600) assert.equal(answer.error, 'not a JSON call: nesting deeper than 512 levels');
      assert.deepEqual(await invoke(run.driver, 'get_platform_key'), { ok: true, value: 'linux' });
    }
  });
});
