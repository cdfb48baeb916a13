// Store lists on a phone and a workshop PC's screen: with three records of long texts every list fits the
// window from 360 to 1920 px with its row actions inside it; the program form offers the control
// kinds and the filter finds what it saved; new records start in their first state; the journal
// says where its photos go before the first save; choices read in the page's language. On A4 in
// every language each list keeps its header words ("[1/мин]" too) and its cells' words whole, all
// on the page, and a Russian sheet spells its units one way.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run } from './lib.mjs';

const LONG = 'Flanschwelle mit Passfedernut, Gewindezapfen und Einstich für den Sicherungsring, zweite Aufspannung '
  + 'auf der Gegenspindel, Werkstoff nach Zeichnung';
const CODE_LONG = 'ZN-2026-000417-REV-C-FLANSCHWELLE-GEGENSPINDEL-ZWEITE-AUFSPANNUNG';

const STORES = [
  ['/werkzeuge', '/api/tools/save', { tnr: CODE_LONG, name: LONG, type: 'Zentrierbohrer', dia: '10', holder: LONG }],
  ['/lose', '/api/jobs/save', { part_name: LONG, part_no: CODE_LONG, material: LONG, charge: CODE_LONG, machine: LONG, qty: '12' }],
  ['/maschinen', '/api/machines/save', { name: LONG, control: 'heidenhain', travel_x: '600', notes: LONG }],
  ['/programme-lib', '/api/programs/save', { name: LONG, control: 'Fanuc 0i-TF', machine: LONG, material: LONG, part_no: CODE_LONG, code: 'G0 X0\n' }],
  ['/wissen', '/api/journal/create', { title: LONG, customer: LONG, part_no: CODE_LONG, machine: LONG, material: LONG, process: LONG }],
];

await run(async ({ page, base, check, screenshot }) => {
  page.on('dialog', (d) => d.accept());
  const post = (path, body) => page.evaluate(([p, b]) => fetch(p, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  }).then((r) => r.json()), [path, body]);

  await page.goto(base + '/werkzeuge?lang=de');
  for (const [, path, body] of STORES) {
    for (let i = 0; i < 3; i++) check((await post(path, body)).ok === true, `${path} stored record ${i + 1}`);
  }

  for (const width of [360, 390, 1024, 1280, 1920]) {
    await page.setViewportSize({ width, height: 900 });
    for (const [store] of STORES) {
      await page.goto(base + store + '?lang=de');
      await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(3)');
      const fit = await page.evaluate(() => {
        const buttons = [...document.querySelectorAll('.store-list tbody td.actions button')];
        const outside = buttons.filter((b) => {
          const r = b.getBoundingClientRect();
          return r.left < 0 || r.right > window.innerWidth || r.width === 0;
        });
        const cut = [...document.querySelectorAll('.store-list tbody td[title]')].map((td) => td.title);
        return { scroll: document.documentElement.scrollWidth, buttons: buttons.length,
          outside: outside.map((b) => b.textContent), cut };
      });
      check(fit.scroll <= width, `${store} at ${width} px: page ${fit.scroll} px wide`);
      check(fit.buttons >= 9 && fit.outside.length === 0, `${store} at ${width} px: row actions outside the window: ${fit.outside}`);
      check(fit.cut.includes(LONG), `${store} at ${width} px: the whole long text on hover`);
      if (width === 1280) await screenshot(store.slice(1));
    }
  }

  // Time stamps read as a short local date and time; the stamp itself is on hover.
  await page.goto(base + '/programme-lib?lang=de');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const stamp = await page.evaluate(() => {
    const td = document.querySelector('.store-list tbody tr[data-id] td:nth-child(8)');
    return { shown: td.textContent, title: td.title };
  });
  check(/^\d{4}-\d\d-\d\dT\d\d:\d\d/.test(stamp.title) && /^\d\d?\.\d\d?\.\d\d, \d\d:\d\d$/.test(stamp.shown),
    `program changed at: ${JSON.stringify(stamp)}`);

  // Control kinds by their names, stored as the kind; a typed value stays as it was typed.
  const kinds = await page.$$eval('[data-form] select[name=control] option', (os) => os.map((o) => [o.value, o.textContent]));
  check(JSON.stringify(kinds.slice(1)) === JSON.stringify([['fanuc', 'Fanuc'], ['siemens', 'SINUMERIK'],
    ['heidenhain', 'Heidenhain'], ['haas', 'Haas'], ['okuma', 'Okuma'], ['mazak', 'Mazak'], ['sonstige', 'Sonstige']]),
  `program form control kinds: ${JSON.stringify(kinds)}`);
  check(await page.inputValue('[data-form] select[name=status]') === 'Entwurf', 'a new program starts as "Entwurf"');
  await page.fill('[data-form] input[name=name]', 'O4712 Deckel');
  await page.selectOption('[data-form] select[name=control]', 'siemens');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(4)');
  await page.selectOption('[data-filter=control]', 'siemens');
  await page.waitForFunction(() => document.querySelector('[data-shown]').textContent === '1');
  const found = await page.$$eval('.store-list tbody tr[data-id] td', (tds) => tds.slice(0, 2).map((td) => td.textContent));
  check(found[0] === 'O4712 Deckel' && found[1] === 'SINUMERIK', `control filter finds the saved program: ${found}`);
  const saved = await page.evaluate(() => fetch('/api/programs/list?control=siemens').then((r) => r.json()));
  check(saved.programs.length === 1 && saved.programs[0].control === 'siemens' && saved.programs[0].status === 'Entwurf',
    `stored as the kind, released as "Entwurf": ${JSON.stringify(saved.programs.map((p) => [p.control, p.status]))}`);
  // The setup sheet names the control too.
  await page.goto(base + '/einrichteblatt?lang=de&id=' + saved.programs[0].id);
  await page.waitForFunction(() => document.querySelector('#setup-sheet [data-doc=control]').textContent !== '');
  check(await page.textContent('#setup-sheet [data-doc=control]') === 'SINUMERIK', 'setup sheet names the control');
  await page.goto(base + '/programme-lib?lang=de');
  await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(4)');

  await page.waitForFunction(() => document.querySelector('[data-shown]').textContent === '4');
  const typed = page.locator('.store-list tbody tr[data-id]', { hasText: LONG }).first();
  check(await typed.locator('td:nth-child(2)').textContent() === 'Fanuc 0i-TF', 'a typed control is listed as typed');
  await typed.locator('button[data-act=edit]').click();
  await page.waitForFunction(() => document.querySelector('[data-form] input[name=name]').value !== '');
  check(await page.inputValue('[data-form] select[name=control]') === 'Fanuc 0i-TF', 'a typed control stays in the form');

  await page.goto(base + '/maschinen?lang=de');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  check(await page.textContent('.store-list tbody tr[data-id] td:nth-child(2)') === 'Heidenhain', 'machine list names the control');
  check(await page.textContent('[data-form] select[name=control] option[value=siemens]') === 'SINUMERIK', 'machine form names the controls');

  await page.goto(base + '/lose?lang=de');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  check(await page.inputValue('[data-form] select[name=status]') === 'Offen', 'a new job starts as "Offen"');

  await page.goto(base + '/wissen?lang=de');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  check(await page.isVisible('[data-form] [data-files-later]') && await page.isHidden('[data-attachments]'),
    'before the first save the form says where the photos go');
  check(await page.textContent('[data-files-later]') === 'Fotos nach dem ersten Speichern', 'photo note text');
  await page.fill('[data-form] input[name=title]', 'Deckel drehen');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('[data-attachments]:not([hidden])');
  check(await page.isVisible('[data-form] [data-files-later]') && await page.inputValue('[data-form] input[name=title]') === '',
    'once stored the photo panel opens for the entry and the emptied form keeps its note');
  await page.locator('.store-list tbody tr[data-id]', { hasText: 'Deckel drehen' }).locator('button[data-act=edit]').click();
  await page.waitForFunction(() => document.querySelector('[data-form] input[name=title]').value === 'Deckel drehen');
  check(await page.isHidden('[data-form] [data-files-later]'), 'an entry being edited has its photo panel, not the note');

  // Choices in the page's language; the stores keep the German values.
  await page.goto(base + '/werkzeuge?lang=en');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const types = await page.$$eval('[data-form] select[name=type] option[data-index]', (os) => os.map((o) => [o.value, o.textContent]));
  const german = types.filter(([value, text]) => value === text);
  check(types.length === 14 && german.length === 0, `English tool types: ${JSON.stringify(german)}`);
  const centre = types.find(([value]) => value === 'Zentrierbohrer')[1];
  check(await page.textContent('.store-list tbody tr[data-id] td:nth-child(3)') === centre, `tool type listed as "${centre}"`);
  await page.goto(base + '/lose?lang=en');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const states = await page.$$eval('[data-form] select[name=status] option[data-index]', (os) => os.map((o) => [o.value, o.textContent]));
  check(states.length === 4 && states.every(([value, text]) => value !== text), `English job states: ${JSON.stringify(states)}`);
  await page.goto(base + '/programme-lib?lang=en');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const other = await page.textContent('[data-form] select[name=control] option[value=sonstige]');
  const released = await page.$$eval('[data-form] select[name=status] option[data-index]', (os) => os.map((o) => [o.value, o.textContent]));
  check(other !== 'Sonstige' && released.every(([value, text]) => value !== text),
    `English control kind and release states: ${other} ${JSON.stringify(released)}`);

  // On paper: words wrap between each other, never inside; nothing lies past the page's edge
  // (pdftotext reads the A4 page box only). A break after a hyphen is a break between words.
  const dir = mkdtempSync(join(tmpdir(), 'werkkalk-store-lists-'));
  try {
    for (const lang of ['de', 'nl', 'en', 'it', 'fr', 'es', 'ru', 'tr']) {
      for (const [store] of STORES) {
        await page.goto(`${base}${store}?lang=${lang}`);
        await page.waitForSelector('[data-print-list] tbody tr:nth-child(3)', { state: 'attached' });
        const pdf = join(dir, 'list.pdf');
        const bytes = await page.pdf({ format: 'A4' });
        writeFileSync(pdf, bytes);
        if (lang === 'de' || lang === 'nl' || lang === 'ru') {
          writeFileSync(join(process.env.ARTIFACTS || dir, `store_lists-${store.slice(1)}-${lang}.pdf`), bytes);
        }
        const text = execFileSync('pdftotext', ['-raw', '-x', '0', '-y', '0', '-W', '595', '-H', '842', pdf, '-'], { encoding: 'utf8' });
        const printed = new Set(text.replace(/-\s+/g, '-').split(/\s+/));
        const words = await page.evaluate(() => {
          const split = (nodes) => [...nodes].flatMap((n) => n.textContent.split(/\s+/)).filter(Boolean);
          return {
            head: split(document.querySelectorAll('[data-print-list] thead th')),
            cells: split(document.querySelectorAll('[data-print-list] tbody td:not(.long)')),
          };
        });
        const broken = words.head.filter((w) => !printed.has(w));
        check(words.head.length >= 5 && broken.length === 0, `${store} ${lang}: header words broken on A4: ${broken.join(' ')}`);
        const cut = [...new Set(words.cells.filter((w) => !printed.has(w)))];
        check(cut.length === 0, `${store} ${lang}: words of the rows broken or off the page on A4: ${cut.slice(0, 8).join(' ')}`);
        // A sheet spells its units one way: "X [мм]" beside "Y [mm]" is a half-translated head.
        if (lang === 'ru') {
          const spellings = new Set([...text.matchAll(/\[(?:mm|1\/min|мм|1\/мин)\]/g)].map((m) => m[0]));
          const both = [...spellings].some((u) => /[а-я]/.test(u)) && [...spellings].some((u) => !/[а-я]/.test(u));
          check(!both, `${store} ru: units spelt both ways on one sheet: ${[...spellings]}`);
        }
        if (store === '/maschinen' && lang === 'ru') {
          check(printed.has('[1/мин]') && [...text.matchAll(/[XYZ]\s+\[мм\]/g)].length === 3,
            `Russian machine list: "[1/мин]" whole and X, Y, Z in мм: ${JSON.stringify(words.head)}`);
        }
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
