// The JSON interfaces answer German; a page in another language shows their messages in its own
// language: a refused save on the tool page and the program check's findings on the simulator in
// English, a finding in French, the NC explainer's texts in English, and the German text where the
// page has no translation.
import { run } from './lib.mjs';

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/werkzeuge?lang=en');
  // Blank after trimming: the browser sends it, the interface refuses it in German.
  await page.fill('[data-form] input[name=name]', '   ');
  const answer = page.waitForResponse((r) => r.url().endsWith('/api/tools/save'));
  await page.click('[data-form] button[type=submit]');
  const refusal = await (await answer).json();
  check(refusal.error === 'Bezeichnung ist Pflicht.', `the interface answers German: ${JSON.stringify(refusal)}`);
  await page.waitForFunction(() => document.querySelector('[data-form] .store-state').textContent.trim() !== '');
  const state = (await page.textContent('[data-form] .store-state')).trim();
  check(state === 'Designation is required.', `refused save shown in English: ${state}`);
  await screenshot('werkzeuge-en');

  // A finding with a value in it ("Achse X doppelt …") and one without.
  await page.goto(base + '/simulator?lang=en');
  await page.fill('textarea[name=code]', 'G21 G90\nG01 X1 X2 F100\nG01 X5 F0\nM30');
  await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
  await page.waitForSelector('#lint-list li');
  const findings = await page.$$eval('#lint-list li', (li) => li.map((x) => x.textContent));
  check(findings.some((f) => f.endsWith('Axis X twice in the block — ambiguous, the machine alarms')),
    `finding with a value in English: ${JSON.stringify(findings)}`);
  check(findings.some((f) => f.endsWith('F0 or negative — feed invalid')), `finding in English: ${JSON.stringify(findings)}`);
  check(!findings.some((f) => /doppelt|Vorschub ungültig/.test(f)), `no German finding left: ${JSON.stringify(findings)}`);
  await screenshot('simulator-en');

  // The same program on a French page.
  await page.goto(base + '/simulator?lang=fr');
  await page.fill('textarea[name=code]', 'G01 X1 F0');
  await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
  await page.waitForSelector('#lint-list li');
  const french = await page.$$eval('#lint-list li', (li) => li.map((x) => x.textContent));
  check(french.some((f) => f.endsWith('F0 ou négatif — avance invalide')), `finding in French: ${JSON.stringify(french)}`);

  // The NC explainer answers German descriptions and labels; the assistant shows them in English.
  await page.goto(base + '/nc-assistent?lang=en');
  await page.fill('#nc-code', 'G1 X10 F200');
  await page.click('#nc-lines li[data-line="1"]');
  await page.waitForFunction(() => document.getElementById('nc-line-no').textContent === '1');
  const rows = await page.$$eval('#nc-codes tbody tr, #nc-words tbody tr', (trs) => trs.map((t) => t.textContent));
  check(rows.some((r) => r.includes('Linear interpolation (cutting feed)')), `code described in English: ${JSON.stringify(rows)}`);
  check(rows.some((r) => r.includes('Target position X')), `word labelled in English: ${JSON.stringify(rows)}`);

  // Text the page carries no translation for stays as the interface gave it.
  const kept = await page.evaluate(() => window.pageMessage('Etwas ganz anderes.'));
  check(kept === 'Etwas ganz anderes.', `unknown text kept: ${kept}`);
  const prefixed = await page.evaluate(() => window.pageMessage('DXF nicht lesbar: Keine Verfahrbewegung gefunden.'));
  check(prefixed === 'DXF not readable: No traverse move found.', `prefix and message found apart: ${prefixed}`);
}, { refused: (url) => url.endsWith('/api/tools/save') });
