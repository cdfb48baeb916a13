// The stock weight and insert pages in the browser: a shape chosen by its tab, the fields filled
// and sent, the weight read back (also in English and in inch); an insert designation built from
// the selects, a milling preset followed, and a code that turning does not know.
import { run } from './lib.mjs';

const cell = async (page, key) => (await page.textContent(`[data-key="${key}"]`)).trim();
const send = async (page, pattern) => Promise.all([page.waitForURL(pattern), page.click('form.calc button[type=submit]')]);

await run(async ({ page, base, check, screenshot }) => {
  // Tube Ø40 × Ø30 × 1000 mm of C45, 3 pieces at 2,50 per kg.
  await page.goto(`${base}/gewicht?lang=de`);
  await Promise.all([page.waitForURL(/shape=tube/), page.click('nav.modes a[href="/gewicht?shape=tube"]')]);
  check(await page.locator('form.calc input[name=sw]').count() === 0, 'the tube asks for no width across flats');
  await page.fill('form.calc input[name=d]', '40');
  await page.fill('form.calc input[name=di]', '30');
  await page.fill('form.calc input[name=length]', '1000');
  await page.fill('form.calc input[name=count]', '3');
  await page.selectOption('form.calc select[name=material]', '1.0503');
  await page.fill('form.calc input[name=price]', '2,5');
  await send(page, /\/gewicht\?.*di=30/);
  check(await cell(page, 'shape_label') === 'Rundrohr', `shape ${await cell(page, 'shape_label')}`);
  check(await cell(page, 'material') === 'C45 (vergütet)', `material ${await cell(page, 'material')}`);
  check(await cell(page, 'mass_kg') === '4.316 kg', `mass ${await cell(page, 'mass_kg')}`);
  check(await cell(page, 'mass_total_kg') === '12.947 kg', `total ${await cell(page, 'mass_total_kg')}`);
  check(await cell(page, 'cost_total') === '32.37', `cost ${await cell(page, 'cost_total')}`);
  check(await page.inputValue('form.calc input[name=price]') === '2,5', 'the price is echoed as typed');
  await screenshot('gewicht');

  // The same in English and in inch: the Ø1.5 in × 10 in bar of density 7.85.
  await page.goto(`${base}/gewicht?lang=en&unit=imperial`);
  await page.fill('form.calc input[name=d]', '1.5');
  await page.fill('form.calc input[name=length]', '10');
  await page.fill('form.calc input[name=density]', '7.85');
  await send(page, /\/gewicht\?.*density=7.85/);
  check(await page.getAttribute('html', 'lang') === 'en', 'the language stays');
  check(await cell(page, 'length_mm') === '10.000 in', `length ${await cell(page, 'length_mm')}`);
  check(await cell(page, 'mass_kg') === '5.011 lb', `inch mass ${await cell(page, 'mass_kg')}`);

  // A tube whose bore is larger than its outside: the message, no result.
  await page.goto(`${base}/gewicht?lang=de&shape=tube&d=20&di=25&length=100&density=7.85`);
  check(await page.locator('#result').count() === 0, 'no result for an impossible tube');
  check((await page.textContent('#error')).includes('Innen-Ø muss kleiner als Außen-Ø sein'), 'the tube message');

  // Turning insert from the selects.
  await page.goto(`${base}/wsp?lang=de`);
  for (const [name, code] of [['form', 'C'], ['relief', 'N'], ['tolerance', 'M'], ['type_', 'G'], ['size', '13'], ['thickness', '04'], ['corner', '08']]) {
    await page.selectOption(`form.calc select[name=${name}]`, code);
  }
  await send(page, /\/wsp\?.*corner=08/);
  check(await cell(page, 'designation') === 'CNMG 13 04 08', `designation ${await cell(page, 'designation')}`);
  check(await page.inputValue('form.calc select[name=form]') === 'C', 'the form code stays chosen');
  check(await page.locator('.drawing svg polygon').count() === 1, 'the insert is drawn');
  check(await page.locator('#presets').count() === 0, 'turning lists no milling presets');
  await screenshot('wsp-drehen');

  // Milling: eleven presets; following one chooses its codes.
  await Promise.all([page.waitForURL(/category=fraesen/), page.click('nav.modes a[href="/wsp?category=fraesen"]')]);
  check(await page.locator('#presets li').count() === 11, `presets ${await page.locator('#presets li').count()}`);
  await Promise.all([page.waitForURL(/tolerance=M&type_=U/), page.click('#presets a[data-code="ONMU"]')]);
  check((await cell(page, 'designation')).startsWith('ONMU'), `preset ${await cell(page, 'designation')}`);
  check(await page.inputValue('form.calc select[name=type_]') === 'U', 'the preset chose type U');
  await page.selectOption('form.calc select[name=size]', '25');
  await send(page, /size=25/);
  check((await cell(page, 'designation')).startsWith('ONMU 25'), `with size ${await cell(page, 'designation')}`);
  await screenshot('wsp-fraesen');

  // A milling form in the turning table: the designation of question marks and the message.
  await page.goto(`${base}/wsp?category=drehen&form=O&lang=de`);
  check(await cell(page, 'designation') === '???? ? ? ?', `empty designation ${await cell(page, 'designation')}`);
  check((await page.textContent('#error')).trim() === "Ungültiger Code für form: 'O'", 'the code message');
});
