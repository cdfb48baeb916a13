// The setup journal in the browser: an entry is created, a photo drawn on a canvas is uploaded
// through the gallery (scaled and sent as JPEG with progress) and shown as a thumbnail, a
// program file is attached and downloaded again under its name.
import { readFileSync } from 'node:fs';
import { run } from './lib.mjs';

const PROGRAM = '%\nO1234 (FLANSCH)\nT1 M6\nG0 X0 Z2\nM30\n%\n';

await run(async ({ page, check, base, screenshot }) => {
  page.on('dialog', (d) => d.accept());
  await page.goto(base + '/wissen?lang=de');
  await page.fill('[data-form] input[name=title]', 'Flansch Ø120 auf DMU 50');
  await page.fill('[data-form] input[name=machine]', 'DMU 50');
  await page.fill('[data-form] input[name=material]', '1.4301 X5CrNi18-10');
  await page.fill('[data-form] textarea[name=experience]', 'Spannbacken vorher ausdrehen.');
  await page.click('[data-form] button[type=submit]');
  await page.waitForSelector('[data-attachments]:not([hidden])');
  await page.waitForSelector('.store-list tbody tr[data-id]');
  check(await page.$eval('[data-facet=machines]', (s) => [...s.options].some((o) => o.value === 'DMU 50')), 'machine facet offered');

  // A "phone photo": 3000 × 2000 pixels of PNG, which the page must scale and turn into JPEG.
  const png = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 3000;
    c.height = 2000;
    const g = c.getContext('2d');
    g.fillStyle = '#356692';
    g.fillRect(0, 0, 3000, 2000);
    g.fillStyle = '#f2581b';
    g.fillRect(500, 500, 2000, 1000);
    return c.toDataURL('image/png').split(',')[1];
  });
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/journal/photo') && r.method() === 'POST');
  await page.setInputFiles('[data-photo-file]', { name: 'IMG_0001.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
  const body = JSON.parse((await sent).postData());
  check(body.data.startsWith('data:image/jpeg;base64,'), 'photo sent as JPEG');
  await page.waitForSelector('[data-gallery] img');
  const size = await page.$eval('[data-gallery] img', (img) => new Promise((resolve) => {
    const done = () => resolve([img.naturalWidth, img.naturalHeight]);
    if (img.complete && img.naturalWidth) done(); else img.onload = done;
  }));
  check(size[0] === 1600 && size[1] === 1067, `thumbnail of the scaled photo: ${size}`);
  check(await page.$eval('[data-photo-progress]', (p) => p.value) === 100, 'upload progress reached 100');

  await page.setInputFiles('[data-program-file]', { name: 'Flansch Süd.nc', mimeType: 'text/plain', buffer: Buffer.from(PROGRAM) });
  await page.waitForSelector('[data-program-link]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-program-link]')]);
  check(download.suggestedFilename() === 'Flansch Süd.nc', `download name: ${download.suggestedFilename()}`);
  check(readFileSync(await download.path(), 'utf8') === PROGRAM, 'downloaded program equals the attached one');
  await screenshot('wissen');

  await page.locator('.store-list tbody tr[data-id]').first().locator('button[data-act=duplicate]').click();
  await page.waitForFunction(() => document.querySelectorAll('.store-list tbody tr[data-id]').length === 2);
  // The copy is loaded into the form after the list shows it: wait for the form, not the list.
  const copyLoaded = await page.waitForFunction(
    () => document.querySelector('[data-form] input[name=title]').value === 'Flansch Ø120 auf DMU 50 (Kopie)')
    .then(() => true, () => false);
  check(copyLoaded, `duplicate loaded: ${await page.inputValue('[data-form] input[name=title]')}`);
  // Nothing was typed: the copy stands in the form, and the state line names it alone.
  const copyState = await page.textContent('[data-form] .store-state');
  check(copyState === "Kopie 'Flansch Ø120 auf DMU 50 (Kopie)' angelegt.", `the copy named: ${copyState}`);
  check(await page.locator('[data-gallery] img').count() === 0, 'the copy has no photos');
});
