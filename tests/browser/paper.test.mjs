// Programs leave the page whole: printed to PDF every line is on paper, and "save as file" gives the
// text box's bytes under the name and extension the control expects, and the simulator gets it as it stands.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run } from './lib.mjs';

await run(async ({ page, base, check, screenshot }) => {
  const dir = mkdtempSync(join(tmpdir(), 'werkkalk-paper-'));
  try {
    await page.goto(base + '/drehteil?demo=1');
    const code = await page.inputValue('#program');
    const lines = code.split('\n').filter((l) => l.trim() !== '');
    check(lines.length > 24, `demo program long enough to overflow its box: ${lines.length} lines`);
    writeFileSync(join(dir, 'drehteil.pdf'), await page.pdf({ format: 'A4' }));
    const text = execFileSync('pdftotext', ['-layout', join(dir, 'drehteil.pdf'), '-'], { encoding: 'utf8' });
    const printed = new Set(text.split('\n').map((l) => l.trim()));
    const missing = lines.filter((l) => !printed.has(l.trim()));
    check(missing.length === 0, `program lines missing on paper: ${missing.slice(0, 5).join(' | ')}`);
    check(!text.includes('Programm kopieren') && !text.includes('Als Datei speichern'), 'no buttons on paper');

    const expected = { fanuc: /^O\d{4}\.nc$/, siemens: /\.mpf$/, heidenhain: /\.h$/ };
    for (const dialect of Object.keys(expected)) {
      await page.goto(base + '/fraesteil?demo=1&dialect=' + dialect);
      const box = await page.inputValue('#program');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-program-file]')]);
      const name = download.suggestedFilename();
      check(expected[dialect].test(name), `${dialect} file name: ${name}`);
      if (dialect === 'heidenhain') {
        const pgm = /BEGIN PGM (\S+)/.exec(box);
        check(pgm && name === pgm[1] + '.h', `Heidenhain file named as its program: ${name}`);
      }
      const path = join(dir, name);
      await download.saveAs(path);
      check(readFileSync(path, 'utf8') === box, `${dialect} file equals the text box`);
    }
    // The program goes to the simulator as it stands in the box.
    await page.goto(base + '/fraesteil?demo=1');
    const shown = await page.inputValue('#program');
    await Promise.all([page.waitForURL('**/simulator'), page.click('[data-program-sim]')]);
    check((await page.inputValue('#program')).replace(/\r\n/g, '\n') === shown.replace(/\r\n/g, '\n'),
      'simulator shows the program of the box');
    check(await page.locator('#sim-canvas, canvas, svg').count() > 0, 'the simulator draws the path');
    check(await page.locator('[data-program-sim]').count() === 0, 'the simulator offers no way to itself');
    await page.setViewportSize({ width: 360, height: 740 });
    await screenshot('fraesteil-phone');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
