// Typed work is not left behind without a word: a store or journal form with something typed in,
// a drawing on /cnc-cad and a program in the /simulator box make the browser ask before the page
// is left by the language menu or by a link. Staying keeps what was typed. After a save, a
// computed result or an emptied form the page is left without a question.
import { run } from './lib.mjs';

const submitted = (page) => page.waitForFunction(() => {
  const text = document.querySelector('[data-form] .store-state').textContent;
  return text.startsWith('Gespeichert') && !document.querySelector('[data-form] button[type=submit]').disabled;
});
const store = (path, field, value) => ({
  path,
  ready: (page) => page.waitForSelector('.store-list tbody td.empty, .store-list tbody tr[data-id]'),
  type: async (page) => {
    await page.click(`[data-form] [name=${field}]`);
    await page.keyboard.type(value);
  },
  typed: async (page) => await page.inputValue(`[data-form] [name=${field}]`) === value,
  save: async (page) => {
    await page.click('[data-form] button[type=submit]');
    await submitted(page);
  },
  empty: (page) => page.click('[data-form] [data-new]'),
});

// A square drawn by typed points: four lines.
const draw = async (page) => {
  for (const [x, y] of [[0, 0], [40, 0], [40, 20], [0, 20], [0, 0]]) {
    await page.fill('#cad-x', String(x));
    await page.fill('#cad-y', String(y));
    await page.click('#cad-add-point');
  }
};

const PAGES = [
  store('/werkzeuge', 'name', 'Schaftfräser D10'),
  store('/lose', 'part_name', 'Welle Ø40'),
  store('/maschinen', 'name', 'DMU 50'),
  store('/programme-lib', 'name', 'O4711 Welle'),
  store('/wissen', 'title', 'Flansch drehen'),
  {
    path: '/cnc-cad',
    ready: (page) => page.waitForSelector('#cad-surface'),
    type: draw,
    typed: async (page) => await page.textContent('#cad-count-lines') === '4',
    save: async (page) => {
      await page.click('#cad-generate');
      await page.waitForSelector('#cad-result:not([hidden])');
    },
    empty: (page) => page.click('#cad-clear'),
  },
  {
    path: '/simulator',
    ready: (page) => page.waitForSelector('#program'),
    type: async (page) => {
      await page.fill('#program', '');
      await page.click('#program');
      await page.keyboard.type('G0 X0 Y0\nG1 X10 F100\nM30\n');
    },
    typed: async (page) => (await page.inputValue('#program')).startsWith('G0 X0 Y0\nG1 X10 F100'),
    save: async (page) => {
      await Promise.all([page.waitForURL('**/simulator'), page.click('#simulate')]);
      await page.waitForSelector('#sim-player');
    },
    empty: (page) => page.fill('#program', ''),
  },
];

await run(async ({ page, base, check, screenshot }) => {
  const asked = [];
  let stay = false;
  page.on('dialog', (d) => {
    asked.push(d.type());
    if (stay) d.dismiss(); else d.accept();
  });
  const byLanguage = async () => {
    await page.click('details.lang-menu summary');
    await page.click('details.lang-menu a[hreflang=en]');
  };
  const byLink = () => page.click('header a.brand');

  for (const p of PAGES) {
    const open = async () => {
      await page.goto(`${base}${p.path}?lang=de`);
      await p.ready(page);
    };

    // Typed work: both ways out ask; staying keeps it, leaving leaves.
    await open();
    await p.type(page);
    check(await p.typed(page), `${p.path}: typed`);
    for (const [how, leave] of [['language menu', byLanguage], ['link', byLink]]) {
      stay = true;
      const question = page.waitForEvent('dialog');
      await leave();
      check((await question).type() === 'beforeunload', `${p.path}: leaving by the ${how} asks`);
      check(new URL(page.url()).pathname === p.path && await p.typed(page), `${p.path}: staying keeps what was typed (${how})`);
    }
    if (p.path === '/werkzeuge') await screenshot('typed');
    stay = false;
    const left = page.waitForEvent('dialog');
    await Promise.all([page.waitForURL(`${base}/`), byLink()]);
    check((await left).type() === 'beforeunload', `${p.path}: the question lets the user leave`);

    // Saved, computed or emptied: no question either way.
    for (const [what, settle, leave, where] of [
      ['save', p.save, byLanguage, /lang=en/],
      ['emptied form', p.empty, byLink, `${base}/`],
    ]) {
      await open();
      await p.type(page);
      await settle(page);
      const before = asked.length;
      await Promise.all([page.waitForURL(where), leave()]);
      check(asked.length === before, `${p.path}: no question after a ${what}: ${asked.slice(before)}`);
    }
  }
  // Nothing typed at all asks nothing either.
  for (const p of PAGES) {
    await page.goto(`${base}${p.path}?lang=de`);
    await p.ready(page);
    await page.click('main h1');
    const before = asked.length;
    await Promise.all([page.waitForURL(`${base}/`), byLink()]);
    check(asked.length === before, `${p.path}: no question without typed work`);
  }
});
