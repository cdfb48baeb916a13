// Measures the simulator page of a ~1 MB milling program (the same pockets as bench_nc_tools) in
// Debian's chromium: the time from posting the program to the first plot and to the marked
// findings of the automatic syntax check, the time to play the whole program at the fastest
// speed, requestAnimationFrame deltas while playing, panning and zooming, and the page's DOM
// nodes and the renderers' memory after the plot and after playing, and the renderer's peak
// resident memory while the page loads (median and largest over the runs). Started by
// simulator_browser.sh against a fresh kernwerk (through tests/browser/run.sh).
import { createRequire } from 'node:module';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { pocketProgram } from '../tests/browser/nc_program.mjs';

const require = createRequire(new URL('../tests/browser/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const base = process.env.BASE_URL || 'http://127.0.0.1:9200';
// Just under 1,000,000 bytes, so that the page runs its syntax check by itself.
const bytes = Number(process.env.SIM_BYTES || 995000);
const runs = Number(process.env.RUNS || 3);
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run'];

// Runs in the page before its own scripts: notes when the status line first shows (the first
// plot is drawn in the same task), when the findings are marked, and the long tasks.
function probe() {
  const b = { marks: {}, longTasks: [] };
  window.__bench = b;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) b.longTasks.push(e.duration);
  }).observe({ entryTypes: ['longtask'] });
  const seen = () => {
    const status = document.getElementById('sim-status');
    if (!b.marks.plot && status && status.textContent) {
      b.marks.plot = performance.now();
      requestAnimationFrame(() => { b.marks.plotFrame = performance.now(); });
    }
    const player = document.getElementById('sim-player');
    if (!b.marks.diags && player && player.hasAttribute('data-diags')) {
      b.marks.diags = performance.now();
      requestAnimationFrame(() => { b.marks.diagsFrame = performance.now(); });
    }
    return b.marks.plot && b.marks.diags;
  };
  const watch = new MutationObserver(() => { if (seen()) watch.disconnect(); });
  watch.observe(document, { subtree: true, childList: true, characterData: true, attributes: true,
    attributeFilter: ['data-diags'] });
  // Frame timestamps while `record` is on.
  b.frames = [];
  b.record = (on) => {
    if (on) {
      b.frames = [];
      b.on = true;
      const tick = (t) => { if (!b.on) return; b.frames.push(t); requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
    } else {
      b.on = false;
    }
    return b.frames;
  };
  // Plays from the start at `speed` until the player stops by itself.
  b.play = (speed) => new Promise((resolve, reject) => {
    const btn = document.getElementById('sim-play');
    const idle = btn.textContent;
    document.getElementById('sim-speed').value = String(speed);
    const frames = [];
    const t0 = performance.now();
    btn.click();
    const tick = (t) => {
      frames.push(t);
      if (btn.textContent === idle) {
        resolve({ ms: performance.now() - t0, frames, status: document.getElementById('sim-status').textContent });
        return;
      }
      if (performance.now() - t0 > 600000) reject(new Error('still playing after 600 s'));
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

// The renderer processes of this browser (descendants of the one started with our profile
// folder), largest first: resident and peak resident memory in MB.
function rendererMemory(resetPeaks = false) {
  const procs = [];
  for (const pid of readdirSync('/proc').filter((d) => /^[0-9]+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      procs.push({ pid, ppid, cmd: readFileSync(`/proc/${pid}/cmdline`, 'utf8') });
    } catch (e) {
      // the process ended meanwhile
    }
  }
  const ours = new Set(procs.filter((p) => p.cmd.includes(profile) && !p.cmd.includes('--type=')).map((p) => p.pid));
  for (let grown = true; grown;) {
    grown = false;
    for (const p of procs) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grown = true; }
  }
  const found = [];
  for (const p of procs) {
    if (!ours.has(p.pid) || !p.cmd.includes('--type=renderer')) continue;
    try {
      // Peaks start again here (needs the right to write the process's clear_refs).
      if (resetPeaks) writeFileSync(`/proc/${p.pid}/clear_refs`, '5');
      const status = readFileSync(`/proc/${p.pid}/status`, 'utf8');
      const mb = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]) / 1024;
      found.push({ pid: p.pid, rss: mb('VmRSS'), hwm: mb('VmHWM') });
    } catch (e) {
      // the process ended meanwhile
    }
  }
  return found.sort((a, b) => b.rss - a.rss);
}

// Nodes of the page's documents after a garbage collection (text nodes and those of the form
// controls' inner trees included, which counting elements misses), and the renderer's memory.
async function footprint(label) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { nodes } = await cdp.send('Memory.getDOMCounters');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const renderers = rendererMemory().map((m) => `${m.rss.toFixed(0)} MB (peak ${m.hwm.toFixed(0)} MB, pid ${m.pid})`);
  console.log(`  ${label}: ${nodes} DOM nodes, JS heap ${(usedSize / 1e6).toFixed(1)} MB, renderers resident ${renderers.join(', ') || '-'}`);
  return nodes;
}

function stats(frames) {
  const d = [];
  for (let i = 1; i < frames.length; i += 1) d.push(frames[i] - frames[i - 1]);
  d.sort((a, b) => a - b);
  if (!d.length) return { frames: 0, median: NaN, p95: NaN, max: NaN };
  const at = (q) => d[Math.min(d.length - 1, Math.floor(q * d.length))];
  return { frames: d.length, median: at(0.5), p95: at(0.95), max: d[d.length - 1] };
}
const ms = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-');
const frameLine = (label, s) => `  ${label}: ${s.frames} frames, median ${ms(s.median)} ms, p95 ${ms(s.p95)} ms, longest ${ms(s.max)} ms`;

const code = pocketProgram(bytes);
const lines = code.split('\n').length;
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
console.log(`program: ${code.length} bytes, ${lines} lines; ${cpus().length} cores, load ${load()}`);

const loadPeaks = [], loadRises = [], domNodes = [];
const profile = mkdtempSync(join(tmpdir(), 'werkkalk-bench-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: FLAGS,
  viewport: { width: 1280, height: 900 },
});
const page = context.pages()[0] || await context.newPage();
const cdp = await context.newCDPSession(page);
page.setDefaultTimeout(600000);
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
page.on('console', (m) => { if (m.type() === 'error') console.log(`console error: ${m.text()}`); });
await page.addInitScript(probe);

try {
  for (let run = 1; run <= runs; run += 1) {
    await page.goto(base + '/simulator?lang=de');
    if (run === 1) await footprint('empty simulator page');
    await page.evaluate((text) => {
      document.getElementById('program').value = text;
      document.querySelector('input[name=z_safe]').value = '2';
    }, code);
    // The box laid out with the program, as the user sees it before pressing the button.
    await page.evaluate(() => new Promise((resolve) => {
      void document.getElementById('program').offsetHeight;
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }));
    if (run === 1) await footprint('empty page with the program pasted');
    // The peaks below are those of loading the simulated page: from the kernel's high-water mark
    // where its reset is allowed, and from samples every 10 ms in any case.
    const before = rendererMemory(true);
    let sampled = 0;
    const sampler = setInterval(() => {
      for (const m of rendererMemory()) sampled = Math.max(sampled, m.rss);
    }, 10);
    await Promise.all([page.waitForNavigation({ waitUntil: 'commit' }), page.click('#simulate')]);
    await page.waitForFunction(() => window.__bench && window.__bench.marks.plotFrame, null, { polling: 200 });
    await page.waitForFunction(() => window.__bench.marks.diagsFrame, null, { polling: 200, timeout: 300000 })
      .catch(() => console.log('  no findings marked within 300 s of the first plot'));
    clearInterval(sampler);
    const loadPeak = Math.max(sampled, ...rendererMemory().map((m) => m.hwm));
    loadPeaks.push(loadPeak);
    if (before[0]) loadRises.push(loadPeak - before[0].rss);
    console.log(`  renderer while loading: ${(before[0] ? before[0].rss : 0).toFixed(0)} MB before pressing the button, peak ${loadPeak.toFixed(0)} MB`);
    const t = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const lt = window.__bench.longTasks;
      return {
        ...window.__bench.marks,
        responseStart: nav.responseStart,
        responseEnd: nav.responseEnd,
        domInteractive: nav.domInteractive,
        transfer: nav.transferSize || nav.encodedBodySize,
        longest: Math.max(0, ...lt),
        blocked: lt.reduce((a, v) => a + v, 0),
        findings: document.getElementById('sim-player').getAttribute('data-diags'),
        moves: document.getElementById('sim-status').textContent,
        nodes: document.getElementsByTagName('*').length,
      };
    });
    console.log(`run ${run} (load ${load()}): page ${(t.transfer / 1e6).toFixed(2)} MB, ${t.moves}, ${t.findings} findings, ${t.nodes} elements`);
    console.log(`  server answer starts ${ms(t.responseStart)} ms, page received ${ms(t.responseEnd)} ms, parsed ${ms(t.domInteractive)} ms`);
    console.log(`  first plot ${ms(t.plot)} ms (painted ${ms(t.plotFrame)} ms), findings marked ${ms(t.diags)} ms (painted ${ms(t.diagsFrame)} ms)`);
    console.log(`  long tasks until then: longest ${ms(t.longest)} ms, ${ms(t.blocked)} ms in all`);
    domNodes.push(await footprint('after the plot and the findings'));

    for (const speed of [10, 5]) {
      const played = await page.evaluate((s) => window.__bench.play(s), speed);
      console.log(`  played at speed ${speed} in ${ms(played.ms)} ms (${played.status.split(' · ').slice(0, 2).join(' · ')})`);
      console.log(frameLine('frames while playing', stats(played.frames)));
    }

    const box = await page.locator('#sim-canvas').boundingBox();
    const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    await page.evaluate(() => window.__bench.record(true));
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    const dragStart = Date.now();
    for (let i = 0; Date.now() - dragStart < 2000; i += 1) {
      const a = i / 20;
      await page.mouse.move(cx + 120 * Math.sin(a), cy + 80 * Math.sin(2 * a));
      await page.waitForTimeout(16);
    }
    await page.mouse.up();
    await page.waitForTimeout(500);
    console.log(frameLine('frames while panning (2 s drag)', stats(await page.evaluate(() => window.__bench.record(false)))));

    await page.evaluate(() => window.__bench.record(true));
    await page.mouse.move(cx + 40, cy - 30);
    for (let i = 0; i < 60; i += 1) {
      await page.mouse.wheel(0, i < 30 ? -120 : 120);
      await page.waitForTimeout(16);
    }
    await page.waitForTimeout(500);
    console.log(frameLine('frames while zooming (60 wheel steps)', stats(await page.evaluate(() => window.__bench.record(false)))));
    await footprint('after playing, panning and zooming');
    if (run === 1) await page.screenshot({ path: join(tmpdir(), 'simulator-bench.png') });
  }
} finally {
  await context.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
}
console.log(`load after: ${load()}`);
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
if (loadPeaks.length) {
  console.log(`renderer peak while loading over ${loadPeaks.length} runs: median ${median(loadPeaks).toFixed(0)} MB, ` +
    `largest ${Math.max(...loadPeaks).toFixed(0)} MB (goal: under 300 MB)`);
  // The page the program was pasted into is still in the renderer while the new one loads.
  if (loadRises.length) console.log(`  of it the rise over the page with the program pasted: median ${median(loadRises).toFixed(0)} MB, largest ${Math.max(...loadRises).toFixed(0)} MB`);
  console.log(`DOM nodes after the plot over ${domNodes.length} runs: largest ${Math.max(...domNodes)} (goal: under 20,000)`);
}
