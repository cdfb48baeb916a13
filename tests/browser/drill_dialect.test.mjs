// Drilling program page: switching the control keeps the chosen cycle's counterpart, so peck
// drilling stays peck drilling in SINUMERIK and Heidenhain.
import { run } from './lib.mjs';

await run(async ({ page, base, check, screenshot }) => {
  await page.goto(base + '/bohrprogramm?lang=de');
  const offered = () => page.$$eval('select[name=cycle] option', (os) => os.map((o) => o.value).join(' '));
  const chosen = () => page.inputValue('select[name=cycle]');

  await page.fill('input[name=diameter]', '80');
  await page.fill('input[name=count]', '3');
  await page.fill('input[name=peck]', '3');
  await page.selectOption('select[name=cycle]', 'G83');

  const steps = [
    ['siemens', 'CYCLE81 CYCLE82 CYCLE83', 'CYCLE83'],
    ['heidenhain', 'BOHREN TIEFLOCH', 'TIEFLOCH'],
    ['fanuc', 'G81 G82 G83', 'G83'],
    ['heidenhain', 'BOHREN TIEFLOCH', 'TIEFLOCH'],
  ];
  for (const [dialect, list, cycle] of steps) {
    await page.selectOption('select[name=dialect]', dialect);
    check(await offered() === list, `${dialect}: cycles offered ${await offered()}`);
    check(await chosen() === cycle, `${dialect}: ${await chosen()} chosen, ${cycle} expected`);
  }

  await Promise.all([page.waitForURL(/cycle=TIEFLOCH/), page.click('form.calc button[type=submit]')]);
  const program = await page.inputValue('textarea.program');
  check(program.includes('CYCL DEF 203'), 'Heidenhain program drills in pecks (cycle 203)');
  check(/Q202=\+?3\b/.test(program.replace(/ /g, '')), 'infeed 3 mm per peck');
  check(await chosen() === 'TIEFLOCH', 'the page keeps the cycle after sending the form');

  // A plain drilling cycle with a dwell becomes the dwell cycle of the other control.
  await page.fill('input[name=dwell]', '0,5');
  await page.selectOption('select[name=dialect]', 'fanuc');
  await page.selectOption('select[name=cycle]', 'G82');
  await page.selectOption('select[name=dialect]', 'siemens');
  check(await chosen() === 'CYCLE82', `dwell cycle kept: ${await chosen()}`);
  await screenshot('dialect-switch');
});
