// The Dashboard in both themes, as screenshots in tests/e2e/output/ for a
// person to look at; it checks nothing. A full `tests/e2e/run` takes it after
// the flows; `tests/e2e/run BUILD --script tests/e2e/shots/dashboard.mjs`
// takes it alone. The frame is set up as the frame flow's: a provisioned
// stack, its catalogue from the stand-in update service.
import { startUpdateService } from '../../update-service/server.mjs';
import { launch, pageTools, quit, waitFor } from '../lib/harness.mjs';

const service = await startUpdateService();
let run;
try {
  run = await launch({ asTestUser: true, provision: true, env: { VARNOKE_UPDATE_URL: service.url } });
  const { page, exists, text, shot, setTheme } = pageTools(() => run.driver);
  await waitFor(() => exists('[data-testid="sidebar"]'), 'the frame after start-up');
  await waitFor(async () => /^v\d/.test((await text('[data-testid="app-version"]')) ?? ''), 'the version');
  await waitFor(() => page(`return [...document.querySelectorAll('[data-service="mysql"] [data-field="version"] option')]
    .some((o) => o.value === '8.0.36')`), 'the catalogue in the database cards');
  for (const theme of ['dark', 'light']) {
    await setTheme(theme);
    await shot(`dashboard-${theme}`);
  }
} finally {
  if (run) await quit(run.driver);
  await service.close();
}
