// Store pages in the browser: a tool, a machine and a program are created through their forms,
// the tool counter counts, the program is checked against the machine, a second version is
// compared side by side, the setup sheet is printed to PDF and read back as text, and a copy made
// while a job is typed is named in the page's language.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run } from './lib.mjs';

const PROGRAM = 'O4711 (WELLE)\nT1 M6 (SCHAFTFRAESER D10)\nG0 X0 Y0 S9000 M3\nG1 X150 F300\nT2 M6 (BOHRER D5)\nG0 Z5\nM30\n';

await run(async ({ page, base, check, screenshot }) => {
  page.on('dialog', (d) => d.accept());

  // German pages, whatever language the browser asks for: the texts below are the German ones.
  await page.goto(base + '/werkzeuge?lang=de');
  await page.fill('[data-form] input[name=tnr]', '1');
  await page.fill('[data-form] input[name=name]', 'Schaftfräser D10 VHM');
  await page.selectOption('[data-form] select[name=type]', { index: 1 });
  await page.fill('[data-form] input[name=dia]', '10');
  await page.fill('[data-form] input[name=holder]', 'HSK63 Schrumpf');
  await page.fill('[data-form] input[name=life_parts]', '2');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const row = page.locator('.store-list tbody tr[data-id]').first();
  check((await row.textContent()).includes('Schaftfräser D10 VHM'), 'tool listed');
  await row.locator('button[data-act=use]').click();
  await page.waitForFunction(() => document.querySelector('.store-list tbody tr td:nth-child(6)')?.textContent === '1');
  await page.locator('.store-list tbody tr[data-id]').first().locator('button[data-act=use]').click();
  await page.waitForSelector('.store-list tbody tr.worn');
  check(true, 'tool counter reached its life and the row is marked');
  await page.fill('[data-filter=q]', 'bohrer');
  await page.waitForSelector('.store-list tbody td.empty');
  check(await page.textContent('[data-total]') === '1', 'count stays the number of all tools');
  await screenshot('werkzeuge');

  await page.goto(base + '/maschinen');
  await page.fill('[data-form] input[name=name]', 'Testfräse 3-Achs');
  await page.selectOption('[data-form] select[name=control]', 'fanuc');
  for (const [k, v] of [['travel_x', '100'], ['travel_y', '100'], ['travel_z', '100'], ['max_rpm', '8000'], ['tool_slots', '10']]) {
    await page.fill(`[data-form] input[name=${k}]`, v);
  }
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('.store-list tbody tr[data-id]');

  await page.goto(base + '/programme-lib');
  await page.fill('[data-form] input[name=name]', 'O4711 Welle');
  await page.fill('[data-form] input[name=part_no]', 'ZN-4711');
  await page.fill('[data-form] textarea[name=code]', PROGRAM);
  await page.click('[data-form] button[type=submit]');
  await page.waitForFunction(() => /1\.$/.test(document.querySelector('[data-form] .store-state').textContent));
  await page.locator('.store-list tbody tr[data-id]').first().locator('button[data-act=edit]').click();
  await page.waitForFunction(() => document.querySelector('[data-form] textarea[name=code]').value.includes('X150'));
  await page.fill('[data-form] textarea[name=code]', PROGRAM.replace('X150', 'X90'));
  await page.click('[data-form] button[type=submit]');
  await page.waitForFunction(() => /2\.$/.test(document.querySelector('[data-form] .store-state').textContent));
  await page.locator('.store-list tbody tr[data-id]').first().locator('button[data-act=versions]').click();
  await page.waitForSelector('[data-versions]:not([hidden]) [data-version-rows] tr:nth-child(2)');
  await page.click('[data-version-compare]');
  await page.waitForSelector('[data-diff] pre.del');
  const removed = await page.textContent('[data-diff] pre.del');
  const added = await page.textContent('[data-diff] pre.add');
  check(removed === 'G1 X150 F300' && added === 'G1 X90 F300', `versions side by side: ${removed} | ${added}`);
  await screenshot('programme');
  const programId = await page.getAttribute('.store-list tbody tr[data-id]', 'data-id');

  // The machine page's check of the stored program, in a language.
  const checkProgram = async (query) => {
    await page.goto(base + '/maschinen' + query);
    await page.waitForSelector('[data-check-program] option:nth-child(2)', { state: 'attached' });
    await page.selectOption('[data-check-program]', programId);
    await page.waitForFunction(() => document.querySelector('[data-check-code]').value.includes('T2'));
    await page.click('[data-check-run]');
    await page.waitForSelector('[data-check-result] li');
  };
  await checkProgram('');
  const findings = await page.$$eval('[data-check-result] li', (li) => li.map((x) => x.textContent));
  check(findings.length === 1 && findings[0] === 'Drehzahl: Programm fordert S9000 > max. 8000 1/min.',
    `check findings: ${JSON.stringify(findings)}`);
  await screenshot('maschinen-pruefung');
  const heads = () => page.$$eval('[data-check-result] th', (th) => th.map((x) => x.textContent));
  const german = await heads();
  check(german.slice(0, 3).join('|') === 'Spannweite X [mm]|Spannweite Y [mm]|Spannweite Z [mm]', `check heads: ${JSON.stringify(german)}`);
  // In Russian the heads spell their unit as the page does.
  await checkProgram('?lang=ru');
  const russian = (await heads()).slice(0, 3);
  check(russian.every((h) => h.endsWith('[мм]')) && russian.every((h) => !h.includes('[mm]')), `Russian check heads: ${JSON.stringify(russian)}`);
  await page.goto(base + '/maschinen?lang=de');

  await page.goto(base + '/einrichteblatt?id=' + programId);
  await page.waitForFunction(() => document.querySelector('#setup-sheet [data-doc=name]').textContent === 'O4711 Welle');
  await page.fill('input[name=zero]', 'G54 Mitte Rohteil');
  await page.fill('input[name=clamping]', 'Schraubstock 125');
  await page.click('[data-setup-save]');
  await page.waitForFunction(() => document.querySelector('[data-setup-form] .store-state').textContent !== '');
  check(await page.textContent('[data-setup-form] .store-state') === "Einrichteblatt zu Programm 'O4711 Welle' gespeichert.",
    'the setup sheet save names its program');
  await page.reload();
  await page.waitForFunction(() => document.querySelector('input[name=zero]').value === 'G54 Mitte Rohteil');
  check(true, 'setup data stored with the program');
  await screenshot('einrichteblatt');

  const pdf = await page.pdf({ format: 'A4' });
  const dir = mkdtempSync(join(tmpdir(), 'setup-sheet-'));
  try {
    writeFileSync(join(dir, 'sheet.pdf'), pdf);
    if (process.env.ARTIFACTS) writeFileSync(join(process.env.ARTIFACTS, 'stores-setup-sheet.pdf'), pdf);
    // Table cells wrap on paper, so words are compared with white space folded.
    const text = execFileSync('pdftotext', [join(dir, 'sheet.pdf'), '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    const pages = execFileSync('pdfinfo', [join(dir, 'sheet.pdf')], { encoding: 'utf8' });
    for (const want of ['Einrichteblatt', 'O4711 Welle', 'ZN-4711', 'G54 Mitte Rohteil', 'Schraubstock 125', 'T1',
      'SCHAFTFRAESER D10', 'Schaftfräser D10 VHM', 'HSK63 Schrumpf', 'T2', 'BOHRER D5']) {
      check(text.includes(want), `PDF text has "${want}"`);
    }
    for (const unwanted of ['Wissensdatenbank', 'Einrichteblatt speichern', 'Drucken']) {
      check(!text.includes(unwanted), `PDF text has no "${unwanted}" (no navigation or buttons on paper)`);
    }
    check(/Pages:\s+1\n/.test(pages) && /Page size:.*\(A4\)/.test(pages), `one A4 page: ${pages}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  await page.goto(base + '/messprotokoll');
  const inputs = page.locator('[data-report-rows] tbody tr').first().locator('input');
  await inputs.nth(0).fill('Ø 20 h7');
  await inputs.nth(1).fill('20');
  await inputs.nth(2).fill('0');
  await inputs.nth(3).fill('-0,021');
  await inputs.nth(4).fill('19,99');
  check(await page.getAttribute('[data-report-rows] tbody tr .rating', 'class') === 'rating rating-ok', 'actual size within tolerance');
  await inputs.nth(4).fill('20,01');
  check(await page.getAttribute('[data-report-rows] tbody tr .rating', 'class') === 'rating rating-bad', 'actual size outside tolerance');
  check(await page.textContent('[data-report-rows] tbody tr .rating') === 'n. i. O.', 'rating text');

  await page.goto(base + '/lose');
  await page.fill('[data-form] input[name=part_name]', 'Welle');
  await page.fill('[data-form] input[name=charge]', 'CH-2026-17');
  await page.waitForSelector('[data-form] select[name=status] option[value="Offen"]', { state: 'attached' });
  await page.selectOption('[data-form] select[name=status]', 'Offen');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const jobNo = await page.textContent('.store-list tbody tr[data-id] td');
  check(/^L-\d{4,}$/.test(jobNo), `job number given by the store: ${jobNo}`);
  // The list shows a stored status in the page's language; the store keeps the German value.
  await page.goto(base + '/lose?lang=en');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  const status = await page.textContent('.store-list tbody tr[data-id] td:nth-last-child(2)');
  check(status === 'Open', `job status in English: ${status}`);
  // A copy made while the next job is typed: named in English, the typed job said to be unsaved
  // and left in the form.
  await page.fill('[data-form] input[name=part_name]', 'Flange');
  await page.locator('.store-list tbody tr[data-id]').first().locator('button[data-act=duplicate]').click();
  await page.waitForFunction(() => document.querySelectorAll('.store-list tbody tr[data-id]').length === 2);
  await page.waitForFunction(() => document.querySelector('[data-form] .store-state').textContent !== '');
  const copyState = await page.textContent('[data-form] .store-state');
  check(copyState === "Copy 'Welle (copy)' created. What is typed in the form is not saved yet."
    && await page.inputValue('[data-form] input[name=part_name]') === 'Flange', `English copy state: ${copyState}`);
});
