// NC assistant and 2D-CAD page in the browser: a line drawn by mouse, a small DXF imported onto
// the drawing surface, a drilling point typed in, cutting data proposed, the program generated
// and downloaded through the export interface; then a block of a program explained and one of
// its values changed.
import { readFileSync } from 'node:fs';
import { run } from './lib.mjs';

// A 40 × 20 rectangle as four LINE entities.
const corners = [[0, 0], [40, 0], [40, 20], [0, 20]];
const DXF = ['0', 'SECTION', '2', 'ENTITIES']
  .concat(...corners.map((p, i) => {
    const q = corners[(i + 1) % 4];
    return ['0', 'LINE', '8', '0', '10', String(p[0]), '20', String(p[1]), '11', String(q[0]), '21', String(q[1])];
  }))
  .concat(['0', 'ENDSEC', '0', 'EOF', ''])
  .join('\n');

// Set while the page asks for a program the generator refuses on purpose.
let tooTight = false;

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/cnc-cad');
  const box = await page.locator('#cad-surface').boundingBox();
  await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.5);
  await page.mouse.click(box.x + box.width * 0.6, box.y + box.height * 0.5);
  check(await page.textContent('#cad-count-lines') === '1', 'a line drawn with two clicks');

  await page.setInputFiles('#cad-dxf', { name: 'platte.dxf', mimeType: 'application/dxf', buffer: Buffer.from(DXF) });
  await page.waitForFunction(() => document.getElementById('cad-count-lines').textContent === '4');
  check(await page.locator('#cad-surface .cad-lines line').count() === 4, 'the four DXF lines drawn');

  await page.check('input[name="cad-mode"][value="drill"]');
  await page.fill('#cad-x', '20');
  await page.fill('#cad-y', '10');
  await page.click('#cad-add-point');
  check(await page.textContent('#cad-count-drills') === '1', 'drilling point placed');
  check(await page.locator('#cad-surface .cad-drills circle').count() === 1, 'drilling point drawn');
  await screenshot('cnc-cad-drawing');

  await page.selectOption('#cad-material', '1.0503');
  await page.click('#cad-cutting');
  await page.waitForSelector('#cad-cut-result:not([hidden])');
  const speed = await page.inputValue('input[name=s]');
  check(speed !== '3000' && Number(speed) > 0, `spindle speed from the proposal: ${speed}`);

  await page.fill('input[name=depth]', '3');
  await page.click('#cad-generate');
  await page.waitForSelector('#cad-result:not([hidden])');
  const program = await page.inputValue('#cad-program');
  check(program.startsWith('%\nO1000 (WERKKALK)') && program.includes('G1 X40. Y0.') && program.includes('G81 Z-3.'),
    `generated program: ${program.slice(0, 300)}`);
  check(program.includes(`S${speed} M3`), 'proposed speed written');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#cad-download')]);
  check(download.suggestedFilename() === 'O1000.nc', `download name: ${download.suggestedFilename()}`);
  const file = readFileSync(await download.path(), 'utf8');
  check(file.startsWith('%\r\nO1000 (WERKKALK)\r\n') && file.endsWith('M30\r\n%\r\n'), `downloaded file: ${JSON.stringify(file.slice(0, 80))}`);
  await screenshot('cnc-cad-program');

  // G41 inside the 20 mm high rectangle with a 20 mm cutter: the tool cannot run along its short
  // sides, and the page says which element it cannot reach, in its language.
  tooTight = true;
  await page.selectOption('select[name=comp]', 'left');
  await page.fill('input[name=tool_dia]', '20');
  await page.click('#cad-generate');
  await page.waitForSelector('#cad-error:not([hidden])');
  const refusal = await page.textContent('#cad-error');
  const lang = await page.getAttribute('html', 'lang');
  const messages = await page.$$eval('#page-messages span', (spans) => spans.map((s) => [s.dataset.de, s.textContent]));
  const filled = (template, text) => new RegExp('^' + template.replace(/[.*+?^$()|[\]\\]/g, '\\$&')
    .replace(/\{\d+\}/g, '(.+?)') + '$').test(text);
  const named = messages.find(([de, shown]) => de.includes('Element {0}') && filled(shown, refusal));
  check(named !== undefined && (lang === 'de') === (named[0] === named[1]),
    `refusal naming its element shown in the page's language (${lang}): ${refusal}`);
  await page.selectOption('select[name=comp]', 'none');
  await page.fill('input[name=tool_dia]', '10');
  tooTight = false;

  await page.goto(base + '/nc-assistent');
  await page.fill('#nc-code', 'O0042\nG90 G54 G0 X0 Y0\nG1 X10 F200\nX20\nM30');
  await page.click('#nc-lines li[data-line="3"]');
  await page.waitForFunction(() => document.getElementById('nc-line-no').textContent === '3');
  const codes = await page.$$eval('#nc-codes tbody td.code', (tds) => tds.map((t) => t.textContent));
  check(codes.includes('G01'), `G code explained: ${codes}`);
  const feed = page.locator('#nc-words input[data-addr="F"]');
  check(await feed.inputValue() === '200', 'feed word offered for editing');
  await page.selectOption('#nc-control', 'Siemens');
  await page.click('#nc-lines li[data-line="4"]');
  await page.waitForFunction(() => document.getElementById('nc-line-no').textContent === '4');
  check(await page.textContent('#nc-active') === 'G01', 'modal G01 named for a block without a G word');
  await screenshot('nc-assistent');

  await page.click('#nc-lines li[data-line="3"]');
  await page.waitForFunction(() => document.getElementById('nc-line-no').textContent === '3');
  await feed.fill('350');
  await page.click('#nc-apply');
  await page.waitForFunction(() => document.getElementById('nc-code').value.includes('G1 X10 F350'));
  // The block list is redrawn after the text box: wait for it rather than read it at once.
  const redrawn = await page.waitForFunction(
    () => document.querySelector('#nc-lines li[data-line="3"]')?.textContent === 'G1 X10 F350')
    .then(() => true, () => false);
  check(redrawn, `block list shows the changed block: ${await page.textContent('#nc-lines li[data-line="3"]')}`);

  const [nc] = await Promise.all([page.waitForEvent('download'), page.click('#nc-export-button')]);
  check(nc.suggestedFilename() === 'O0042.nc', `assistant download name: ${nc.suggestedFilename()}`);
}, { refused: (url) => tooTight && url.endsWith('/api/cadnc/generate') });
