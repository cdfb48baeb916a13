// A large program in the simulator: it loads, its syntax check marks its findings with the long
// list cut short, it plays to the end at the fastest speed with the last line highlighted, and a
// flagged rapid is called out. A quarter of a megabyte (about 15,000 moves): the same program at
// 1 MB took well over two minutes here under a load of 45; bench/simulator_browser.sh measures that size.
import { run } from './lib.mjs';
import { pocketProgram } from './nc_program.mjs';

const CODE = pocketProgram(250000);
const LINES = CODE.split('\n');
const lastMove = LINES.lastIndexOf('G00 Z5') + 1;
const lastFlagged = LINES.lastIndexOf('G00 Z1') + 1;

await run(async ({ page, base, check, screenshot }) => {
  page.setDefaultTimeout(240000);
  await page.goto(base + '/simulator?lang=de');
  await page.evaluate((text) => { document.getElementById('program').value = text; }, CODE);
  await page.fill('input[name=z_safe]', '2');
  await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
  await page.waitForSelector('#sim-player[data-diags]', { state: 'attached' });

  const moves = Number(await page.textContent('#stat-count'));
  check(moves > 14000, `about 15,000 moves: ${moves}`);
  const findings = Number(await page.getAttribute('#sim-player', 'data-diags'));
  const listed = await page.locator('#lint-list li a[data-line]').count();
  if (findings > listed) {
    const more = await page.textContent('#lint-more');
    check(more.endsWith(': ' + (findings - listed)), `the findings not listed are counted: ${more}`);
  } else {
    check(listed === findings, `every finding listed: ${listed} of ${findings}`);
  }
  // The program box stays empty until it is wanted (a filled box holds two nodes per line); the
  // syntax check reads the data meanwhile, and the box gets the program once it is entered.
  check(await page.inputValue('#program') === '', 'program box not filled before it is wanted');
  await page.$eval('#lint-summary', (el) => { el.textContent = ''; });
  await page.click('#lint-run');
  await page.waitForFunction((n) => document.getElementById('lint-summary').textContent.endsWith(': ' + n), findings);
  check(await page.inputValue('#program') === '', 'the syntax check leaves the box empty');
  await page.focus('#program');
  check(await page.inputValue('#program') === CODE, 'program box filled from the data on entering it');
  // Only the rows in sight exist, not one per program line.
  check(await page.locator('#sim-lines .sim-line').count() < 200, 'program lines kept virtual');

  await page.$eval('#sim-speed', (el) => { el.value = '10'; });
  await page.click('#sim-play');
  await page.waitForFunction(() => document.getElementById('sim-play').textContent === 'Abspielen');
  const status = await page.textContent('#sim-status');
  check(status.startsWith(`Bewegung ${moves} / ${moves}`) && status.includes(`Zeile ${lastMove}`), `played to the end: ${status}`);
  check(await page.locator(`#sim-lines .sim-line.cur[data-line="${lastMove}"]`).count() === 1, 'last line highlighted');
  await screenshot('end');

  // The last rapid down to Z1 stands a few lines above, in sight: flagged in the text and called out.
  const row = page.locator(`#sim-lines .sim-line[data-line="${lastFlagged}"]`);
  check(await row.getAttribute('class').then((c) => c.includes('danger')), 'flagged rapid marked in the program text');
  await row.click();
  const at = await page.textContent('#sim-status');
  check(at.includes(`Zeile ${lastFlagged}`) && at.includes('Kollisionsgefahr')
    && await page.$eval('#sim-status', (el) => el.classList.contains('danger')), `flagged rapid called out: ${at}`);
});
