// Drilling program page: fill the hole pattern, generate, take the program text from the page,
// copy it with the page's button, and download the hole pattern as DXF.
import { readFileSync } from 'node:fs';
import { run } from './lib.mjs';

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/bohrprogramm?lang=de');
  await page.fill('input[name=diameter]', '100');
  await page.fill('input[name=count]', '6');
  await page.selectOption('select[name=dialect]', 'fanuc');
  await Promise.all([page.waitForURL(/diameter=100/), page.click('form.calc button[type=submit]')]);

  const program = await page.inputValue('textarea.program');
  const lines = program.split('\n');
  check(lines[0] === '%' && lines[lines.length - 1] === '%', `program framed by "%": ${lines[0]} … ${lines[lines.length - 1]}`);
  check(program.includes('G99 G81 X50. Y0. Z-10. R2. F200.'), 'first hole with the G81 cycle');
  check(program.includes('X25. Y-43.3013'), 'sixth hole of the bolt circle');
  check(await page.getAttribute('textarea.program', 'translate') === 'no', 'program marked untranslatable');
  check(await page.locator('.hole-list tbody tr').count() === 6, 'hole list with 6 rows');

  await page.click('[data-copy-program]');
  await page.waitForFunction(() => document.querySelector('.copy-state')?.textContent !== '');
  const copied = await page.textContent('.copy-state');
  check(copied === 'Kopiert.' || copied.startsWith('Markiert'), `copy state: ${copied}`);
  await screenshot('program');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#dxf-download')]);
  check(download.suggestedFilename() === 'bhc_d100_n6.dxf', `DXF name: ${download.suggestedFilename()}`);
  const dxf = readFileSync(await download.path(), 'utf8');
  check(dxf.includes('CIRCLE') && dxf.endsWith('EOF\n'), 'DXF holds circles and ends with EOF');
  check((dxf.match(/\nCIRCLE\n/g) || []).length === 6, 'one circle per hole');
});
