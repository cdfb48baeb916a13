// The 2D-CAD page marks where the program enters each outline and which way it runs it, so
// G41/G42 is chosen knowingly, and the marks follow the "Radiuskorrektur" chosen. An obround slot
// whose two LINEs run clockwise and whose R10 ARCs run counter-clockwise (as a DXF lists them):
// without compensation the program runs each piece as drawn, from its own start; with G41 or G42
// the writer chains it counter-clockwise (the file gives no way) and enters it where its leads
// fit, which is where the ring stands, read against the program's own lead-in (for a rectangle
// with sides backwards halfway up a side, not where its first piece starts). "Left" cuts inside.
// The page says all this in its language; lines and arcs are counted apart. A round boss of
// ARCs, which run counter-clockwise whichever way it was drawn, is marked and cut as an island.
import { run } from './lib.mjs';

const entities = (list) => ['0', 'SECTION', '2', 'ENTITIES', ...list.flat(), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const arc = (cx, cy, r, a0, a1) => ['0', 'ARC', '8', '0', '10', cx, '20', cy, '40', r, '50', a0, '51', a1].map(String);
const line = (x1, y1, x2, y2) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String);
const SLOT = entities([line(0, 20, 100, 20), line(100, 0, 0, 0), arc(100, 10, 10, -90, 90), arc(0, 10, 10, 90, 270)]);
const upload = (name, text) => ({ name, mimeType: 'application/dxf', buffer: Buffer.from(text) });

// The rings on the surface, in the drawing's coordinates (the surface shows Y negated).
const rings = (page) => page.$$eval('#cad-surface circle.cad-start', (cs) => cs.map((c) => ({
  x: Number(c.getAttribute('cx')), y: -Number(c.getAttribute('cy')), way: c.getAttribute('data-way'),
})));
const table = (page) => page.$$eval('#cad-ways tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
// The marks once the page shows them for `comp`.
async function marksFor(page, comp) {
  await page.selectOption('select[name=comp]', comp);
  await page.waitForSelector(`#cad-ways[data-comp="${comp}"]`);
  return rings(page);
}
// Where the program enters its outline: the end of the lead-in arc after the block that switches
// compensation on.
function entry(program) {
  const blocks = program.split('\n');
  const on = blocks.findIndex((b) => / G4[12] D1 /.test(b));
  const [, x, y] = /^G[23] X(-?[\d.]+) Y(-?[\d.]+) /.exec(blocks[on + 1]) || [];
  return { x: Number(x), y: Number(y), lead: blocks[on + 1] };
}

await run(async ({ page, base, check, screenshot }) => {
  for (const [lang, way, side, centre] of [
    ['de', 'gegen den Uhrzeigersinn', 'Links (G41) innen, Rechts (G42) außen', 'Mittig: Fräsermitte auf der Kontur'],
    ['en', 'counter-clockwise', 'Left (G41) inside, Right (G42) outside', 'Centre line: cutter centre on the contour'],
  ]) {
    await page.goto(base + `/cnc-cad?lang=${lang}`);
    await page.setInputFiles('#cad-dxf', upload('nut.dxf', SLOT));
    await page.waitForSelector('#cad-surface circle.cad-start');
    check(await page.textContent('#cad-count-lines') === '2' && await page.textContent('#cad-count-arcs') === '2',
      `${lang}: two lines and two arcs counted apart`);
    // "Mittig": each piece as drawn, from where it is drawn to start.
    const none = await rings(page);
    check(JSON.stringify(none) === JSON.stringify([{ x: 0, y: 20, way: 'open' }, { x: 100, y: 0, way: 'open' },
      { x: 100, y: 0, way: 'open' }, { x: 0, y: 20, way: 'open' }]),
    `${lang}: without compensation each piece runs as drawn: ${JSON.stringify(none)}`);
    const rows = await table(page);
    check(rows.length === 4 && rows.every((r) => r[3] === centre), `${lang}: the cutter's centre on the line: ${JSON.stringify(rows)}`);

    // "Links (G41)": one outline, counter-clockwise, entered where the program's lead-in ends.
    await page.fill('input[name=tool_dia]', '6');
    const left = await marksFor(page, 'left');
    check(left.length === 1 && left[0].way === 'ccw', `${lang}: one outline, counter-clockwise: ${JSON.stringify(left)}`);
    check(await page.$$eval('#cad-surface path.cad-way[data-way="ccw"]', (ps) => ps.length) === 1,
      `${lang}: the way shown as an arrowhead at the start`);
    const row = await table(page);
    check(JSON.stringify(row) === JSON.stringify([['1', `${left[0].x} / ${left[0].y}`, way, side]]) && await page.isVisible('#cad-ways'),
      `${lang}: the way and the sides in words: ${JSON.stringify(row)}`);
    await page.click('#cad-generate');
    await page.waitForFunction(() => document.getElementById('cad-program').value.includes('G41'));
    const program = await page.inputValue('#cad-program');
    const enters = entry(program);
    check(Math.abs(enters.x - left[0].x) < 1e-3 && Math.abs(enters.y - left[0].y) < 1e-3,
      `${lang}: the ring stands where the program enters: ${JSON.stringify(left)} and ${enters.lead}`);
    if (lang === 'de') {
      // "Left" cuts the slot inside: the program plunges between its walls.
      const lines = program.split('\n');
      const plunge = lines[lines.findIndex((l) => l.startsWith('G1 Z-')) - 1];
      const [, x, y] = /^G0 X(-?[\d.]+) Y(-?[\d.]+)$/.exec(plunge) || [];
      check(Number(y) > 3 && Number(y) < 17 && Number(x) > -7 && Number(x) < 107, `plunge inside the slot: ${plunge}`);
      await screenshot('cnc-cad-ways');
    }

    // "Rechts (G42)": the same way, entered where that program's lead-in ends.
    const right = await marksFor(page, 'right');
    await page.click('#cad-generate');
    await page.waitForFunction(() => document.getElementById('cad-program').value.includes('G42'));
    const rightEnters = entry(await page.inputValue('#cad-program'));
    check(right.length === 1 && right[0].way === 'ccw' && Math.abs(rightEnters.x - right[0].x) < 1e-3 &&
      Math.abs(rightEnters.y - right[0].y) < 1e-3,
    `${lang}: with G42 the ring stands where that program enters: ${JSON.stringify(right)} and ${rightEnters.lead}`);

    // Back to "Mittig": the marks follow.
    const again = await marksFor(page, 'none');
    check(JSON.stringify(again) === JSON.stringify(none), `${lang}: the marks follow the compensation back: ${JSON.stringify(again)}`);
  }

  // A rectangle whose 1st and 3rd LINEs run backwards: with G41 the program enters it halfway up
  // its right side, not where its first piece starts, and the ring stands there.
  const RECT = entities([line(60, 0, 0, 0), line(60, 0, 60, 40), line(0, 40, 60, 40), line(0, 40, 0, 0)]);
  await page.setInputFiles('#cad-dxf', upload('rect.dxf', RECT));
  await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
  await page.fill('input[name=tool_dia]', '10');
  const rect = await marksFor(page, 'left');
  await page.click('#cad-generate');
  await page.waitForFunction(() => document.getElementById('cad-program').value.includes('D10)'));
  const rectEnters = entry(await page.inputValue('#cad-program'));
  check(rect.length === 1 && rect[0].way === 'ccw' && rect[0].x === 60 && rect[0].y === 20 &&
    rectEnters.x === 60 && rectEnters.y === 20,
  `the rectangle entered halfway up its right side, where the ring stands: ${JSON.stringify(rect)} and ${rectEnters.lead}`);

  // A DXF's ARCs give an outline no way of their own: a round boss of two ARCs inside a pocket of
  // LINEs is an island, marked clockwise, and "Left" cuts it outside; a lone circle of two ARCs
  // runs counter-clockwise like the pocket. The program then plunges beside the boss, in the pocket.
  const BOSS = entities([line(0, 0, 60, 0), line(60, 0, 60, 40), line(60, 40, 0, 40), line(0, 40, 0, 0),
    arc(30, 20, 10, 0, 180), arc(30, 20, 10, 180, 360), arc(100, 20, 10, 0, 180), arc(100, 20, 10, 180, 360)]);
  await page.selectOption('select[name=comp]', 'none');
  await page.setInputFiles('#cad-dxf', upload('boss.dxf', BOSS));
  await page.waitForFunction(() => document.getElementById('cad-count-arcs').textContent === '4');
  await page.fill('input[name=tool_dia]', '6');
  const boss = await marksFor(page, 'left');
  check(JSON.stringify(boss.map((m) => m.way)) === JSON.stringify(['ccw', 'cw', 'ccw']),
    `the pocket and the lone circle counter-clockwise, the boss clockwise: ${JSON.stringify(boss)}`);
  const bossRows = await table(page);
  check(bossRows.length === 3 && bossRows[1][3] === 'Left (G41) outside, Right (G42) inside',
    `the boss cut outside with G41, in words: ${JSON.stringify(bossRows)}`);
  await page.click('#cad-generate');
  await page.waitForFunction(() => document.getElementById('cad-program').value.includes('D6)'));
  const bossProgram = (await page.inputValue('#cad-program')).split('\n');
  const plunges = bossProgram.flatMap((l, i) => (l.startsWith('G1 Z-') ? [bossProgram[i - 1]] : []))
    .map((l) => (/^G0 X(-?[\d.]+) Y(-?[\d.]+)$/.exec(l) || []).slice(1).map(Number));
  const bossPlunge = plunges[1] || [];
  const fromCentre = Math.hypot(bossPlunge[0] - 30, bossPlunge[1] - 20);
  check(plunges.length === 3 && fromCentre > 13 && bossPlunge[0] > 3 && bossPlunge[0] < 57 && bossPlunge[1] > 3 &&
    bossPlunge[1] < 37, `the boss entered from the pocket, outside it: ${JSON.stringify(plunges)}`);

  // A line drawn by hand is an open outline, marked where it starts and running as drawn.
  await page.selectOption('select[name=comp]', 'left');
  await page.click('#cad-clear');
  await page.fill('#cad-x', '0');
  await page.fill('#cad-y', '0');
  await page.click('#cad-add-point');
  await page.fill('#cad-x', '30');
  await page.click('#cad-add-point');
  await page.waitForSelector('#cad-surface circle.cad-start[data-way="open"]');
  const open = await table(page);
  check(JSON.stringify(open) === JSON.stringify([['1', '0 / 0', 'open', 'Left (G41) left, Right (G42) right of the direction of travel']]),
    `the hand-drawn line open, as drawn: ${JSON.stringify(open)}`);
});
