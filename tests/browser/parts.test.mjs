// Part-program pages in the browser: the demo turned part built and re-submitted, a DXF
// half-section read into the rows, a solved contour handed on, and a small STL turned into a 3D
// milling program.
import { run } from './lib.mjs';

function pyramidStl() {
  const v = (x, y, z) => `vertex ${x} ${y} ${z}\n`;
  const corners = [v(0, 0, 0), v(20, 0, 0), v(20, 20, 0), v(0, 20, 0)];
  let s = 'solid pyramide\n';
  for (let k = 0; k < 4; k += 1) {
    s += 'facet normal 0 0 1\nouter loop\n' + corners[k] + corners[(k + 1) % 4] + v(10, 10, 10) + 'endloop\nendfacet\n';
  }
  return s + 'endsolid pyramide\n';
}

const DXF = ['0', 'SECTION', '2', 'ENTITIES',
  '0', 'LINE', '8', '0', '10', '0', '20', '10', '11', '40', '21', '10',
  '0', 'LINE', '8', '0', '10', '40', '20', '10', '11', '40', '21', '15',
  '0', 'ENDSEC', '0', 'EOF', ''].join('\n');

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/drehteil?demo=1');
  const demo = await page.inputValue('#program');
  check(demo.includes('G71') && demo.includes('M30'), `demo program: ${demo.slice(0, 200)}`);
  check(await page.locator('[data-camsim] canvas').count() === 1, 'roughing animation shown');
  await page.click('[data-camsim-play]');
  await screenshot('drehteil-demo');

  await page.selectOption('select[name=dialect]', 'siemens');
  await page.fill('input[name=bd]', '8');
  await page.fill('input[name=bt]', '20');
  await Promise.all([page.waitForURL(/dialect=siemens/), page.click('#drehteil-form button[type=submit]')]);
  const siemens = await page.inputValue('#program');
  check(siemens.includes('CYCLE95') && siemens.includes('Bohrer D8'), `SINUMERIK program: ${siemens.slice(0, 300)}`);

  await page.setInputFiles('#dxf-file', { name: 'welle.dxf', mimeType: 'application/dxf', buffer: Buffer.from(DXF) });
  // The page's language follows the browser's; the message counts the points taken over.
  await page.waitForFunction(() => /^3 \S/.test(document.getElementById('dxf-status').textContent));
  check(await page.inputValue('input[name=d0]') === '32', 'stock diameter from the DXF');
  const xs = await page.$$eval('input[name=px]', (els) => els.map((e) => e.value));
  check(xs[0] === '30' && xs[1] === '20', `rows from the DXF: ${xs}`);

  // The contour solver finds P2 and hands the contour on; the stock diameter is added there.
  await page.goto(base + '/kontur?x=20&z=0&x=&z=&x=30&z=-10&w=180&l=10&w=90&l=');
  await screenshot('kontur');
  await Promise.all([page.waitForURL(/\/drehteil\?/), page.click('#to-drehteil')]);
  await page.fill('input[name=d0]', '34');
  await Promise.all([page.waitForURL(/d0=34/), page.click('#drehteil-form button[type=submit]')]);
  const solved = await page.inputValue('#program');
  check(solved.includes('X20') && solved.includes('Z-10'), `program of the solved contour: ${solved.slice(0, 300)}`);

  await page.goto(base + '/fraes3d');
  await page.setInputFiles('#stl-file', { name: 'pyramide.stl', mimeType: 'model/stl', buffer: Buffer.from(pyramidStl()) });
  await page.fill('input[name=rd]', '10');
  await page.fill('input[name=rap]', '3');
  // Every text the progress line shows while the program is made.
  await page.evaluate(() => {
    const state = document.getElementById('fraes3d-state');
    window.shownStates = [];
    new MutationObserver(() => window.shownStates.push(state.textContent))
      .observe(state, { childList: true, characterData: true, subtree: true });
  });
  await page.click('#generate');
  await page.waitForSelector('#fraes3d-result:not([hidden])');
  const states = await page.evaluate(() => window.shownStates);
  const upload = await page.textContent('#fraes3d-form [data-msg=upload]');
  const working = await page.textContent('#fraes3d-form [data-msg=working]');
  check(states.includes(`${upload} 100 %`) && states.includes(working),
    `progress shown while the program is made: ${JSON.stringify(states)}`);
  check(await page.isEnabled('#generate') && await page.textContent('#fraes3d-state') === '', 'button back, progress cleared');
  const code = await page.inputValue('#program');
  check(code.includes('SCHRUPPEN') && code.includes('M30'), `3D program: ${code.slice(0, 200)}`);
  check(await page.textContent('[data-stat="tris"]') === '4', 'triangle count shown');
  await screenshot('fraes3d');
});
