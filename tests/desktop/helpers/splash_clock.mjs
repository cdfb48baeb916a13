// The splash page's status line over time, on a clock the test moves itself: what the page shows
// after n seconds does not depend on how fast a loaded machine runs the browser.
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(join(process.env.SOURCE_ROOT, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const page_file = `file://${process.env.SOURCE_ROOT}/desktop/splash/index.html`;
const profile = mkdtempSync(join(tmpdir(), 'werkkalk-splash-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--no-first-run'],
});
let passed = 0;
let failed = 0;
try {
  const page = context.pages()[0] || await context.newPage();
  await page.clock.install({ time: 0 });
  // An installed clock still runs with real time: paused before the page loads, only runFor moves it,
  // however long a loaded machine takes to load the page and read the status line.
  await page.clock.pauseAt(60000);
  await page.goto(page_file);
  // Each check stands clear of a switch on either side.
  const steps = [[1000, 'App wird gestartet…'], [2500, 'App wird gestartet…'], [4000, 'Backend-Server startet…'],
    [7000, 'Backend-Server startet…'], [9000, 'Bündel wird entpackt (CMake)…'],
    [21500, 'Dauert länger als üblich…'], [45000, 'Dauert länger als üblich…']];
  let at = 0;
  for (const [ms, want] of steps) {
    await page.clock.runFor(ms - at);
    at = ms;
    const got = await page.textContent('#status');
    if (got === want) passed += 1;
    else { failed += 1; console.log(`at ${ms} ms: '${got}', expected '${want}'`); }
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
