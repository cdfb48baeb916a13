// Refusals on the 2D-CAD page where the eye is: a file without a path to draw (a text file, a DXF
// whose ENTITIES section is empty) is refused beside the upload in the page's language, the drawing
// kept; a drawing the program writer refuses has its refusal under "Programm erzeugen" brought
// whole into the window, last line included.
import { placed, run, wholeBelowBar } from './lib.mjs';

const entities = (list) => ['0', 'SECTION', '2', 'ENTITIES', ...list.flat(), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const line = (x1, y1, x2, y2) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String);
const upload = (name, text) => ({ name, mimeType: 'application/dxf', buffer: Buffer.from(text) });

const PLATE = entities([line(0, 0, 40, 0), line(40, 0, 40, 20), line(40, 20, 0, 20), line(0, 20, 0, 0)]);
const WITHOUT_GEOMETRY = [
  ['notes.dxf', 'Spannung prüfen, Zeichnung folgt.\n'],
  ['leer.dxf', entities([])],
];
// A closed 60 x 40 pocket whose R8 corners come as 20 chords each, as a DXF export of a rounded
// rectangle comes: a 20 mm cutter with G41 cannot form them, and the writer refuses it with a
// message of more than one line (the round, the cutter that makes it, the corner drawn sharp instead).
const vertices = [];
const corners = [[52, 8, -90], [52, 32, 0], [8, 32, 90], [8, 8, 180]];
for (const [cx, cy, from] of corners) {
  for (let k = 0; k <= 20; k += 1) {
    const a = (from + 90 * k / 20) * Math.PI / 180;
    vertices.push(['10', (cx + 8 * Math.cos(a)).toFixed(6), '20', (cy + 8 * Math.sin(a)).toFixed(6)]);
  }
}
const POCKET = entities([['0', 'LWPOLYLINE', '8', '0', '90', String(vertices.length), '70', '1'], ...vertices]);

const NO_GEOMETRY = 'Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace).';


await run(async ({ page, base, check, screenshot }) => {
  for (const [width, height] of [[1366, 900], [390, 844]]) {
    await page.setViewportSize({ width, height });
    for (const [name, text] of WITHOUT_GEOMETRY) {
      await page.goto(base + '/cnc-cad?lang=it');
      const refusal = await page.$eval(`#page-messages [data-de="${NO_GEOMETRY}"]`, (s) => s.textContent);
      await page.setInputFiles('#cad-dxf', upload('piastra.dxf', PLATE));
      await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
      // The file chooser at the window's lower edge, as a user scrolls to it and taps it.
      await page.$eval('#cad-dxf', (input) => input.scrollIntoView({ block: 'end' }));
      await page.setInputFiles('#cad-dxf', upload(name, text));
      await page.waitForFunction((want) => document.getElementById('cad-dxf-status').textContent === want, refusal);
      check(refusal !== NO_GEOMETRY, `${name}: refused in Italian, not German: ${refusal}`);
      const shown = await page.$eval('#cad-dxf-status', placed);
      check(wholeBelowBar(shown), `${width} px, ${name}: the refusal inside the window, below the bar: ${JSON.stringify(shown)}`);
      check(await page.textContent('#cad-count-lines') === '4' && await page.isHidden('#cad-error'),
        `${width} px, ${name}: the drawing kept, nothing under the program button`);
    }
    await screenshot(`no-geometry-${width}x${height}`);
  }

  // The writer's refusal: once pressed with the page at its top (the box starts near the lower
  // edge and runs below it), once with the button scrolled to the window's lower edge.
  for (const [width, height, where] of [[1366, 900, 'top'], [1366, 900, 'button'], [390, 844, 'button']]) {
    await page.setViewportSize({ width, height });
    await page.goto(base + '/cnc-cad?lang=de');
    await page.setInputFiles('#cad-dxf', upload('tasche.dxf', POCKET));
    await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent !== '0');
    await page.selectOption('select[name=comp]', 'left');
    await page.fill('input[name=tool_dia]', '20');
    if (where === 'top') await page.evaluate(() => window.scrollTo(0, 0));
    else await page.$eval('#cad-generate', (b) => b.scrollIntoView({ block: 'end' }));
    await page.click('#cad-generate');
    await page.waitForSelector('#cad-error:not([hidden])');
    const box = await page.$eval('#cad-error', placed);
    // Lines of text: the distinct tops of the text's line boxes.
    const lines = await page.$eval('#cad-error', (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((l) => Math.round(l.top))).size;
    });
    check(lines >= 2, `${width} px, ${where}: a refusal of more than one line: ${lines} ${JSON.stringify(box)}`);
    check(wholeBelowBar(box), `${width} px, ${where}: the refusal whole inside the window, below the bar: ${JSON.stringify(box)}`);
    await screenshot(`writer-refusal-${width}x${height}-${where}`);
  }
}, { refused: (url) => url.endsWith('/api/cadnc/dxf') || url.endsWith('/api/cadnc/generate') });
