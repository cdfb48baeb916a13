// Drilling program page: switching the control keeps the chosen cycle's counterpart, so peck
// drilling stays peck drilling in SINUMERIK and Heidenhain; a program written for other inputs
// is marked and not copied, saved or simulated until it is written anew.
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
  check(await page.isHidden('#program-stale'), 'a program just written is not marked');

  // A plain drilling cycle with a dwell becomes the dwell cycle of the other control.
  await page.fill('input[name=dwell]', '0,5');
  await page.selectOption('select[name=dialect]', 'fanuc');
  await page.selectOption('select[name=cycle]', 'G82');
  await page.selectOption('select[name=dialect]', 'siemens');
  check(await chosen() === 'CYCLE82', `dwell cycle kept: ${await chosen()}`);
  await screenshot('dialect-switch');

  // The box still holds the Heidenhain program while SINUMERIK is chosen.
  const notice = 'Eingaben geändert — das Programm unten passt nicht mehr dazu. Bitte neu erzeugen.';
  check(await page.isVisible('#program-stale') && await page.textContent('#program-stale') === notice, 'changed inputs are called out');
  check(await page.$eval('#program', (a) => a.classList.contains('stale')), 'the old program is marked');
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.click('[data-copy-program=program]');
  check(await page.textContent('.copy-state') === notice, `copy refused: ${await page.textContent('.copy-state')}`);
  await page.click('.program-tools [data-program-file]');
  check(await page.textContent('.program-tools .program-state') === notice, 'saving as a file refused');
  await page.click('.program-tools [data-program-sim]');
  check(page.url().includes('/bohrprogramm') && downloads === 0, 'nothing saved and the simulator not opened');

  await Promise.all([page.waitForURL(/dialect=siemens/), page.click('form.calc button[type=submit]')]);
  check(await page.isHidden('#program-stale') && (await page.inputValue('#program')).includes('CYCLE82'),
    'sent again, the SINUMERIK program stands unmarked');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.program-tools [data-program-file]')]);
  check(download.suggestedFilename().endsWith('.mpf'), `saved as a SINUMERIK file: ${download.suggestedFilename()}`);

  // Typing a new value marks it too, and the notice reads in the page's language.
  await page.goto(base + '/bohrprogramm?lang=en&diameter=80&count=3');
  await page.fill('input[name=feed]', '150');
  check(await page.textContent('#program-stale') === 'Inputs changed — the program below no longer matches them. Please generate it again.',
    `English notice: ${await page.textContent('#program-stale')}`);
});
