// Every page of the site on two phones (360×740, 390×844), a small laptop (1024×768) and a desktop
// (1400×900), in German and English, and on the narrow phone in Dutch:
// nothing scrolls sideways, nothing sits off-screen to the right, every box that scrolls sideways
// on the phone shows its orange edge, no two controls lie over one another on a phone, no console
// error, and no link inside the site answers 404. The pages are the GET routes registered in
// app/routes/*.cpp, so a new page is covered as soon as it lands; each page's modes, tabs and a
// filled-in form come along.
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { run } from './lib.mjs';

const SRC = fileURLToPath(new URL('../../', import.meta.url));
const PHONE = { width: 360, height: 740 };
const WIDE_PHONE = { width: 390, height: 844 };
const LAPTOP = { width: 1024, height: 768 };
const DESKTOP = { width: 1400, height: 900 };
const MAX_VARIANTS = 3; // per page: modes, tabs and one filled form are enough to show its layouts

function registeredPages() {
  const dir = join(SRC, 'app', 'routes');
  const paths = [];
  for (const f of readdirSync(dir).filter((n) => n.endsWith('.cpp')).sort()) {
    const text = readFileSync(join(dir, f), 'utf8');
    for (const m of text.matchAll(/\br\.get\(\s*"(\/[^"]*)"/g)) paths.push(m[1]);
    for (const m of text.matchAll(/\{\s*"(\/[^"]*)"\s*,\s*"[^"]+\.html"\s*\}/g)) paths.push(m[1]);
  }
  // JSON and file answers are no pages.
  return [...new Set(paths)].filter((p) => !p.startsWith('/api/') && !/\.\w+$/.test(p));
}

// Pages whose defaults show little by themselves.
const EXAMPLES = {
  '/suche': ['q=Drehzahl'],
  '/drehteil': ['demo=1'],
  '/fraesteil': ['demo=1'],
  '/fraes3d': ['demo=1'],
  '/messprogramm': ['demo=1'],
  '/kontur': ['xmode=dia&wmode=richtung&x=20&z=0&x=20&z=-30&ecke=&ecke=fase&mass=&mass=1x45&x=40&z=-30&x=40&z=-60'],
};

// Values for empty fields of a form sent to show its results (by field name).
const FILL = {
  diameter: '50', count: '6', nx: '3', ny: '2', dx: '20', dy: '15', dwell: '0.5', peck: '2', pitch: '1.5',
  thread_d: '12', mill_d: '8', length: '20', major_d: '20', feed: '200', rpm: '1500', x1: '20', x2: '30',
  z2: '-20', x_end: '50', width: '8', depth: '4', bore_d: '30', d: '10', vc: '150', f: '0.2', r: '0.8',
  fz: '0.05', ae: '5', ap: '2', vf: '800', nominal: '20', value: '1.6', safe_z: '50', q: 'Drehzahl',
};

// Links that would change the session (language, unit) or leave the page family are not followed.
const sessionLink = (url) => url.searchParams.has('lang') || url.searchParams.has('unit') ||
  url.pathname.startsWith('/sprache/');

// In the page: elements reaching past the right edge (or wholly left of the page) that no
// scrolling or clipping box of their own holds.
function offScreen() {
  const vw = document.documentElement.clientWidth;
  const held = (el) => {
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      if (getComputedStyle(p).overflowX !== 'visible') return true;
    }
    return false;
  };
  const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
    (el.classList.length ? '.' + [...el.classList].join('.') : '');
  const out = [];
  for (const el of document.body.querySelectorAll('*')) {
    const r = el.getBoundingClientRect();
    if (r.width <= 1 || r.height <= 1) continue; // visually hidden helpers
    if (r.right <= vw + 1 && r.left >= -1) continue;
    const s = getComputedStyle(el);
    if (s.visibility === 'hidden' || s.position === 'fixed') continue;
    if (held(el)) continue;
    out.push(`${name(el)} ${Math.round(r.left)}..${Math.round(r.right)}`);
    if (out.length >= 3) break;
  }
  return { scroll: document.scrollingElement.scrollWidth, width: vw, inner: innerWidth, out };
}

// In the page: boxes that scroll sideways (a table, or the box a table stands in) with no orange
// edge where more of them lies. The edge must show: where a sticky cell covers the box's edge,
// that cell carries it.
function unmarkedScrollers() {
  const ACCENT = 'rgb(242, 88, 27)';
  const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
    (el.classList.length ? '.' + [...el.classList].join('.') : '');
  const out = [];
  for (const box of document.querySelectorAll('.content, .content *')) {
    const s = getComputedStyle(box);
    if (s.overflowX !== 'auto' && s.overflowX !== 'scroll') continue;
    if (box.scrollWidth <= box.clientWidth + 1 || !box.getClientRects().length) continue;
    if (box.tagName !== 'TABLE' && !box.querySelector('table')) continue;
    const side = box.scrollLeft > 1 ? 'more-left' : 'more-right';
    if (!box.classList.contains(side)) { out.push(`${name(box)} lacks ${side}`); continue; }
    box.scrollIntoView({ block: 'center' });
    const r = box.getBoundingClientRect();
    const y = (Math.max(r.top, 0) + Math.min(r.bottom, innerHeight)) / 2;
    const x = side === 'more-right' ? r.left + box.clientLeft + box.clientWidth - 3 : r.left + box.clientLeft + 3;
    let shows = box;
    for (let el = document.elementFromPoint(x, y); el && el !== box; el = el.parentElement) {
      if (getComputedStyle(el).position === 'sticky') { shows = el; break; }
    }
    if (!getComputedStyle(shows).boxShadow.includes(ACCENT)) out.push(`${name(box)}: no edge on ${name(shows)}`);
  }
  window.scrollTo(0, 0);
  return out;
}

// In the page: controls (buttons, links drawn as buttons, inputs, selects) that lie over one
// another, such as a button row whose wrapped second line rides up into the first.
function overlappingControls() {
  const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
    (el.classList.length ? '.' + [...el.classList].join('.') : '') +
    (el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 30)}"` : '');
  const controls = [];
  for (const el of document.querySelectorAll('button, input:not([type=hidden]), select, textarea, a[href]')) {
    if (el.tagName === 'A' && !el.classList.contains('button') &&
        getComputedStyle(el).backgroundColor === 'rgba(0, 0, 0, 0)') continue;
    // A closed menu's entries keep their boxes in Chromium, unseen; a drawer (the side menu on a
    // phone) lies over the page on purpose, and slides away while the window is resized.
    if (!el.checkVisibility({ visibilityProperty: true })) continue;
    let drawer = false;
    for (let p = el; p && !drawer; p = p.parentElement) drawer = getComputedStyle(p).position === 'fixed';
    if (drawer) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 1 && r.height > 1) controls.push([el, r]);
  }
  const out = [];
  for (let i = 0; i < controls.length; i++) {
    const [a, ra] = controls[i];
    for (let j = i + 1; j < controls.length; j++) {
      const [b, rb] = controls[j];
      if (a.contains(b) || b.contains(a)) continue;
      const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (w > 1 && h > 1) out.push(`${name(a)} and ${name(b)} overlap ${Math.round(w)}×${Math.round(h)} px`);
      if (out.length >= 3) return out;
    }
  }
  return out;
}

// In the page: same-page variants (modes, tabs, a filled-in GET form) and every same-site link.
function discover({ fill, modes }) {
  const here = location.pathname;
  const variants = [];
  for (const a of document.querySelectorAll('main a[href]')) {
    const u = new URL(a.href);
    if (u.origin === location.origin && u.pathname === here && u.search && !u.searchParams.has('lang') &&
        !u.searchParams.has('unit')) variants.push(u.search.slice(1));
  }
  for (const form of document.querySelectorAll('main form')) {
    if ((form.method || 'get').toLowerCase() !== 'get') continue;
    if (new URL(form.action, location.href).pathname !== here) continue;
    const params = new URLSearchParams();
    for (const [k, v] of new FormData(form)) {
      if (typeof v !== 'string' || k === 'lang' || k === 'unit') continue;
      const input = form.querySelector(`input[name="${k}"]`);
      const number = input && (input.type === 'number' || input.inputMode === 'decimal');
      params.append(k, v !== '' ? v : fill[k] ?? (number ? '2' : ''));
    }
    for (const sel of form.querySelectorAll('select[name]')) {
      if (!params.get(sel.name)) {
        const first = [...sel.options].find((o) => o.value);
        if (first) params.set(sel.name, first.value);
      }
    }
    if ([...params.keys()].length) variants.push(params.toString());
    for (const sel of form.querySelectorAll('select[name]')) {
      if (!modes.includes(sel.name)) continue;
      for (const o of sel.options) {
        const p = new URLSearchParams(params);
        p.set(sel.name, o.value);
        variants.push(p.toString());
      }
    }
  }
  const links = [...document.querySelectorAll('a[href]')].map((a) => a.href)
    .filter((h) => h.startsWith(location.origin)).map((h) => h.split('#')[0]);
  return { variants: [...new Set(variants)], links: [...new Set(links)] };
}

await run(async ({ page, context, base, check }) => {
  const started = Date.now();
  const modes = ['mode', 'cycle', 'meas', 'operation', 'gmode', 'control', 'category', 'tab'];
  const routes = registeredPages();
  check(routes.length > 40, `pages found in app/routes: ${routes.length}`);

  // Routes with a name in them: the names the start page and the formula list link to.
  const named = async (prefix, from) => {
    await page.goto(base + from);
    const hrefs = await page.$$eval('a[href]', (as) => as.map((a) => a.pathname));
    return [...new Set(hrefs.filter((h) => h.startsWith(prefix) && !h.slice(prefix.length).includes('/') &&
      h.length > prefix.length))];
  };
  await page.goto(base + '/?lang=de');
  const pages = [];
  // PAGES=/kontur,/hub/ looks only at pages starting so (while fixing one page).
  const only = (process.env.PAGES || '').split(',').filter(Boolean);
  for (const r of routes) {
    if (!r.includes('{')) { pages.push(r); continue; }
    const prefix = r.slice(0, r.indexOf('{'));
    const found = await named(prefix, prefix.startsWith('/formel/') ? '/formeln' : '/');
    check(found.length > 0, `no page of ${r} linked`);
    // The formula pages share one template: a sample of them shows its layouts.
    pages.push(...(prefix.startsWith('/formel/') ? found.filter((_, i) => i % 12 === 0) : found));
  }

  const links = new Set();
  const look = async (url, lang, sizes = [DESKTOP, LAPTOP, WIDE_PHONE, PHONE]) => {
    for (const size of sizes) {
      await page.setViewportSize(size);
      // Tables are fitted to a new width in the next frame.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const m = await page.evaluate(offScreen);
      const at = `${url} ${lang} ${size.width}px`;
      check(m.scroll <= m.width, `${at}: scrolls sideways (${m.scroll} > ${m.width})`);
      check(m.out.length === 0, `${at}: off-screen ${m.out.join(', ')}`);
      if (size === WIDE_PHONE || size === PHONE) {
        const over = await page.evaluate(overlappingControls);
        check(over.length === 0, `${at}: controls over one another: ${over.join('; ')}`);
      }
      if (size === WIDE_PHONE) {
        const unmarked = await page.evaluate(unmarkedScrollers);
        check(unmarked.length === 0, `${at}: scrolls sideways without its edge: ${unmarked.join(', ')}`);
      }
    }
  };

  // German first: each page shows its variants and links as it is looked at; English renders the same list.
  const urls = [];
  const english = []; // each page and its first variant: longer texts, same layouts
  const visit = async (url, lang, sizes) => {
    const t0 = Date.now();
    const res = await page.goto(base + url);
    const status = res ? res.status() : 0;
    const html = (res?.headers()['content-type'] || '').includes('text/html');
    if (lang === 'de' && (status !== 200 || !html || new URL(page.url()).pathname !== url.split('?')[0])) {
      return null; // redirects and files are no pages of their own
    }
    check(status === 200, `${url} ${lang} answered ${status}`);
    await look(url, lang, sizes);
    if (process.env.TIMING) console.log(`${Date.now() - t0} ms ${lang} ${url}`);
    return true;
  };
  await page.goto(`${base}/?lang=de`);
  for (const path of pages) {
    if (only.length && !only.some((o) => path.startsWith(o))) continue;
    if (!await visit(path, 'de')) continue;
    urls.push(path);
    english.push(path);
    const found = await page.evaluate(discover, { fill: FILL, modes });
    found.links.forEach((l) => links.add(l));
    const variants = [...(EXAMPLES[path] || []), ...found.variants].slice(0, MAX_VARIANTS);
    for (const q of variants) {
      const url = `${path}?${q}`;
      if (urls.includes(url) || !await visit(url, 'de')) continue;
      urls.push(url);
      if (english.at(-1) === path) english.push(url);
      (await page.$$eval('a[href]', (as) => as.map((a) => a.href.split('#')[0])))
        .filter((h) => h.startsWith(base)).forEach((l) => links.add(l));
    }
  }
  await page.goto(`${base}/?lang=en`);
  for (const url of english) await visit(url, 'en');
  // Dutch has the longest button texts: each page once more on the narrow phone.
  await page.goto(`${base}/?lang=nl`);
  for (const url of urls.filter((u) => !u.includes('?'))) await visit(url, 'nl', [PHONE]);

  // Tables that fit whole, not only in a scrolling box: the turned part's points on a phone and
  // the inspection rows with their remove buttons on a small laptop; a table that must scroll in
  // its box shows an edge on the side where more of it lies.
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const TABLES = [
    ['/drehteil?demo=1&lang=de', 390, '#contour-rows', 'whole'],
    ['/messprotokoll?lang=en', 1024, '[data-report-rows]', 'whole'],
    ['/verzahnung?mode=spline&lang=de', 1024, '#din5480', 'more-right'],
    ['/verzahnung?mode=spline&lang=en', 390, '#din5480', 'more-right'],
  ];
  for (const [url, width, table, want] of TABLES) {
    await page.setViewportSize({ width, height: 800 });
    await page.goto(base + url);
    await page.waitForSelector(`${table} tbody tr`);
    await frames();
    const t = await page.$eval(table, (el) => ({ inner: el.scrollWidth, box: el.clientWidth, cls: el.className,
      right: el.getBoundingClientRect().right, vw: document.documentElement.clientWidth }));
    const ok = t.right <= t.vw + 1 && (want === 'whole' ? t.inner <= t.box + 1 : t.cls.includes(want));
    check(ok, `${url} at ${width} px: ${table} ${JSON.stringify(t)}`);
  }
  await page.goto(`${base}/?lang=de`);

  // A 404 is the path's: one link per path is asked (the first seen, query and all).
  const broken = [];
  const asked = new Set();
  for (const href of links) {
    const url = new URL(href);
    if (sessionLink(url) || asked.has(url.pathname)) continue;
    asked.add(url.pathname);
    const res = await context.request.get(href, { maxRedirects: 5 });
    if (res.status() === 404) broken.push(href);
  }
  check(broken.length === 0, `links answering 404: ${broken.slice(0, 10).join(' ')}`);
  console.log(`${urls.length} German and ${english.length} English renderings at 4 sizes, ${asked.size} link paths, ` +
    `${Math.round((Date.now() - started) / 1000)} s`);
});
