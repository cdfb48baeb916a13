// The 2D-CAD page marks where each outline starts and which way the program runs it, so G41/G42
// is chosen knowingly: an obround slot whose two LINEs run clockwise and whose R10 ARCs run
// counter-clockwise (as a DXF lists them) gives the file no way, so the program runs it
// counter-clockwise from the start of its left arc, "left" inside; the page says so in its
// language and the program plunges inside. Lines and arcs are counted apart.
import { run } from './lib.mjs';

const entities = (list) => ['0', 'SECTION', '2', 'ENTITIES', ...list.flat(), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const arc = (cx, cy, r, a0, a1) => ['0', 'ARC', '8', '0', '10', cx, '20', cy, '40', r, '50', a0, '51', a1].map(String);
const line = (x1, y1, x2, y2) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String);
const SLOT = entities([line(0, 20, 100, 20), line(100, 0, 0, 0), arc(100, 10, 10, -90, 90), arc(0, 10, 10, 90, 270)]);
const upload = (name, text) => ({ name, mimeType: 'application/dxf', buffer: Buffer.from(text) });

await run(async ({ page, base, check, screenshot }) => {
  for (const [lang, way, side] of [
    ['de', 'gegen den Uhrzeigersinn', 'Links (G41) innen, Rechts (G42) außen'],
    ['en', 'counter-clockwise', 'Left (G41) inside, Right (G42) outside'],
  ]) {
    await page.goto(base + `/cnc-cad?lang=${lang}`);
    await page.setInputFiles('#cad-dxf', upload('nut.dxf', SLOT));
    await page.waitForSelector('#cad-surface circle.cad-start');
    check(await page.textContent('#cad-count-lines') === '2' && await page.textContent('#cad-count-arcs') === '2',
      `${lang}: two lines and two arcs counted apart`);
    const marks = await page.$$eval('#cad-surface circle.cad-start', (cs) => cs.map((c) => ({
      x: Number(c.getAttribute('cx')), y: Number(c.getAttribute('cy')), way: c.getAttribute('data-way'),
    })));
    // The surface shows the drawing's Y negated: the start (0, 20) stands at (0, -20).
    check(marks.length === 1 && marks[0].x === 0 && marks[0].y === -20 && marks[0].way === 'ccw',
      `${lang}: one outline, starting at X0 Y20, counter-clockwise: ${JSON.stringify(marks)}`);
    check(await page.$$eval('#cad-surface path.cad-way[data-way="ccw"]', (ps) => ps.length) === 1,
      `${lang}: the way shown as an arrowhead at the start`);
    const row = await page.$$eval('#cad-ways tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    check(JSON.stringify(row) === JSON.stringify([['1', '0 / 20', way, side]]) && await page.isVisible('#cad-ways'),
      `${lang}: the way and the sides in words: ${JSON.stringify(row)}`);
  }
  await screenshot('cnc-cad-ways');

  // "Links (G41)" cuts the slot inside: the program plunges between its walls.
  await page.fill('input[name=tool_dia]', '6');
  await page.selectOption('select[name=comp]', 'left');
  await page.click('#cad-generate');
  await page.waitForFunction(() => document.getElementById('cad-program').value.includes('G41'));
  const program = await page.inputValue('#cad-program');
  const lines = program.split('\n');
  const plunge = lines[lines.findIndex((l) => l.startsWith('G1 Z-')) - 1];
  const [, x, y] = /^G0 X(-?[\d.]+) Y(-?[\d.]+)$/.exec(plunge) || [];
  check(Number(y) > 3 && Number(y) < 17 && Number(x) > -7 && Number(x) < 107, `plunge inside the slot: ${plunge}`);

  // A line drawn by hand is an open outline, marked where it starts and running as drawn.
  await page.click('#cad-clear');
  await page.fill('#cad-x', '0');
  await page.fill('#cad-y', '0');
  await page.click('#cad-add-point');
  await page.fill('#cad-x', '30');
  await page.click('#cad-add-point');
  await page.waitForSelector('#cad-surface circle.cad-start[data-way="open"]');
  const open = await page.$$eval('#cad-ways tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  check(JSON.stringify(open) === JSON.stringify([['1', '0 / 0', 'open', 'Left (G41) left, Right (G42) right of the direction of travel']]),
    `the hand-drawn line open, as drawn: ${JSON.stringify(open)}`);
});
