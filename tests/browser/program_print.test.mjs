// A page that wrote a program prints clean: the title, the inputs that were used as label and
// value, the drawing on white, and the program from page one on; no buttons, file choosers or
// empty fields. A short program fits on one A4 page.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run } from './lib.mjs';

const PAGES = [
  { path: '/drehteil?demo=1&lang=de', onePage: true,
    used: ['Rohteil-Ø d0 [mm] 42', 'Rohteillänge l0 [mm] 50', 'Ecke P2 Radius', 'Zustellung ap [mm] 2'],
    absent: ['DXF-Halbschnitt', 'Einstich (optional)', 'Gewinde (optional)', 'Zeile hinzufügen', 'Programm erzeugen',
      'Beispielteil laden', 'Abtrags-Simulation', 'Choose File', 'Datei auswählen', 'aus der Kontur'] },
  { path: '/keilnut?x_start=0&x_end=50&y=0&width=8&depth=2&step=1&dialect=fanuc&z_top=20&feed=400&rpm=3500&tool=1&lang=de',
    onePage: true,
    used: ['X Ende [mm] 50', 'Steuerung Fanuc'],
    absent: ['Programm kopieren', 'Als Datei speichern', 'Im Simulator öffnen', 'Programm erzeugen'] },
];

// Share of dark pixels of a page rendered in grey: a drawing painted as a dark panel shows up.
function darkShare(pdf, pageNo, dir) {
  const base = join(dir, 'page');
  execFileSync('pdftoppm', ['-gray', '-r', '30', '-f', String(pageNo), '-l', String(pageNo), '-singlefile', pdf, base]);
  const data = readFileSync(base + '.pgm');
  // Binary PGM: "P5", width, height, maximum, then one byte a pixel.
  let pos = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(data[pos]))) pos++;
    let end = pos;
    while (!/\s/.test(String.fromCharCode(data[end]))) end++;
    fields.push(data.subarray(pos, end).toString());
    pos = end;
  }
  const pixels = data.subarray(pos + 1);
  let dark = 0;
  for (const p of pixels) if (p < 80) dark++;
  return dark / pixels.length;
}

await run(async ({ page, base, check }) => {
  const dir = mkdtempSync(join(tmpdir(), 'werkkalk-print-'));
  try {
    for (const want of PAGES) {
      await page.goto(base + want.path);
      const lines = (await page.inputValue('textarea.program')).split('\n').filter((l) => l.trim() !== '');
      const pdf = join(dir, 'page.pdf');
      writeFileSync(pdf, await page.pdf({ format: 'A4' }));
      const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
      const first = execFileSync('pdftotext', ['-layout', '-f', '1', '-l', '1', pdf, '-'], { encoding: 'utf8' });
      const all = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
      const folded = all.replace(/\s+/g, ' ');
      check(want.onePage ? pages === 1 : pages >= 1, `${want.path}: ${pages} pages`);
      check(first.split('\n').some((l) => l.trim() === lines[0].trim()), `${want.path}: the program starts on page one`);
      const printed = new Set(all.split('\n').map((l) => l.trim()));
      const missing = lines.filter((l) => !printed.has(l.trim()));
      check(missing.length === 0, `${want.path}: program lines missing on paper: ${missing.slice(0, 3).join(' | ')}`);
      for (const text of want.used) check(folded.includes(text), `${want.path}: input "${text}" on paper`);
      for (const text of want.absent) check(!folded.includes(text), `${want.path}: no "${text}" on paper`);
      const dark = darkShare(pdf, 1, dir);
      check(dark < 0.02, `${want.path}: ${(dark * 100).toFixed(1)} % of page one is dark`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
