// What every browser test shares: Debian's chromium through playwright-core with a fresh profile,
// one page whose console errors, page errors and failed requests fail the test, screenshots kept
// as test artefacts, and the closing "N passed, N failed" line.
import { chromium } from 'playwright-core';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { argv } from 'node:process';

const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run'];

// `refused(url, status)` names the error answers a test provokes on purpose (a refused save):
// they fail nothing.
export async function run(body, { refused = () => false } = {}) {
  const base = process.env.BASE_URL || 'http://127.0.0.1:9200';
  const artifacts = process.env.ARTIFACTS || join(tmpdir(), 'werkkalk-test-artifacts');
  const name = basename(argv[1] || 'browser').replace(/\.test\.mjs$/, '');
  mkdirSync(artifacts, { recursive: true });
  const profile = mkdtempSync(join(tmpdir(), 'werkkalk-browser-'));
  let passed = 0;
  let failed = 0;
  const fail = (message) => { failed += 1; console.log(`FAIL: ${message}`); };
  const check = (ok, message) => { if (ok) passed += 1; else fail(message); };

  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: FLAGS,
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  // Chromium asks for /favicon.ico by itself on pages that name no icon (JSON answers); our pages name theirs.
  const automatic = (url) => new URL(url).pathname === '/favicon.ico';
  // Labelled drawings open with height="auto" as their frame is defined; the style sheet sizes
  // them, and Chromium's complaint about the attribute is no fault of the page.
  const drawingFrame = (text) => text.includes('<svg> attribute height: Expected length, "auto"');
  page.on('console', (m) => {
    const at = m.location()?.url || '';
    const provoked = at && m.text().startsWith('Failed to load resource') && refused(at, 0);
    if (m.type() === 'error' && !(at && automatic(at)) && !drawingFrame(m.text()) && !provoked) problems.push(`console error: ${m.text()} (${at})`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => {
    // A download started by a navigation is aborted as a page load; that is no fault.
    if (r.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
  });
  page.on('response', (r) => {
    if (r.status() >= 400 && r.url().startsWith(base) && !automatic(r.url()) && !refused(r.url(), r.status())) {
      problems.push(`HTTP ${r.status()}: ${r.url()}`);
    }
  });

  // `window`: only what the window shows, where a test looks at what lies in view.
  const screenshot = async (label, { window = false } = {}) => {
    await page.screenshot({ path: join(artifacts, `${name}-${label}.png`), fullPage: !window });
  };
  // Same-origin links of the current page that answer an error status.
  const brokenLinks = async (keep = () => true) => {
    const hrefs = await page.$$eval('a[href]', (as) => as.map((a) => a.href));
    const own = [...new Set(hrefs.filter((h) => h.startsWith(base)).map((h) => h.split('#')[0]))].filter(keep);
    const broken = [];
    for (const href of own) {
      const res = await context.request.get(href, { maxRedirects: 5 });
      if (res.status() >= 400) broken.push(`${res.status()} ${href}`);
    }
    return broken;
  };

  try {
    await body({ page, context, base, check, screenshot, brokenLinks });
  } catch (e) {
    fail(`${e.stack || e}`);
    await screenshot('failure').catch(() => {});
  } finally {
    for (const p of problems) fail(p);
    await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// For page.$eval: where an element lies in the window, the window's size and the lower edge of the
// top bar, which stays over the window's upper edge and hides what lies under it.
export const placed = (el) => {
  const r = el.getBoundingClientRect();
  const bar = document.querySelector('.topbar');
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: innerWidth, height: innerHeight,
    bar: bar ? bar.getBoundingClientRect().bottom : 0 };
};
// A box read whole: inside the window and below the top bar.
export const wholeBelowBar = (p) => p.top >= p.bar && p.bottom <= p.height && p.left >= 0 && p.right <= p.width;
