// NC tool pages in the browser: a program posted to the simulator, stepped and played past a
// flagged rapid, its lines marked; two programs compared side by side.
import { run } from './lib.mjs';

const PROGRAM = [
  'G21 G90 G17',
  'G00 Z20',
  'G00 X10 Y10',
  'G00 Z1',
  'G01 Z-2 F100',
  'G01 X40 F300',
  'G02 X60 Y30 I0 J20',
  'G00 Z20',
  'M30',
].join('\n');

await run(async ({ page, base, check, screenshot }) => {
  // German pages whatever language the browser asks for: the checks read the page's own texts.
  await page.goto(base + '/simulator?lang=de');
  await page.fill('#program', PROGRAM);
  await page.fill('input[name=z_safe]', '5');
  await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
  const warning = await page.textContent('#check-warnings');
  // Line 4 goes down to Z1; lines 2 and 3 come from where the program has not yet said and end
  // above the safe height, and line 8 rises out of the cut.
  check(warning.includes('Code-Zeile 4 '), `safe-Z warning: ${warning}`);
  check(await page.inputValue('#program') === PROGRAM, 'program comes back as posted');

  // The syntax check runs by itself once the page is there.
  await page.waitForSelector('#sim-player[data-diags]');
  check(!(await page.isHidden('#lint-result')), 'syntax check shown');
  check(await page.locator('#sim-lines .sim-line.danger').count() > 0, 'flagged lines marked in the program text');

  // Stepped, the first move is the flagged rapid of line 4.
  await page.click('#sim-step');
  const first = await page.textContent('#sim-status');
  check(first.includes('Bewegung 1 / 5') && first.includes('Zeile 4') &&
    await page.$eval('#sim-status', (el) => el.classList.contains('danger')), `first step onto the flagged rapid: ${first}`);
  await page.click('#sim-step-back');
  // Played from the start at the slowest speed, no frame gets past the first move (a frame counts
  // at most a quarter second, a 128th of a move), so however late the frames come, the player
  // passes the flagged rapid; then at full speed to the end, where it stays.
  await page.$eval('#sim-speed', (el) => { el.value = '0'; });
  await page.click('#sim-play');
  await page.waitForSelector('#sim-player[data-seen-danger]');
  const seen = await page.getAttribute('#sim-player', 'data-seen-danger');
  check(seen === '4', `played onto a flagged rapid in line ${seen}`);
  await page.$eval('#sim-speed', (el) => { el.value = '10'; });
  await page.waitForFunction(() => document.getElementById('sim-play').textContent === 'Abspielen');
  const status = await page.textContent('#sim-status');
  check(status.includes('Bewegung 5 / 5') && status.includes('Zeile 8'), `played to the end: ${status}`);
  check(await page.locator('#sim-lines .sim-line.cur[data-line="8"]').count() === 1, 'current line highlighted');
  await screenshot('simulator');

  // A line clicked in the text moves the player there.
  await page.click('#sim-lines [data-line="6"]');
  const at6 = await page.textContent('#sim-status');
  check(at6.includes('Zeile 6') && !(await page.$eval('#sim-status', (el) => el.classList.contains('danger'))),
    `jumped to line 6: ${at6}`);
  await page.click('#sim-step-back');
  await page.click('#sim-step-back');
  check((await page.textContent('#sim-status')).includes('Zeile 4'), 'stepped back onto line 4');
  check(await page.$eval('#sim-status', (el) => el.classList.contains('danger')), 'the flagged rapid is called out');

  // The demo with a rapid drawn red in the canvas.
  await page.goto(base + '/simulator?demo=bhc&z_safe=5');
  const red = await page.$eval('#sim-canvas', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] < 110 && d[i + 2] < 110) n += 1;
    return n;
  });
  check(red > 0, 'flagged rapids drawn red');

  // The old side from the program library, the new one typed in.
  await page.goto(base + '/nc-vergleich');
  const saved = await page.evaluate(() => fetch('/api/programs/save', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'O1000', code: 'N10 G00 X0 Y0\nN20 G01 X10 F100\nN30 M30' }),
  }).then((r) => r.json()));
  check(saved.ok === true, `program saved: ${JSON.stringify(saved)}`);
  await page.reload();
  await page.waitForSelector('select[data-program-pick="prog-a"] option[value="' + saved.id + '"]', { state: 'attached' });
  await page.selectOption('select[data-program-pick="prog-a"]', String(saved.id));
  await page.waitForFunction(() => document.getElementById('prog-a').value.includes('X10'));
  check(await page.inputValue('#a-name') === 'O1000 V1', 'name of the stored program');
  await page.fill('#prog-b', 'N10 G00 X0 Y0\nN20 G01 X12 F100\nN25 G01 Y5\nN30 M30');
  await page.fill('#b-name', 'O1000 neu');
  await Promise.all([page.waitForNavigation(), page.click('#compare')]);
  check(await page.textContent('[data-sum="changed"]') === '1', 'one changed line');
  check(await page.textContent('[data-sum="added"]') === '1', 'one added line');
  check(await page.textContent('#diff tr.change ins') === 'X12', 'changed word marked');
  check(await page.isChecked('input[name=ig_blocks]'), 'options kept after the post');
  await screenshot('nc-vergleich');

  // The turned part's Fanuc program in the simulator of a 1,366 × 900 window: after "Simulieren"
  // the row that counts its cycles stands in the window and calls them turning cycles, in the
  // page's language.
  await page.goto(base + '/drehteil?demo=1&dialect=fanuc&td=24&tp=1.5&tl=9&bd=8&bt=12&gz=-20&gb=3&gd=20&lang=de');
  const turned = await page.inputValue('#program');
  check(['G71 U2. R1.', 'G75 R0.5', 'G76 P020060', 'G74 R1.'].every((b) => turned.includes(b)), 'the turned part runs two-block cycles');
  await page.setViewportSize({ width: 1366, height: 900 });
  for (const [lang, name] of [['de', 'Drehzyklen'], ['en', 'Turning cycles']]) {
    await page.goto(`${base}/simulator?lang=${lang}`);
    await page.fill('#program', turned);
    await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
    await page.waitForSelector('#sim-form[data-outcome-shown]', { state: 'attached' });
    // The check's findings come after the page: they push nothing out of sight.
    await page.waitForSelector('#sim-player[data-diags]', { state: 'attached' });
    const row = await page.$eval('#stat-cycles', (td) => {
      const box = td.parentElement.getBoundingClientRect();
      return { name: td.parentElement.querySelector('th').textContent, text: td.textContent, top: box.top, bottom: box.bottom,
        bar: document.querySelector('.topbar').getBoundingClientRect().bottom };
    });
    check(row.name === name, `${lang}: cycle row named ${row.name}: ${row.text}`);
    check(row.text.startsWith('2 — G71 ×1, G70 ×1, G75 ×1 '), `${lang}: the thread and the drill drawn once each: ${row.text}`);
    check(row.top >= row.bar && row.bottom <= 900, `${lang}: cycle row in the window below the bar after Simulieren (${row.top}–${row.bottom}, bar ${row.bar})`);
    if (lang === 'de') await screenshot('simulator-turning-cycles');
  }
});
