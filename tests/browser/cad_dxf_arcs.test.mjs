// A DXF's arcs reach the program as arcs: a D-hole whose half circle is one ARC of R30 and the
// line back is drawn as that half circle, counted as one line and one arc, and with a Ø20 cutter and G41
// the page gets a program that runs the arc as one block. A square whose last side stops short is
// refused naming the gap, in the page's language.
import { run } from './lib.mjs';

const entities = (list) => ['0', 'SECTION', '2', 'ENTITIES', ...list.flat(), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const arc = (cx, cy, r, a0, a1) => ['0', 'ARC', '8', '0', '10', cx, '20', cy, '40', r, '50', a0, '51', a1].map(String);
const line = (x1, y1, x2, y2) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String);
const D_HOLE = entities([arc(0, 0, 30, 0, 180), line(-30, 0, 30, 0)]);
const GAPPED = entities([line(0, 0, 40, 0), line(40, 0, 40, 30), line(40, 30, 0, 30), line(0, 30, 0, 0.5)]);

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/cnc-cad?lang=de');
  await page.setInputFiles('#cad-dxf', { name: 'd-loch.dxf', mimeType: 'application/dxf', buffer: Buffer.from(D_HOLE) });
  await page.waitForFunction(() => document.getElementById('cad-count-arcs').textContent === '1');
  check(await page.textContent('#cad-count-lines') === '1', 'the flat counted as a line, the half circle as an arc');
  check(await page.textContent('#cad-dxf-status') === 'DXF geladen.', 'loaded without a notice about chords');
  // The half circle above the flat: in the surface's coordinates (Y negated) from -30 to 0.
  const box = await page.$eval('#cad-surface .cad-lines path', (p) => {
    const b = p.getBBox();
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  });
  const near = (a, b) => Math.abs(a - b) < 0.01;
  check(near(box.x, -30) && near(box.width, 60) && near(box.y, -30) && near(box.height, 30),
    `the ARC drawn as its half circle: ${JSON.stringify(box)}`);

  await page.fill('input[name=tool_dia]', '20');
  await page.selectOption('select[name=comp]', 'left');
  await page.click('#cad-generate');
  await page.waitForFunction(() => document.getElementById('cad-program').value.includes('G41'));
  const program = await page.inputValue('#cad-program');
  check(program.includes('G3 X-30. Y0. I-30. J0.'), `the half circle written as one arc:\n${program}`);
  check(await page.isHidden('#cad-error'), 'no refusal');
  await screenshot('cnc-cad-dxf-arcs');

  await page.goto(base + '/cnc-cad?lang=en');
  await page.setInputFiles('#cad-dxf', { name: 'gap.dxf', mimeType: 'application/dxf', buffer: Buffer.from(GAPPED) });
  await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
  await page.selectOption('select[name=comp]', 'left');
  await page.click('#cad-generate');
  await page.waitForSelector('#cad-error:not([hidden])');
  const refusal = await page.textContent('#cad-error');
  check(refusal === 'Gap of 0.5 mm between element 1 at X0 Y0 and element 4 at X0 Y0.5 — join the ends in the drawing.',
    `the gap named in English: ${refusal}`);
}, { refused: (url) => url.endsWith('/api/cadnc/generate') });
