// Store pages say a stored choice in the page's language on paper as in their lists (the route
// card's job status, the setup sheet's release status), the job list's columns have names apart,
// jobs offer the control kinds while a control typed before is kept as it stands, and the program
// library fits a 1024 px window.
import { run } from './lib.mjs';

const LANGS = ['de', 'en', 'it', 'fr', 'es', 'ru', 'nl', 'tr'];

await run(async ({ page, context, base, check, screenshot }) => {
  // The print dialog is not wanted here: the card is read as the page filled it.
  await page.addInitScript(() => { window.print = () => {}; });
  const save = async (path, data) => {
    const r = await context.request.post(base + path, { data });
    return (await r.json()).id;
  };
  const typed = await save('/api/jobs/save', { part_name: 'Welle', status: 'Läuft', control: 'Sinumerik 840D sl' });
  const kind = await save('/api/jobs/save', { part_name: 'Flansch', status: 'Gesperrt', control: 'siemens' });

  await page.goto(base + '/lose?lang=en');
  await page.waitForSelector(`.store-list tbody tr[data-id="${typed}"]`);
  const card = async (id) => {
    await page.click(`.store-list tbody tr[data-id="${id}"] button[data-act=card]`);
    return page.$$eval('#route-card [data-doc=status], #route-card [data-doc=control]', (cells) => cells.map((c) => c.textContent));
  };
  const saved = () => Promise.all([page.waitForResponse((r) => r.url().endsWith('/api/jobs/save')),
    page.click('[data-form] button[type=submit]')]);
  const listed = await page.textContent(`.store-list tbody tr[data-id="${typed}"] td:nth-last-child(2)`);
  check(JSON.stringify(await card(typed)) === JSON.stringify([listed, 'Sinumerik 840D sl']) && listed === 'Running',
    `route card of a running job: ${await card(typed)} (list: ${listed})`);
  check(JSON.stringify(await card(kind)) === JSON.stringify(['Blocked', 'SINUMERIK']), `route card: ${await card(kind)}`);

  const kinds = await page.$$eval('[data-form] select[name=control] option', (os) => os.map((o) => o.value).filter(Boolean));
  check(kinds.join(' ') === 'fanuc siemens heidenhain haas okuma mazak sonstige', `control kinds offered: ${kinds}`);
  await page.click(`.store-list tbody tr[data-id="${typed}"] button[data-act=edit]`);
  check(await page.inputValue('[data-form] select[name=control]') === 'Sinumerik 840D sl', 'a typed control is shown as it stands');
  await page.fill('[data-form] input[name=operator]', 'Keller');
  await saved();
  const stored = await (await context.request.get(`${base}/api/jobs/get?id=${typed}`)).json();
  check(stored.job.control === 'Sinumerik 840D sl' && stored.job.operator === 'Keller', `kept on saving: ${stored.job.control}`);
  await page.click(`.store-list tbody tr[data-id="${kind}"] button[data-act=edit]`);
  await page.selectOption('[data-form] select[name=control]', 'heidenhain');
  await saved();
  const chosen = await (await context.request.get(`${base}/api/jobs/get?id=${kind}`)).json();
  check(chosen.job.control === 'heidenhain', `a chosen kind is stored by its key: ${chosen.job.control}`);
  await screenshot('lose');

  for (const lang of LANGS) {
    await page.goto(`${base}/lose?lang=${lang}`);
    const heads = (await page.$$eval('.store-list thead th', (ths) => ths.map((th) => th.textContent))).filter(Boolean);
    check(new Set(heads).size === heads.length, `${lang}: job list columns apart: ${heads.join(' | ')}`);
  }

  const program = await save('/api/programs/save', {
    name: 'Flansch-Deckel O1234 Seite 2', control: 'siemens', machine: 'DMG Mori DMU 50 (Halle 2)',
    material: '1.4301 X5CrNi18-10', part_no: 'ZN-2024-00017-B', status: 'Freigegeben', code: 'T1 M6\nM30\n',
  });
  await page.goto(`${base}/einrichteblatt?id=${program}&lang=en`);
  await page.waitForFunction(() => document.querySelector('#setup-sheet [data-doc=name]').textContent !== '');
  const sheet = await page.$$eval('#setup-sheet [data-doc=status], #setup-sheet [data-doc=control]', (cells) => cells.map((c) => c.textContent));
  check(JSON.stringify(sheet) === JSON.stringify(['SINUMERIK', 'Released']), `setup sheet: ${sheet}`);

  await page.setViewportSize({ width: 1024, height: 800 });
  for (const lang of LANGS) {
    await page.goto(`${base}/programme-lib?lang=${lang}`);
    await page.waitForSelector('.store-list tbody tr[data-id]');
    const [wide, room] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    check(wide <= room, `${lang}: program library ${wide} px wide in ${room}`);
  }
  await screenshot('programme-1024');
});
