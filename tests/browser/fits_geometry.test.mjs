// The fits and geometry pages in the browser: forms filled and sent, results and drawings read
// from the page, the fits page also in English.
import { run } from './lib.mjs';

const cell = async (page, key) => (await page.textContent(`#result [data-key="${key}"]`)).trim();
const drawingTexts = async (page, selector) =>
  page.$$eval(`${selector} svg text`, (nodes) => nodes.map((n) => n.textContent.trim()));
const send = async (page, urlPart) =>
  Promise.all([page.waitForURL(urlPart), page.click('form.calc button[type=submit]')]);

await run(async ({ page, base, check, screenshot }) => {
  // ISO fit H7/g6 at 40 mm, chosen in the selects.
  for (const lang of ['de', 'en']) {
    await page.goto(`${base}/passungen?lang=${lang}`);
    check(await page.locator('#result').count() === 0, `${lang}: a first visit shows no result`);
    await page.fill('form.calc input[name=nominal]', '40');
    await page.selectOption('form.calc select[name=hole]', 'H');
    await page.selectOption('form.calc select[name=hole_it]', '7');
    await page.selectOption('form.calc select[name=shaft]', 'g');
    await page.selectOption('form.calc select[name=shaft_it]', '6');
    await send(page, /\/passungen\?.*nominal=40/);
    check(await cell(page, 'fit') === 'H7/g6', `${lang}: fit ${await cell(page, 'fit')}`);
    check(await cell(page, 'hole_limits') === '40.025 / 40.0 mm', `${lang}: hole ${await cell(page, 'hole_limits')}`);
    check(await cell(page, 'shaft_limits') === '39.991 / 39.975 mm', `${lang}: shaft ${await cell(page, 'shaft_limits')}`);
    check(await cell(page, 'max_clearance') === '50 µm', `${lang}: max clearance ${await cell(page, 'max_clearance')}`);
    const kind = await cell(page, 'kind');
    check(kind === (lang === 'en' ? 'Clearance fit' : 'Spielpassung'), `${lang}: kind ${kind}`);
    const zones = await drawingTexts(page, '#drawing');
    check(zones.includes('+25') && zones.includes('-9') && zones.includes('-25'), `${lang}: zone labels ${zones}`);
    check(zones.includes(lang === 'en' ? 'Shaft' : 'Welle'), `${lang}: the drawing names the shaft`);
    check(await page.inputValue('form.calc input[name=nominal]') === '40', `${lang}: the nominal size is echoed`);
    await screenshot(`fit-${lang}`);
  }

  // A single tolerance through the mode tab.
  await page.goto(`${base}/passungen?lang=de`);
  await Promise.all([page.waitForURL(/mode=single/), page.click('nav.modes a[href*="mode=single"]')]);
  await page.fill('form.calc input[name=nominal]', '40');
  await page.selectOption('form.calc select[name=kind]', 'shaft');
  await page.fill('form.calc input[name=letter]', 'h');
  await page.selectOption('form.calc select[name=grade]', '6');
  await send(page, /mode=single.*nominal=40/);
  check(await cell(page, 'label') === 'h6', `single: label ${await cell(page, 'label')}`);
  check(await cell(page, 'min_mm') === '39.984 mm', `single: min ${await cell(page, 'min_mm')}`);

  // Geometry: a hexagon across flats 24, then the right triangle 3-4-5.
  await page.goto(`${base}/geometrie?lang=de`);
  await Promise.all([page.waitForURL(/mode=polygon/), page.click('nav.modes a[href*="mode=polygon"]')]);
  check(await page.locator('#schema svg').count() === 1, 'polygon: the labelled drawing');
  check(await page.inputValue('form.calc input[name=n]') === '6', 'polygon: six corners by default');
  await page.fill('form.calc input[name=sw]', '24');
  await send(page, /mode=polygon.*sw=24/);
  check(await cell(page, 'across_corners') === '27.7128 mm', `polygon: across corners ${await cell(page, 'across_corners')}`);
  check(await cell(page, 'side') === '13.8564 mm', `polygon: side ${await cell(page, 'side')}`);
  const hexagon = await drawingTexts(page, '#drawing');
  check(hexagon.some((t) => t.includes('24')) && hexagon.some((t) => t.includes('27.7128')), `polygon drawing ${hexagon}`);
  await screenshot('polygon');

  await Promise.all([page.waitForURL(/mode=triangle/), page.click('nav.modes a[href*="mode=triangle"]')]);
  await page.fill('form.calc input[name=a]', '3');
  await page.fill('form.calc input[name=b]', '4');
  await send(page, /mode=triangle.*a=3/);
  check(await cell(page, 'c') === '5.0 mm', `triangle: c ${await cell(page, 'c')}`);
  check(await page.locator('#drawing svg').count() === 1, 'triangle: the drawing of the result');
  // A third value: nothing computed, no message.
  await page.fill('form.calc input[name=c]', '5');
  await send(page, /mode=triangle.*c=5/);
  check(await page.locator('#result').count() === 0, 'triangle: three values compute nothing');
  check(await page.locator('#error').count() === 0, 'triangle: and show no message');
  await screenshot('triangle');
});
