// Store forms enter records one after another: a saved record, new or changed, leaves the form
// empty for the next, every record stays stored, and saving an existing one names it (a changed
// key by its old and new name). A save under way shows so and takes a second press not at all;
// what is typed over a changed record before its answer is in is stored as a new record, and a
// copy stored while the next record is typed is named, the typed record said to be unsaved.
// Every store list prints as a list on A4: the page's title and date, the rows, no form and no
// buttons.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run } from './lib.mjs';

const STORES = [
  { path: '/werkzeuge', api: '/api/tools/list', listKey: 'tools', key: 'name',
    first: { tnr: '1', name: 'Schaftfräser D10', dia: '10' },
    second: { tnr: '2', name: 'Bohrer D6.8', dia: '6.8' },
    change: ['dia', '10,5'], changed: 'Werkzeug T1 geändert.', newTitle: 'Neues Werkzeug',
    third: { tnr: '5', name: 'Fasenfräser 90°', dia: '8' },
    rename: ['tnr', '6'], renamed: 'Werkzeug T5 → T6 geändert.',
    fourth: { tnr: '7', name: 'Reibahle D8H7' }, save: '**/api/tools/save',
    fifth: { tnr: '8', name: 'Planfräser D50', dia: '50' }, sixth: { tnr: '9', name: 'Gewindefräser M10' } },
  { path: '/lose', api: '/api/jobs/list', listKey: 'jobs', key: 'part_name',
    first: { part_name: 'Welle Ø40', charge: 'CH-2026-17' },
    second: { part_name: 'Flansch Ø120', charge: 'CH-2026-18' },
    change: ['qty', '12'], changed: /^Los L-\d{4,} geändert\.$/, newTitle: 'Neues Los',
    third: { part_name: 'Platte 100×80', charge: 'CH-2026-19' },
    rename: ['job_no', 'A-77'], renamed: /^Los L-\d{4,} → A-77 geändert\.$/,
    fourth: { part_name: 'Bolzen Ø12', charge: 'CH-2026-20' }, save: '**/api/jobs/save',
    fifth: { job_no: 'A-78', part_name: 'Hülse Ø30', charge: 'CH-2026-21' },
    sixth: { job_no: 'A-79', part_name: 'Buchse Ø25', charge: 'CH-2026-22' } },
  { path: '/maschinen', api: '/api/machines/list', listKey: 'machines', key: 'name',
    first: { name: 'DMU 50', travel_x: '500' },
    second: { name: 'CTX 450', travel_x: '300' },
    change: ['max_rpm', '18000'], changed: "Maschine 'DMU 50' geändert.", newTitle: 'Neue Maschine',
    third: { name: 'Hermle C42', travel_x: '800' },
    rename: ['name', 'Hermle C42 U'], renamed: "Maschine 'Hermle C42' → 'Hermle C42 U' geändert.",
    fourth: { name: 'Index G200' }, save: '**/api/machines/save',
    fifth: { name: 'Mazak QTN 200', travel_x: '250' }, sixth: { name: 'Okuma LB 3000' } },
  { path: '/programme-lib', api: '/api/programs/list', listKey: 'programs', key: 'name',
    first: { name: 'O4711 Welle', code: 'O4711\nG0 X0\nM30\n' },
    second: { name: 'O4712 Deckel', code: 'O4712\nG0 X10\nM30\n' },
    change: ['code', 'O4711\nG0 X5\nM30\n'], changed: "Programm 'O4711 Welle' geändert, Version 2.", newTitle: 'Neues Programm',
    third: { name: 'O4713 Platte', code: 'O4713\nG0 X0\nM30\n' },
    rename: ['name', 'O4713 Platte B'], renamed: "Programm 'O4713 Platte' → 'O4713 Platte B' geändert, Version 1.",
    fourth: { name: 'O4714 Bolzen', code: 'O4714\nM30\n' }, save: '**/api/programs/save',
    fifth: { name: 'O4715 Ring', code: 'O4715\nG0 X2\nM30\n' },
    sixth: { name: 'O4716 Scheibe', code: 'O4716\nM30\n' } },
  { path: '/wissen', api: '/api/journal/list', listKey: 'entries', key: 'title',
    first: { title: 'Flansch drehen', machine: 'CTX 450' },
    second: { title: 'Deckel fräsen', machine: 'DMU 50' },
    change: ['experience', 'Backen vorher ausdrehen.'], changed: "Eintrag 'Flansch drehen' geändert.", newTitle: 'Neuer Eintrag',
    third: { title: 'Platte spannen', machine: 'DMU 50' },
    rename: ['title', 'Platte spannen flach'], renamed: "Eintrag 'Platte spannen' → 'Platte spannen flach' geändert.",
    fourth: { title: 'Bolzen drehen' }, save: '**/api/journal/create', update: '**/api/journal/update',
    fifth: { title: 'Backen wechseln', machine: 'CTX 450' }, sixth: { title: 'Spannturm rüsten' },
    duplicateAt: '**/api/journal/duplicate' },
];

const matches = (want, text) => (want instanceof RegExp ? want.test(text) : want === text);

function pad(n) { return String(n).padStart(2, '0'); }

await run(async ({ page, base, check, screenshot }) => {
  page.on('dialog', (d) => d.accept());
  const dir = mkdtempSync(join(tmpdir(), 'werkkalk-store-paper-'));
  // Text of the page printed to PDF as Chromium prints it, white space folded.
  const printed = async (label) => {
    const pdf = join(dir, `${label}.pdf`);
    const bytes = await page.pdf({ format: 'A4' });
    writeFileSync(pdf, bytes);
    if (process.env.ARTIFACTS) writeFileSync(join(process.env.ARTIFACTS, `store_records-${label}.pdf`), bytes);
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    return { info, text: execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ') };
  };
  const fillForm = async (record) => {
    for (const [name, value] of Object.entries(record)) await page.fill(`[data-form] [name=${name}]`, value);
  };
  const state = () => page.textContent('[data-form] .store-state');
  const stateHolds = (word) => page.waitForFunction((w) => document.querySelector('[data-form] .store-state').textContent.includes(w), word);
  const formShown = (key) => page.evaluate((k) => ({
    id: document.querySelector('[data-form] [name=id]').value,
    key: document.querySelector(`[data-form] [name=${k}]`).value,
    title: document.querySelector('[data-form-title]').textContent,
  }), key);
  const rowCount = (n) => page.waitForFunction((m) => document.querySelectorAll('.store-list tbody tr[data-id]').length === m, n);
  const editRow = async (key, value) => {
    await page.locator('.store-list tbody tr[data-id]', { hasText: value }).locator('button[data-act=edit]').click();
    await page.waitForFunction((k) => document.querySelector(`[data-form] [name=${k[0]}]`).value === k[1], [key, value]);
  };
  const now = new Date();
  const today = `${pad(now.getDate())}.${pad(now.getMonth() + 1)}.${now.getFullYear()}`;

  try {
    for (const store of STORES) {
      await page.goto(`${base}${store.path}?lang=de`);
      await page.waitForSelector('.store-list tbody td.empty');
      const title = await page.textContent('main h1');

      await fillForm(store.first);
      await page.click('[data-form] button[type=submit]');
      await page.waitForSelector('.store-list tbody tr[data-id]');
      const form = await formShown(store.key);
      check(form.id === '' && form.key === '' && form.title === store.newTitle,
        `${store.path}: the form is empty for the next record after a new one: ${JSON.stringify(form)}`);
      check(await state() === 'Gespeichert.' || /Version 1\.$/.test(await state()), `${store.path}: saved: ${await state()}`);

      await fillForm(store.second);
      await page.click('[data-form] button[type=submit]');
      await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(2)');
      const rows = await page.$$eval('.store-list tbody tr[data-id]', (trs) => trs.map((tr) => tr.textContent));
      for (const record of [store.first, store.second]) {
        check(rows.some((r) => r.includes(record[store.key])), `${store.path}: "${record[store.key]}" listed: ${rows}`);
      }
      const marked = await page.$$eval('.store-list tbody tr.selected', (trs) => trs.map((tr) => tr.textContent));
      check(marked.length === 1 && marked[0].includes(store.second[store.key]), `${store.path}: the saved row is marked: ${marked}`);
      const stored = await page.evaluate((p) => fetch(p).then((r) => r.json()), store.api);
      check(stored.count === 2 && stored[store.listKey].map((r) => r[store.key]).sort().join('|')
        === [store.first[store.key], store.second[store.key]].sort().join('|'),
      `${store.path}: both records stored: ${JSON.stringify(stored[store.listKey].map((r) => r[store.key]))}`);

      // Editing the first one names it; nothing else changes.
      await editRow(store.key, store.first[store.key]);
      await page.fill(`[data-form] [name=${store.change[0]}]`, store.change[1]);
      await page.click('[data-form] button[type=submit]');
      await stateHolds('geändert');
      check(matches(store.changed, await state()), `${store.path}: the change names its record: ${await state()}`);
      const after = await page.evaluate((p) => fetch(p).then((r) => r.json()), store.api);
      check(after.count === 2, `${store.path}: still two records after the change: ${after.count}`);
      await rowCount(2);
      if (store.path === '/werkzeuge') await screenshot('werkzeuge-changed');

      // The changed record left the form: the next one typed in is a new record beside it.
      const emptied = await formShown(store.key);
      check(emptied.id === '' && emptied.key === '' && emptied.title === store.newTitle,
        `${store.path}: the form is empty for the next record after a change: ${JSON.stringify(emptied)}`);
      await fillForm(store.third);
      await page.click('[data-form] button[type=submit]');
      await rowCount(3);
      const three = await page.evaluate((p) => fetch(p).then((r) => r.json()), store.api);
      const changedOne = three[store.listKey].find((r) => r[store.key] === store.first[store.key]);
      check(three.count === 3 && changedOne !== undefined
        && (store.change[0] === 'code' ? changedOne.version === 2 : changedOne[store.change[0]] === store.change[1])
        && three[store.listKey].some((r) => r[store.key] === store.third[store.key]),
      `${store.path}: the changed record and the next one both stored: ${JSON.stringify(three[store.listKey].map((r) => r[store.key]))}`);

      // A changed key is named as it was and as it is now.
      await editRow(store.key, store.third[store.key]);
      await page.fill(`[data-form] [name=${store.rename[0]}]`, store.rename[1]);
      await page.click('[data-form] button[type=submit]');
      await stateHolds('→');
      check(matches(store.renamed, await state()), `${store.path}: a changed key named old and new: ${await state()}`);
      const renamedForm = await formShown(store.key);
      check(renamedForm.id === '' && renamedForm.key === '', `${store.path}: empty after the renaming: ${JSON.stringify(renamedForm)}`);

      // A save whose answer is held shows so, and a second press meanwhile stores nothing.
      let asked = 0;
      let release;
      const held = new Promise((r) => { release = r; });
      await page.route(store.save, async (route) => { asked += 1; await held; await route.continue(); });
      await fillForm(store.fourth);
      await page.click('[data-form] button[type=submit]');
      await page.waitForFunction(() => document.querySelector('[data-form] button[type=submit]').disabled
        && document.querySelector('[data-form] .store-state').textContent === 'Wird gespeichert …');
      if (store.path === '/werkzeuge') await screenshot('werkzeuge-saving');
      await page.press(`[data-form] [name=${store.key}]`, 'Enter');
      await page.evaluate(() => document.querySelector('[data-form]').requestSubmit());
      release();
      await rowCount(4);
      await page.waitForFunction(() => !document.querySelector('[data-form] button[type=submit]').disabled);
      await page.unroute(store.save);
      const four = await page.evaluate((p) => fetch(p).then((r) => r.json()), store.api);
      check(asked === 1 && four.count === 4
        && four[store.listKey].filter((r) => r[store.key] === store.fourth[store.key]).length === 1,
      `${store.path}: a double press stores one record: ${asked} requests, ${four.count} records`);

      // A change whose answer is held while the next record is typed over the form: the answer
      // lets go of the changed record's id, so saving the typed one stores it beside that one.
      await editRow(store.key, store.fourth[store.key]);
      await page.fill(`[data-form] [name=${store.change[0]}]`, store.change[1]);
      let answer;
      const answered = new Promise((r) => { answer = r; });
      let sent;
      const sending = new Promise((r) => { sent = r; });
      const update = store.update || store.save;
      await page.route(update, async (route) => { sent(); await answered; await route.continue(); });
      await page.click('[data-form] button[type=submit]');
      await sending;
      await fillForm(store.fifth);
      answer();
      await stateHolds('geändert');
      await page.unroute(update);
      const typedOver = await formShown(store.key);
      check(typedOver.id === '' && typedOver.key === store.fifth[store.key] && typedOver.title === store.newTitle,
        `${store.path}: the record typed over a change is a new one once the answer is in: ${JSON.stringify(typedOver)}`);
      await page.click('[data-form] button[type=submit]');
      await rowCount(5);
      check(await state() === 'Gespeichert.' || /Version 1\.$/.test(await state()), `${store.path}: stored as new: ${await state()}`);
      const five = await page.evaluate((p) => fetch(p).then((r) => r.json()), store.api);
      const changedFourth = five[store.listKey].find((r) => r[store.key] === store.fourth[store.key]);
      check(five.count === 5 && changedFourth !== undefined
        && (store.change[0] === 'code' ? changedFourth.version === 2 : changedFourth[store.change[0]] === store.change[1])
        && five[store.listKey].filter((r) => r[store.key] === store.fifth[store.key]).length === 1,
      `${store.path}: the changed record and the one typed over it both stored: ${JSON.stringify(five[store.listKey].map((r) => r[store.key]))}`);

      // A copy whose answer is held while the next record is typed: the copy is stored and listed,
      // the typed record stays in the form, unsaved, and is stored by the next press.
      const copying = store.duplicateAt || store.save;
      let letGo;
      const released = new Promise((r) => { letGo = r; });
      let copied;
      const copySent = new Promise((r) => { copied = r; });
      await page.route(copying, async (route) => { copied(); await released; await route.continue(); });
      await page.locator('.store-list tbody tr[data-id]', { hasText: store.fourth[store.key] }).locator('button[data-act=duplicate]').click();
      await copySent;
      await fillForm(store.sixth);
      letGo();
      await rowCount(6);
      await stateHolds('angelegt');
      await page.unroute(copying);
      const afterCopy = await formShown(store.key);
      check(afterCopy.id === '' && afterCopy.key === store.sixth[store.key],
        `${store.path}: the record typed while a copy was stored stays in the form: ${JSON.stringify(afterCopy)}`);
      // The state line names the copy it stored, and of the typed record only that it is not saved.
      const copyState = `Kopie '${store.fourth[store.key]} (Kopie)' angelegt. Die Eingaben im Formular sind noch nicht gespeichert.`;
      check(await state() === copyState, `${store.path}: the copy named, the typed record unsaved: ${await state()}`);
      await page.click('[data-form] button[type=submit]');
      await rowCount(7);
      const seven = await page.evaluate((p) => fetch(p).then((r) => r.json()), store.api);
      check(seven.count === 7 && seven[store.listKey].filter((r) => r[store.key] === store.sixth[store.key]).length === 1,
        `${store.path}: the copy and the typed record both stored: ${JSON.stringify(seven[store.listKey].map((r) => r[store.key]))}`);

      // On paper: title, date and both rows; no form, no buttons, no search bar.
      const paper = await printed(store.path.slice(1));
      check(/Page size:.*\(A4\)/.test(paper.info), `${store.path}: A4 paper: ${paper.info}`);
      for (const want of [title, today, store.first[store.key], store.second[store.key]]) {
        check(paper.text.includes(want), `${store.path}: "${want}" on paper: ${paper.text.slice(0, 300)}`);
      }
      for (const unwanted of ['Speichern', 'Bearbeiten', 'Duplizieren', 'Löschen', 'Suche']) {
        check(!paper.text.includes(unwanted), `${store.path}: no "${unwanted}" on paper`);
      }
    }

    // The route card's page prints its list by itself; its button prints the card alone.
    await page.goto(`${base}/lose?lang=de`);
    await page.waitForSelector('.store-list tbody tr[data-id]');
    const list = await printed('lose-again');
    check(!list.text.includes('Laufkarte') && !list.text.includes('Unterschrift'), 'the list prints without an empty route card');
    await page.evaluate(() => {
      window.print = () => {
        window.printedDocs = [...document.querySelectorAll('.print-doc')].filter((d) => !d.hidden)
          .map((d) => [d.id || 'list', d.textContent.replace(/\s+/g, ' ')]);
      };
    });
    await page.locator('.store-list tbody tr[data-id]', { hasText: 'Flansch Ø120' }).locator('button[data-act=card]').click();
    const docs = await page.evaluate(() => window.printedDocs);
    check(docs.length === 1 && docs[0][0] === 'route-card' && docs[0][1].includes('Flansch Ø120') && docs[0][1].includes('CH-2026-18'),
      `the route card prints alone: ${JSON.stringify(docs)}`);
    check(await page.evaluate(() => document.querySelector('[data-print-list]').hidden === false
      && document.getElementById('route-card').hidden === true), 'after the card the list is the paper again');

    // In another language: the change message and the paper speak it.
    await page.goto(`${base}/werkzeuge?lang=en`);
    await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(2)');
    await page.locator('.store-list tbody tr[data-id]', { hasText: 'Bohrer D6.8' }).locator('button[data-act=edit]').click();
    await page.waitForFunction(() => document.querySelector('[data-form] [name=tnr]').value === '2');
    await page.click('[data-form] button[type=submit]');
    await stateHolds('T2');
    check(await state() === 'Tool T2 changed.', `English change message: ${await state()}`);
    const english = await printed('werkzeuge-en');
    const heading = await page.textContent('main h1');
    check(heading !== 'Werkzeugdatenbank' && english.text.includes(heading) && english.text.includes('Bohrer D6.8'),
      `English paper: ${english.text.slice(0, 200)}`);

    // A save whose answer comes late: the form the user went on to meanwhile stays as it is. Held
    // until the next record is begun in the form, the answer of a change must not bring back the
    // changed record's id (the next record would overwrite it), and the answer of a new record
    // must not empty what was typed after it.
    const late = async (begin, saved, api = '**/api/tools/save') => {
      let release;
      const held = new Promise((r) => { release = r; });
      let sent;
      const asked = new Promise((r) => { sent = r; });
      await page.route(api, async (route) => { sent(); await held; await route.continue(); });
      await page.click('[data-form] button[type=submit]');
      await asked;
      await begin();
      release();
      await stateHolds(saved);
      await page.unroute(api);
    };
    const formNow = () => page.evaluate(() => ({
      id: document.querySelector('[data-form] [name=id]').value,
      tnr: document.querySelector('[data-form] [name=tnr]').value,
      name: document.querySelector('[data-form] [name=name]').value,
    }));
    await page.goto(`${base}/werkzeuge?lang=de`);
    await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(2)');
    await page.locator('.store-list tbody tr[data-id]', { hasText: 'Schaftfräser D10' }).locator('button[data-act=edit]').click();
    await page.waitForFunction(() => document.querySelector('[data-form] [name=tnr]').value === '1');
    await late(async () => {
      await page.click('[data-form] [data-new]');
      await fillForm({ tnr: '3', name: 'Gewindebohrer M8' });
    }, 'geändert');
    let now = await formNow();
    check(now.id === '' && now.tnr === '3' && now.name === 'Gewindebohrer M8',
      `a late answer of a change leaves the new record begun meanwhile: ${JSON.stringify(now)}`);
    await late(() => fillForm({ tnr: '4', name: 'Senker 90°' }), 'Gespeichert.');
    now = await formNow();
    check(now.id === '' && now.tnr === '4' && now.name === 'Senker 90°',
      `a late answer of a new record leaves what was typed after it: ${JSON.stringify(now)}`);
    await page.click('[data-form] button[type=submit]');
    await page.waitForSelector('.store-list tbody tr[data-id]:nth-child(9)');
    const tools = await page.evaluate(() => fetch('/api/tools/list').then((r) => r.json()));
    check(tools.tools.map((x) => `${x.tnr} ${x.name}`).sort().join('|')
      === '1 Schaftfräser D10|2 Bohrer D6.8|3 Gewindebohrer M8|4 Senker 90°|6 Fasenfräser 90°|7 Reibahle D8H7|7 Reibahle D8H7 (Kopie)|8 Planfräser D50|9 Gewindefräser M10',
    `every tool kept once: ${JSON.stringify(tools.tools.map((x) => `${x.tnr} ${x.name}`))}`);

    // The journal keeps the saved entry's files at hand while the form takes the next entry.
    await page.goto(`${base}/wissen?lang=de`);
    await page.waitForSelector('.store-list tbody tr[data-id]');
    await page.fill('[data-form] [name=title]', 'Welle schleifen');
    await page.click('[data-form] button[type=submit]');
    await page.waitForSelector('[data-attachments]:not([hidden])');
    check(await page.textContent('[data-files-title]') === "Fotos zu 'Welle schleifen'", `files panel names the saved entry: ${await page.textContent('[data-files-title]')}`);
    check(await page.inputValue('[data-form] [name=title]') === '' && await page.isVisible('[data-form] [data-files-later]'),
      'journal form empty for the next entry, with its note on photos');
    await page.fill('[data-form] [name=title]', 'Nächster Eintrag');
    await page.setInputFiles('[data-program-file]', { name: 'welle.nc', mimeType: 'text/plain', buffer: Buffer.from('G0 X0\nM30\n') });
    await page.waitForSelector('[data-program-link]');
    check(await page.inputValue('[data-form] [name=title]') === 'Nächster Eintrag', 'a file for the saved entry leaves the typed entry alone');
    const entries = await page.evaluate(() => fetch('/api/journal/list?q=Welle').then((r) => r.json()));
    check(entries.entries.length === 1 && entries.entries[0].program_file === 'welle.nc', 'the file went to the saved entry');

    // The journal, whose changed entry is read back after its save: not into the next entry.
    await page.locator('.store-list tbody tr[data-id]', { hasText: 'Flansch drehen' }).locator('button[data-act=edit]').click();
    await page.waitForFunction(() => document.querySelector('[data-form] [name=title]').value === 'Flansch drehen');
    const readBack = [];
    const reads = (r) => { if (new URL(r.url()).pathname === '/api/journal/entry') readBack.push(r.url()); };
    await late(async () => {
      await page.click('[data-form] [data-new]');
      await page.fill('[data-form] [name=title]', 'Spannen mit Pendelbacken');
      page.on('request', reads);
    }, 'geändert', '**/api/journal/update');
    // A read-back would be asked before the list that shows the change.
    await page.waitForFunction(() => [...document.querySelectorAll('.store-list tbody tr.selected')]
      .some((tr) => tr.textContent.includes('Flansch drehen')));
    page.off('request', reads);
    const journalForm = await page.evaluate(() => ({
      id: document.querySelector('[data-form] [name=id]').value,
      title: document.querySelector('[data-form] [name=title]').value,
    }));
    check(readBack.length === 0 && journalForm.id === '' && journalForm.title === 'Spannen mit Pendelbacken',
      `a late journal answer leaves the entry begun meanwhile: ${JSON.stringify(journalForm)} ${readBack}`);

    // The setup sheet's save names its program.
    await page.goto(`${base}/einrichteblatt?lang=de`);
    await page.waitForSelector('[data-program-choice] option:nth-child(2)', { state: 'attached' });
    await page.selectOption('[data-program-choice]', { label: 'O4712 Deckel (V1)' });
    await page.waitForFunction(() => document.querySelector('#setup-sheet [data-doc=name]').textContent === 'O4712 Deckel');
    await page.click('[data-setup-save]');
    await page.waitForFunction(() => document.querySelector('[data-setup-form] .store-state').textContent !== '');
    check(await page.textContent('[data-setup-form] .store-state') === "Einrichteblatt zu Programm 'O4712 Deckel' gespeichert.",
      `setup sheet save: ${await page.textContent('[data-setup-form] .store-state')}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
