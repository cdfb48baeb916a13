// Program files the pages must cope with: a 12 MB program loads into the time estimate at once
// (the box shows its first lines, the file itself is sent) and its whole time comes back; a PDF
// chosen as a program, and a text chosen as a journal photo, are called what they are, in the
// page's language, and leave the box as it was.
import { run } from './lib.mjs';

// Moves of 100 mm at F1000 there and back: 0.1 min each, so the whole time is known exactly.
const PAIRS = 1200000;
const BIG = 'G17 G21 G90 G94\nG01 X0. F1000.\n' + 'X100.\nX0.\n'.repeat(PAIRS) + 'M30\n';
const LINES = BIG.split('\n').length - 1;
const SMALL = 'G21 G90\nG00 X10 Y10\nG01 X20 F200\nM30\n';
const PDF = Buffer.from('%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n', 'latin1');

await run(async ({ page, base, check, screenshot }) => {
  page.setDefaultTimeout(180000);

  await page.goto(`${base}/nc-zeit?lang=en`);
  await page.setInputFiles('#program-file', { name: 'gross.nc', mimeType: 'text/plain', buffer: Buffer.from(BIG) });
  await page.waitForSelector('#file-shown', { state: 'visible' });
  const head = await page.inputValue('#program');
  check(head.length > 60000 && head.length <= 65536 && BIG.startsWith(head) && head.endsWith('\n'),
    `the box holds the first whole lines: ${head.length} characters`);
  check(await page.$eval('#program', (b) => b.disabled && !b.name), 'the box stays out of the form');
  check(await page.$eval('#program-file', (i) => i.name === 'code'), 'the file goes as the program');
  await Promise.all([page.waitForNavigation(), page.click('#nc-zeit-form button[type=submit]')]);
  await page.waitForSelector('#result');
  const minutes = Number(await page.textContent('#total-min'));
  check(Math.abs(minutes - PAIRS * 0.2) < 1e-6 * PAIRS, `the whole program is timed: ${minutes} min`);
  const note = await page.textContent('#program-partial');
  check(note.includes(` of ${LINES} lines`), `the answer says the box is cut short: ${note}`);
  check((await page.inputValue('#program')).length <= 65536, 'the answer echoes no more than the box shows');
  await screenshot('large');

  // A PDF in a program chooser: said to be no NC text, the box keeps its program.
  for (const path of ['/nc-zeit', '/simulator']) {
    await page.goto(`${base}${path}?lang=en`);
    await page.fill('#program', SMALL);
    await page.setInputFiles('#program-file', { name: 'zeichnung.pdf', mimeType: 'application/pdf', buffer: PDF });
    await page.waitForSelector('#file-not-nc', { state: 'visible' });
    check(await page.textContent('#file-not-nc') === 'This does not look like an NC text file.',
      `${path}: ${await page.textContent('#file-not-nc')}`);
    check(await page.inputValue('#program') === SMALL, `${path}: the box keeps its program`);
    check(await page.$eval('#program-file', (i) => i.files.length) === 0, `${path}: the PDF is not kept chosen`);
    await page.setInputFiles('#program-file', { name: 'klein.nc', mimeType: 'text/plain', buffer: Buffer.from('G00 X1\nM30\n') });
    await page.waitForFunction(() => document.getElementById('program').value === 'G00 X1\nM30\n');
    check(await page.isHidden('#file-not-nc'), `${path}: a program file clears the message`);
  }
  await page.goto(`${base}/nc-zeit?lang=de`);
  await page.setInputFiles('#program-file', { name: 'zeichnung.pdf', mimeType: 'application/pdf', buffer: PDF });
  await page.waitForSelector('#file-not-nc', { state: 'visible' });
  check(await page.textContent('#file-not-nc') === 'Das sieht nicht nach einer NC-Textdatei aus.', 'German message');

  // A text chosen as a journal photo: no picture, nothing sent.
  const sent = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/journal/photo')) sent.push(r.url()); });
  await page.goto(`${base}/wissen?lang=en`);
  await page.fill('[data-form] input[name=title]', 'Welle');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('[data-attachments]:not([hidden])');
  await page.setInputFiles('[data-photo-file]', { name: 'notiz.txt', mimeType: 'text/plain', buffer: Buffer.from('Spannbacken ausdrehen\n') });
  await page.waitForSelector('[data-photo-state].bad');
  const state = await page.textContent('[data-photo-state]');
  check(state === 'The file is not a picture — please choose a photo.', `photo message: ${state}`);
  check(sent.length === 0, 'nothing is uploaded');
  await screenshot('photo');
});
