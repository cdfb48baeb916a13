// DXF warnings beside the upload: the 2D-CAD page shows the reader's warnings in view right after
// the upload on a workshop PC and on a phone, in the page's language, but none about chords, as it
// takes the file's arcs as arcs; the turned-part page, which takes them as chords, says so; a
// drawing of lines only shows none.
import { placed, run, wholeBelowBar } from './lib.mjs';

const entities = (list) => ['0', 'SECTION', '2', 'ENTITIES', ...list.flat(), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
const arc = (cx, cy, r, a0, a1) => ['0', 'ARC', '8', '0', '10', cx, '20', cy, '40', r, '50', a0, '51', a1].map(String);
const line = (x1, y1, x2, y2) => ['0', 'LINE', '8', '0', '10', x1, '20', y1, '11', x2, '21', y2].map(String);

// An R20 boss as two half-circle ARCs beside a SPLINE the reader skips, and a 40 × 20 plate of lines.
const BOSS = entities([arc(0, 0, 20, 0, 180), arc(0, 0, 20, 180, 360), ['0', 'SPLINE', '8', '0']]);
const PLATE = entities([line(0, 0, 40, 0), line(40, 0, 40, 20), line(40, 20, 0, 20), line(0, 20, 0, 0)]);
// A shaft half-section, Ø20 at the face, an R5 fillet drawn as an ARC up to Ø30.
const SHAFT = entities([line(50, 10, 30, 10), arc(30, 15, 5, 180, 270), line(25, 15, 0, 15)]);

const upload = (name, text) => ({ name, mimeType: 'application/dxf', buffer: Buffer.from(text) });

await run(async ({ page, base, check, screenshot }) => {
  const SKIPPED = '1 unsupported elements skipped (CIRCLE/SPLINE) — please draw them as lines/arcs.';
  for (const [width, height] of [[1366, 900], [390, 844], [844, 390]]) {
    await page.setViewportSize({ width, height });
    await page.goto(base + '/cnc-cad?lang=en');
    // The file chooser at the window's lower edge, as a user scrolls to it and taps it.
    await page.$eval('#cad-dxf', (input) => input.scrollIntoView({ block: 'end' }));
    await page.setInputFiles('#cad-dxf', upload('zapfen.dxf', BOSS));
    await page.waitForFunction(() => document.getElementById('cad-count-arcs').textContent === '2');
    const status = await page.textContent('#cad-dxf-status');
    check(status === 'DXF loaded. ' + SKIPPED, `${width} px: warning in English beside the upload, none about chords: ${status}`);
    const shown = await page.$eval('#cad-dxf-status', placed);
    check(wholeBelowBar(shown), `${width} px: the warning inside the window, below the bar, after the upload: ${JSON.stringify(shown)}`);
    // Right under the upload, before the drawing it speaks of.
    const [input, surface] = await Promise.all([page.$eval('#cad-dxf', placed), page.$eval('#cad-surface', placed)]);
    check(shown.top >= input.bottom && shown.bottom <= surface.top && shown.top - input.bottom < 60,
      `${width} px: the warning between the upload and the drawing: ${JSON.stringify({ input, shown, surface })}`);
    await screenshot(`cnc-cad-chords-${width}x${height}`);
  }

  // A drawing of lines only replaces the warning by nothing.
  await page.setInputFiles('#cad-dxf', upload('platte.dxf', PLATE));
  await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
  check(await page.textContent('#cad-dxf-status') === 'DXF loaded.', 'no warning for lines');
  // A file the reader refuses says so in the same place, and the drawing stays.
  await page.setInputFiles('#cad-dxf', upload('kaputt.dxf', '0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\nabc\n20\n1\n'));
  await page.waitForFunction(() => document.getElementById('cad-dxf-status').textContent.startsWith('DXF not'));
  const refused = await page.textContent('#cad-dxf-status');
  check(refused.startsWith('DXF not readable: Polyline point in line 8 is not a number: ') &&
    await page.textContent('#cad-count-lines') === '4' && await page.isHidden('#cad-error'),
  `refusal beside the upload in English, drawing kept: ${refused}`);
  await page.setViewportSize({ width: 1280, height: 900 });

  await page.goto(base + '/drehteil?lang=fr');
  await page.setInputFiles('#dxf-file', upload('welle.dxf', SHAFT));
  await page.waitForFunction(() => /^9 \S/.test(document.getElementById('dxf-status').textContent));
  const status = await page.textContent('#dxf-status');
  check(status.endsWith(' 1 arc repris comme cordes : jusqu\'à 0.043 mm de l\'arc — pour des rayons exacts, ' +
    'saisir le point d\'angle vif et choisir Rayon sous Angle.'), `chord warning in French: ${status}`);
  check(await page.inputValue('input[name=d0]') === '32', 'stock diameter from the DXF');
  await screenshot('drehteil-chords');
}, { refused: (url) => url.endsWith('/api/cadnc/dxf') });
