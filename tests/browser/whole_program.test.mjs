// A program box that shows only the first lines of a long program: its copy, save and simulator
// buttons hand on the whole program (its last line M30) or say why not, never the lines shown;
// a box showing the head of a loaded file drops them. Long waits say that the page is working,
// and the simulator refuses a pasted program over its 1 MB before sending it, keeping the text.
import { run } from './lib.mjs';

const LARGE = '/fraesteil?rp_x=0&rp_y=0&rp_l=1000&rp_b=1000&rp_t=10&rp_d=1&rp_ap=0.1';
const lastLine = (text) => text.trimEnd().split(/\r?\n/).filter((l) => l.trim() !== '%').at(-1);
const lineCount = (text) => text.trimEnd().split(/\r?\n/).length;

await run(async ({ page, context, base, check, screenshot }) => {
  page.setDefaultTimeout(120000);
  // What a page puts on the clipboard, as the page passed it.
  await context.addInitScript(() => {
    const keep = (text) => { window.copiedProgram = text; };
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
      writeText: async (t) => keep(t),
      write: async (items) => keep(await (await items[0].getType('text/plain')).text()),
    } });
  });

  await page.goto(`${base}${LARGE}&lang=en`);
  const shown = await page.inputValue('#program');
  const note = await page.textContent('section.result p.notes');
  const whole = Number(/of ([\d,]+) lines/.exec(note)?.[1].replace(/,/g, ''));
  check(whole > 400000 && lineCount(shown) < whole && lastLine(shown) !== 'M30',
    `the box shows a part: ${lineCount(shown)} of ${whole} lines (${note})`);

  // Copy: the whole program, or nothing.
  await page.click('.program-tools [data-program-copy]');
  await page.waitForFunction(() => window.copiedProgram !== undefined);
  const copied = await page.evaluate(() => window.copiedProgram);
  check(lastLine(copied) === 'M30' && lineCount(copied) === whole,
    `copy takes the whole program: ${lineCount(copied)} lines ending ${lastLine(copied)}`);
  await page.evaluate(() => { window.copiedProgram = undefined; });

  // Save: the whole program under the name its control expects.
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('.program-tools [data-program-file]')]);
  const savedText = await saved.createReadStream().then(async (s) => {
    const chunks = [];
    for await (const c of s) chunks.push(c);
    return Buffer.concat(chunks).toString('utf8');
  });
  check(saved.suggestedFilename() === 'O0002.nc' && lastLine(savedText) === 'M30' && lineCount(savedText) === whole,
    `saved ${saved.suggestedFilename()}: ${lineCount(savedText)} lines ending ${lastLine(savedText)}`);
  check(savedText === copied, 'saved and copied program are the same');

  // Open in the simulator: the whole program is over its 1 MB, which the page knows by its size;
  // it says so at once, with the time estimate as a link, fetches nothing and stays.
  const fetched = [];
  const asked = (r) => { if (new URL(r.url()).pathname === '/fraesteil.nc') fetched.push(r.url()); };
  page.on('request', asked);
  await page.click('.program-tools [data-program-sim]');
  const refused = await page.$eval('.program-tools .program-state', (el) => ({
    text: el.textContent, link: el.querySelector('a')?.getAttribute('href') }));
  await page.evaluate(() => fetch('/health').then((r) => r.text()));  // a request after any the click made
  page.off('request', asked);
  check(refused.text.startsWith('The whole program is larger than 1 MB') && refused.link === '/nc-zeit',
    `refused at once, naming the time estimate: ${JSON.stringify(refused)}`);
  check(fetched.length === 0, `the whole program is not fetched to be refused: ${fetched}`);
  check(new URL(page.url()).pathname === '/fraesteil', 'nothing is sent to the simulator');

  // The download link shows that it is working from the click until the file is there.
  const [file] = await Promise.all([
    page.waitForEvent('download'),
    page.click('a[download="fraesteil.nc"]'),
    page.waitForSelector('#download-busy', { state: 'visible' }),
  ]);
  check(file.suggestedFilename() === 'fraesteil.nc', `link download named ${file.suggestedFilename()}`);
  await page.waitForSelector('#download-busy', { state: 'hidden' });
  await screenshot('fraesteil');

  // A shorter program stays whole in its box: the buttons act on the box as before.
  await page.goto(`${base}/fraesteil?demo=1&lang=de`);
  const small = await page.inputValue('#program');
  check(await page.getAttribute('#program', 'data-whole') === null && lastLine(small) === 'M30', 'demo program whole in its box');
  await page.click('.program-tools [data-program-copy]');
  await page.waitForFunction(() => window.copiedProgram !== undefined);
  check(await page.evaluate(() => window.copiedProgram) === small, 'a whole box is copied as it stands');

  // The time estimate shows the head of a large file: the buttons would pass on a part and go.
  const big = Buffer.from('G21 G90 G17\n' + 'G01 X10 Y10 F200\nG01 X0 Y0\n'.repeat(4000) + 'M30\n');
  await page.goto(`${base}/nc-zeit?lang=de`);
  check(await page.isVisible('.program-tools'), 'the time estimate box has its tools');
  await page.setInputFiles('#program-file', { name: 'lang.nc', mimeType: 'text/plain', buffer: big });
  await page.waitForSelector('#file-shown', { state: 'visible' });
  check(await page.isHidden('.program-tools'), 'tools gone while the box shows the head of a file');
  await Promise.all([page.waitForNavigation(), page.click('#nc-zeit-form button[type=submit]')]);
  check(await page.isVisible('#program-partial') && await page.isHidden('.program-tools'),
    'tools gone under the answer\'s shortened box');
  await page.setInputFiles('#program-file', { name: 'kurz.nc', mimeType: 'text/plain', buffer: Buffer.from('G00 X1\nM30\n') });
  await page.waitForFunction(() => document.getElementById('program').value === 'G00 X1\nM30\n');
  check(await page.isVisible('.program-tools'), 'tools back for a file shown whole');

  // The comparison says that it is working from the click until its answer replaces the page
  // (what the note showed as the form went is kept across the navigation).
  await page.goto(`${base}/nc-vergleich?lang=fr`);
  await page.fill('#prog-a', 'G00 X1\nM30\n');
  await page.fill('#prog-b', 'G00 X2\nM30\n');
  check(await page.isHidden('#compare-busy'), 'no working note before the click');
  await page.evaluate(() => window.addEventListener('submit', () => {
    const note = document.getElementById('compare-busy');
    sessionStorage.setItem('busy', JSON.stringify([note.hidden, note.textContent]));
  }));
  await Promise.all([page.waitForNavigation(), page.click('#compare')]);
  const [hidden, busyText] = JSON.parse(await page.evaluate(() => sessionStorage.getItem('busy')));
  check(!hidden && busyText !== 'Die Programme werden verglichen …', `working note shown in the page's language: ${busyText}`);
  check(await page.isVisible('#result') && await page.isHidden('#compare-busy'), 'answer shown, note gone');

  // The simulator refuses a pasted program over 1 MB before sending it and keeps it in the box.
  const sent = [];
  page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/simulator')) sent.push(r.url()); });
  await page.goto(`${base}/simulator?lang=en`);
  const tooBig = 'G01 X10 Y10 F200\n'.repeat(Math.ceil(1000001 / 17));
  await page.evaluate((t) => { document.getElementById('program').value = t; }, tooBig);
  await page.click('#simulate');
  await page.waitForSelector('#code-too-large', { state: 'visible' });
  check(sent.length === 0 && (await page.inputValue('#program')).length === tooBig.length, 'refused before sending, text kept');
  const refusal = await page.textContent('#code-too-large');
  check(refusal.includes('1 MB') && !refusal.includes('größer') &&
    await page.getAttribute('#code-too-large a', 'href') === '/nc-zeit', `English refusal naming /nc-zeit: ${refusal}`);
  // A program of exactly 1 MB is taken, though a form sends its 10,000 line ends as CR LF.
  const head = 'G00 X0 Y0 Z5\nG01 X10 F100\n';
  const comments = ('(' + 'K'.repeat(98) + ')\n').repeat(10000);
  const exact = head + comments.slice(0, 1000000 - head.length - 4) + 'M30\n';
  check(Buffer.byteLength(exact) === 1000000, `program of ${Buffer.byteLength(exact)} bytes`);
  await page.evaluate((t) => { document.getElementById('program').value = t; }, exact);
  await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
  check(sent.length === 1 && await page.isVisible('#sim-result'), 'a program of exactly 1 MB is simulated');
  // Its box is filled only when wanted; the copy button wants it.
  await page.evaluate(() => { window.copiedProgram = undefined; });
  await page.click('.program-tools [data-program-copy]');
  await page.waitForFunction(() => window.copiedProgram !== undefined);
  check(await page.evaluate((t) => window.copiedProgram === t, exact), 'the simulated program is copied whole');

  // A retract to the machine's reference: named in the legend and in the status line.
  await page.goto(`${base}/simulator?lang=en`);
  await page.fill('#program', 'G21 G90 G17\nG00 X0 Y0 Z5\nG01 Z-1 F100\nG01 X10\nG91 G28 Z0\nM30\n');
  await Promise.all([page.waitForNavigation(), page.click('#simulate')]);
  const legend = await page.textContent('.sim-legend');
  const ref = await page.textContent('#sim-texts [data-text=ref]');
  check(legend.includes('machine reference') && ref !== 'Referenz', `legend ${legend}; reference word ${ref}`);
  await page.click('#sim-end');
  const status = await page.textContent('#sim-status');
  check(status.includes(`Z ${ref}`), `status line at the retract names the reference: ${status}`);
  await screenshot('simulator');
});
