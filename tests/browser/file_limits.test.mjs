// Program file choosers refuse a file above what their server route takes, by its size and before
// it is read: the box keeps what it held, the page says why in its own language, and a file the
// route takes is still read. Sizes at and one byte over each limit.
import { run } from './lib.mjs';

const SMALL = 'G21 G90\nG00 X10 Y10\nG01 X20 F200\nM30\n';
const program = (bytes) => Buffer.alloc(bytes, 'G01 X10 Y10 F200\n');
const nc = (name, bytes) => ({ name, mimeType: 'text/plain', buffer: program(bytes) });

// page, chooser, box it fills, limit in bytes, the English message.
const CHOOSERS = [
  ['/simulator', '#program-file', '#program', 1000000,
    'File too large — the simulator takes programs up to 1 MB (1,000,000 bytes).'],
  ['/nc-zeit', '#program-file', '#program', 15000000,
    'File too large — the time estimate takes programs up to 15 MB (15,000,000 bytes).'],
  ['/nc-vergleich', 'input[data-fill=prog-a]', '#prog-a', 1000000,
    'File too large — the comparison takes programs up to 1 MB (1,000,000 bytes) per side.'],
  ['/nc-vergleich', 'input[data-fill=prog-b]', '#prog-b', 1000000,
    'File too large — the comparison takes programs up to 1 MB (1,000,000 bytes) per side.'],
];

await run(async ({ page, base, check, screenshot }) => {
  page.setDefaultTimeout(120000);
  for (const [path, chooser, box, limit, message] of CHOOSERS) {
    await page.goto(`${base}${path}?lang=en`);
    await page.fill(box, SMALL);
    check(await page.isHidden('#file-too-large'), `${path}: no message before a file is chosen`);
    await page.setInputFiles(chooser, nc('gross.nc', limit + 1));
    await page.waitForSelector('#file-too-large', { state: 'visible' });
    check(await page.textContent('#file-too-large') === message, `${path}: ${await page.textContent('#file-too-large')}`);
    check(await page.inputValue(box) === SMALL, `${path}: the box keeps its program`);
    check(await page.$eval(chooser, (i) => i.files.length) === 0, `${path}: the refused file is not kept chosen`);
    await page.setInputFiles(chooser, { name: 'klein.nc', mimeType: 'text/plain', buffer: Buffer.from('G00 X1\nM30\n') });
    await page.waitForFunction((b) => document.querySelector(b).value === 'G00 X1\nM30\n', box);
    check(await page.isHidden('#file-too-large'), `${path}: a file it takes clears the message`);
  }
  await screenshot('refused');

  // The simulator at its limit: read into the box. In German the message is the page's own.
  await page.goto(`${base}/simulator?lang=de`);
  await page.setInputFiles('#program-file', nc('grenze.nc', 1000000));
  await page.waitForFunction(() => document.getElementById('program').value.length === 1000000);
  check(await page.isHidden('#file-too-large'), 'a program of exactly 1 MB is taken');
  await page.setInputFiles('#program-file', nc('gross.nc', 12000000));
  await page.waitForSelector('#file-too-large', { state: 'visible' });
  check((await page.textContent('#file-too-large')).startsWith('Datei zu groß — der Simulator nimmt Programme bis 1 MB'),
    `German message: ${await page.textContent('#file-too-large')}`);
  check((await page.inputValue('#program')).length === 1000000, 'the 12 MB file leaves the loaded program alone');

  // A loaded file goes with the form as it is (multipart) and is estimated.
  await page.goto(`${base}/nc-zeit?lang=de`);
  await page.setInputFiles('#program-file', { name: 'klein.nc', mimeType: 'text/plain', buffer: Buffer.from(SMALL) });
  await page.waitForFunction(() => document.getElementById('program').value.includes('G01 X20'));
  await Promise.all([page.waitForNavigation(), page.click('#nc-zeit-form button[type=submit]')]);
  check(await page.isVisible('#result') && (await page.inputValue('#program')).includes('G01 X20 F200'),
    'estimate of the loaded program after sending');

  // The journal's program file: its store takes 2,000,000 bytes; a larger file is never sent.
  const sent = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/journal/program')) sent.push(r.postData().length); });
  await page.goto(`${base}/wissen?lang=en`);
  await page.fill('[data-form] input[name=title]', 'Welle');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('[data-attachments]:not([hidden])');
  await page.setInputFiles('[data-program-file]', nc('gross.nc', 2000001));
  await page.waitForSelector('#program-file-too-large', { state: 'visible' });
  check(await page.textContent('#program-file-too-large') === 'File too large — program files at most 2 MB (2,000,000 bytes).',
    `journal message: ${await page.textContent('#program-file-too-large')}`);
  check(sent.length === 0, 'the refused file is not sent');
  await page.setInputFiles('[data-program-file]', nc('grenze.nc', 2000000));
  await page.waitForSelector('[data-program-link]');
  check(sent.length === 1 && await page.isHidden('#program-file-too-large'), 'a file of exactly 2,000,000 bytes is attached');
  await screenshot('journal');
});
