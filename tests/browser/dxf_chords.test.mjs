// DXF arcs read as chords: the 2D-CAD page shows the reader's warning beside the drawing and the
// turned-part page beside its DXF upload, each in the page's language, and a drawing of lines
// only shows none.
import { run } from './lib.mjs';

const entities = (list) => ['0', 'SECTION', '2', 'ENTITIES', ...list.flat(), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const arc = (cx, cy, r, a0, a1) => ['0', 'ARC', '8', '0', '10', cx, '20', cy, '40', r, '50', a0, '51', a1].map(String);
const line = (x1, y1, x2, y2) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String);

// An R20 boss as two half-circle ARCs, and a 40 × 20 plate of lines.
const BOSS = entities([arc(0, 0, 20, 0, 180), arc(0, 0, 20, 180, 360)]);
const PLATE = entities([line(0, 0, 40, 0), line(40, 0, 40, 20), line(40, 20, 0, 20), line(0, 20, 0, 0)]);
// A shaft half-section, Ø20 at the face, an R5 fillet drawn as an ARC up to Ø30.
const SHAFT = entities([line(50, 10, 30, 10), arc(30, 15, 5, 180, 270), line(25, 15, 0, 15)]);

const upload = (name, text) => ({ name, mimeType: 'application/dxf', buffer: Buffer.from(text) });

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/cnc-cad?lang=en');
  await page.setInputFiles('#cad-dxf', upload('zapfen.dxf', BOSS));
  await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '24');
  const warnings = await page.$$eval('#cad-warnings li', (li) => li.map((x) => x.textContent));
  check(warnings.length === 1 && warnings[0] ===
    '2 arcs taken over as chords: up to 0.171 mm off the arc — for more accurate arcs, split them into shorter lines when exporting the DXF.',
  `chord warning in English: ${JSON.stringify(warnings)}`);
  // Beside the drawing: inside the drawing's block, under the surface, in view with it.
  const [surface, shown] = await Promise.all([
    page.locator('#cad-surface').boundingBox(), page.locator('#cad-warnings li').first().boundingBox()]);
  check(await page.locator('#cad .cad-surface ~ #cad-warnings li').count() === 1 && shown.y > surface.y + surface.height &&
    shown.y - (surface.y + surface.height) < 200, `warning under the drawing: ${JSON.stringify({ surface, shown })}`);
  await screenshot('cnc-cad-chords');

  // A drawing of lines only replaces the warning by nothing.
  await page.setInputFiles('#cad-dxf', upload('platte.dxf', PLATE));
  await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
  check(await page.locator('#cad-warnings li').count() === 0, 'no warning for lines');

  await page.goto(base + '/drehteil?lang=fr');
  await page.setInputFiles('#dxf-file', upload('welle.dxf', SHAFT));
  await page.waitForFunction(() => /^9 \S/.test(document.getElementById('dxf-status').textContent));
  const status = await page.textContent('#dxf-status');
  check(status.endsWith(' 1 arc repris comme cordes : jusqu\'à 0.043 mm de l\'arc — pour des rayons exacts, ' +
    'saisir le point d\'angle vif et choisir Rayon sous Angle.'), `chord warning in French: ${status}`);
  check(await page.inputValue('input[name=d0]') === '32', 'stock diameter from the DXF');
  await screenshot('drehteil-chords');
});
