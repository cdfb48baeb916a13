// The speed calculator in the browser: its form filled and sent, the result read from the page,
// in German and in English, then once more in inch.
import { run } from './lib.mjs';

const cell = async (page, key) => (await page.textContent(`#result [data-key="${key}"]`)).trim();

await run(async ({ page, base, check, screenshot }) => {
  for (const lang of ['de', 'en']) {
    await page.goto(`${base}/drehzahl?lang=${lang}`);
    check(await page.getAttribute('html', 'lang') === lang, `page language ${lang}`);
    check(await page.locator('#result').count() === 0, `${lang}: a first visit shows no result`);
    const button = (await page.textContent('form.calc button[type=submit]')).trim();
    check(button === (lang === 'en' ? 'Calculate' : 'Berechnen'), `${lang}: button reads ${button}`);
    await page.fill('form.calc input[name=material]', '1.0503');
    await page.fill('form.calc input[name=diameter]', '50,0');
    await page.selectOption('form.calc select[name=coolant]', 'wet');
    await Promise.all([page.waitForURL(/\/drehzahl\?.*diameter=/), page.click('form.calc button[type=submit]')]);
    check(await page.getAttribute('html', 'lang') === lang, `${lang}: the language stays after sending`);
    check(await cell(page, 'vc_m_min') === '220 m/min', `${lang}: vc ${await cell(page, 'vc_m_min')}`);
    check(await cell(page, 'rpm') === '1401 1/min', `${lang}: n ${await cell(page, 'rpm')}`);
    check(await page.inputValue('form.calc input[name=diameter]') === '50,0', `${lang}: the diameter is echoed as typed`);
    await screenshot(`result-${lang}`);
  }

  // Inch: the diameter is taken in inches, the speed shown in SFM.
  await page.goto(`${base}/drehzahl?lang=de&unit=imperial`);
  await page.fill('form.calc input[name=diameter]', '2');
  await Promise.all([page.waitForURL(/\/drehzahl\?.*diameter=2/), page.click('form.calc button[type=submit]')]);
  check(await cell(page, 'rpm') === '1379 1/min', `inch: n ${await cell(page, 'rpm')}`);
  check(await cell(page, 'vc_m_min') === '722 SFM', `inch: vc ${await cell(page, 'vc_m_min')}`);

  // A negative diameter: the calculator's message instead of a result.
  await page.fill('form.calc input[name=diameter]', '-5');
  await Promise.all([page.waitForURL(/diameter=-5/), page.click('form.calc button[type=submit]')]);
  check(await page.locator('#result').count() === 0, 'no result for a negative diameter');
  check((await page.textContent('#error')).includes('muss > 0 sein'), 'the message is shown');
  await screenshot('message');
});
